// Scopes, declaration, lookup, predeclared names, and the type rules that
// need named types: sizes, class derivation, procedural signatures and
// assignment compatibility; record fields and class members.
#include "compiler/scopes.h"

#include <algorithm>

#include "vm/errors.h"
#include "vm/machine.h"

namespace kx {

// Only the first "%s" in the message is replaced by the argument; a message without one comes back
// unchanged.
std::string FormatMessage(std::string_view message, std::string_view arg) {
  std::string text(message);
  if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg);
  return text;
}

// Each fresh scope set owns its own text pool, global table and symbol list; ForModule replaces
// these three with shared ones.
TKXScopes::TKXScopes()
    : Texts(std::make_shared<TKXTextPool>()),
      Globals(std::make_shared<TKXIdentifiers>()),
      Symbols(std::make_shared<TKXIdentifiers>(true)) {}

// The module compiler shares the user's text pool, globals and symbol list through the shared
// pointers, so what it declares globally is seen by the user; its Locals and ModulePrivate stay
// its own.
std::unique_ptr<TKXScopes> TKXScopes::ForModule(const TKXScopes& user) {
  auto scopes = std::make_unique<TKXScopes>();
  scopes->Texts = user.Texts;
  scopes->Globals = user.Globals;
  scopes->Symbols = user.Symbols;
  scopes->IsModuleCompiler = true;
  return scopes;
}

// The order matters: inside a procedure declarations are local even after the implementation part
// has been passed.
TKXIdentifiers& TKXScopes::Target() noexcept {
  if (InProc) return Locals;
  if (ImplementationPassed) return ModulePrivate;
  return *Globals;
}

TKXIdentifier& TKXScopes::Declare(std::string_view name, uint8_t kind, int32_t address, const TValueDesc& desc,
                                  int32_t line, int32_t column) {
  // Add is checked only against the target table, so a local may shadow a global of the same name.
  if (name.empty()) throw EKXCompilerError(std::string(kMsgExpectedIdentifier));
  TKXIdentifiers& table = Target();
  int32_t index = table.Add(name);
  if (index < 0) throw EKXCompilerError(AlreadyUsed(name));
  TKXIdentifier& id = table.Item(index);
  id.Kind = kind;
  id.Address = address;
  id.Desc = desc;
  id.Line = line;
  id.Column = column;
  // Names declared while compiling a used module count as used from the start.
  if (IsModuleCompiler) id.Used = true;
  // A new type without a name of its own, and any procedural type, takes its declared name as
  // TypeName; a type declared from an already named type keeps that name.
  if ((kind == ikType && !desc.TypeName) || kind == ikProcType) id.Desc.TypeName = Intern(id.Name);
  if (InProc) id.Owner = ProcName;
  return id;
}

std::string TKXScopes::AlreadyUsed(std::string_view name) {
  std::string message = FormatMessage(kMsgAlreadyUsed, name);
  // The existing name is searched in the same target table as the failed declaration, and the note
  // is added only when that entry came from StdLib.
  const TKXIdentifier* existing = Target().FindItem(name);
  if (existing && existing->FromStdLib) message += kNoteStdLibName;
  return message;
}

TKXIdentifier& TKXScopes::DeclareConst(std::string_view name, uint8_t kind, int32_t address, uint8_t baseType,
                                       TValue value, bool isConstant, int32_t line, int32_t column) {
  TValueDesc desc = TypeDesc(baseType);
  desc.Access = isConstant ? acConstant : acStack;
  desc.Value = value;
  // Boolean constants are normalised to 0 or 1, so a value with Int 5 gets BoolValue 1.
  if (baseType == btBoolean) desc.BoolValue = value.Int != 0 ? 1 : 0;
  return Declare(name, kind, address, desc, line, column);
}

TKXIdentifier* TKXScopes::Lookup(std::string_view name, bool mustExist) {
  // Tables are searched locals first, then globals, then module-private, and the first match wins.
  for (TKXIdentifiers* table : {&Locals, Globals.get(), &ModulePrivate})
    if (TKXIdentifier* id = table->FindItem(name)) return id;
  if (mustExist) throw EKXCompilerError(FormatMessage(kMsgUnknownIdentifier, name));
  return nullptr;
}

void TKXScopes::Publish(const TKXIdentifier& identifier) {
  // Nothing reaches the shared symbol list while Publishing is off.
  if (Publishing) Symbols->AddCopy(identifier);
}

void TKXScopes::Reset(int32_t compilerVersion, int32_t vmVersion) {
  Locals.Clear();
  ModulePrivate.Clear();
  // Globals, Symbols and Texts may be shared through ForModule, so clearing them here clears them
  // for every scope set that shares them.
  Globals->Clear();
  Symbols->Clear();
  Texts->Clear();
  InProc = ImplementationPassed = false;
  ProcName.clear();

  TKXIdentifiers& g = *Globals;
  auto enter = [&](std::string_view name, uint8_t kind, const TValueDesc& desc) {
    TKXIdentifier& id = g.Item(g.Add(name));
    id.Kind = kind;
    id.Desc = desc;
    id.Used = true;  // compiler names never warn
  };
  for (std::string_view label : {kLabelBreak, kLabelContinue, kLabelEndCase, kLabelCase})
    enter(label, ikLabel, TypeDesc(btVoid));
  // Base type names carry no TypeName: their values are plain base types.
  const std::pair<std::string_view, TBaseType> types[] = {
      {"Integer", btInteger}, {"Word", btWord}, {"Byte", btByte},       {"Real", btReal},
      {"string", btString},   {"Char", btChar}, {"Boolean", btBoolean}, {"Pointer", btPointer}};
  for (auto [name, base] : types) enter(name, ikType, TypeDesc(base));
  enter("Empty", ikConstant, IntConst(0, btVoid));
  // Versions arrive multiplied by 100: a compilerVersion of 215 becomes the Real constant 2.15.
  enter("__CompilerVersion__", ikConstant, RealConst(compilerVersion / 100.0));
  enter("__VMVersion__", ikConstant, RealConst(vmVersion / 100.0));
}

// --- Type rules --------------------------------------------------------------

const TKXIdentifier* TKXScopes::FindType(TText typeName) {
  // A value without a TypeName has no named type to find; only type and procedural type entries
  // count.
  if (!typeName) return nullptr;
  const TKXIdentifier* id = Lookup(*typeName);
  return id && (id->Kind == ikType || id->Kind == ikProcType) ? id : nullptr;
}

int32_t TKXScopes::ElementSize(const TValueDesc& desc) {
  if (desc.IsRecordLike()) {
    const TKXIdentifier* type = FindType(desc.TypeName);
    // A record, union or class whose type is not found, or has no positive size yet, counts as
    // size 0.
    return type && type->Size > 0 ? type->Size : 0;
  }
  return BaseSize(desc.BaseType);
}

int64_t TKXScopes::SizeOf(const TValueDesc& desc) { return StorageSize(desc, ElementSize(desc)); }

void TKXScopes::NamePart(TValueDesc& part) {
  const TKXIdentifier* named = FindType(part.TypeName);
  // A part with fewer dimensions than its named type (one dimension cut from a two-dimensional
  // named array) no longer is that type, so it loses the name.
  if (named && named->Desc.DimCount > part.DimCount) part.TypeName = nullptr;
}

// A chain of parent classes can visit each declared class once; more steps
// mean a cycle (class A(B) and B(A) can be declared through forward classes).
int64_t TKXScopes::ChainLimit() const {
  // The plus one keeps the limit at least 1 when every table is empty.
  return int64_t(Locals.Count()) + Globals->Count() + ModulePrivate.Count() + 1;
}

const TKXIdentifier* TKXScopes::FindClass(std::string_view name) {
  const TKXIdentifier* cls = Lookup(name);
  // Only a dimensionless object type is a class; an array of a class type is not.
  return cls && cls->Kind == ikType && cls->Desc.BaseType == btObject && cls->Desc.DimCount == 0 ? cls : nullptr;
}

// Owner of a class entry holds its parent's name; the chain is followed upward until the target is
// met, a class has no parent or the step limit ends a cycle, giving false.
bool TKXScopes::DerivesFrom(std::string_view source, std::string_view target) {
  if (source.empty() || target.empty()) return false;
  if (sameName(source, target)) return true;
  std::string_view current = source;
  for (int64_t steps = ChainLimit(); steps > 0; --steps) {
    const TKXIdentifier* cls = FindClass(current);
    if (!cls || cls->Owner.empty()) return false;
    current = cls->Owner;
    if (sameName(current, target)) return true;
  }
  return false;
}

// Members are stored under "Class.member"; the class itself is searched before its ancestors, so a
// member redeclared in a derived class hides the inherited one.
TKXIdentifier* TKXScopes::FindMember(std::string_view className, std::string_view member) {
  if (className.empty() || member.empty()) return nullptr;
  std::string_view current = className;
  std::string name;
  for (int64_t steps = ChainLimit(); steps > 0; --steps) {
    name.assign(current).append(".").append(member);
    if (TKXIdentifier* found = Lookup(name)) return found;
    const TKXIdentifier* cls = FindClass(current);
    if (!cls || cls->Owner.empty()) return nullptr;
    current = cls->Owner;
  }
  return nullptr;
}

// Fields live in ParamNames and ParamTypes; a field's offset is the summed size of the fields
// before it (b after a: Integer sits at SizeOf(Integer)), while every union field sits at 0.
bool TKXScopes::FindField(const TKXIdentifier& recordType, std::string_view field, TFieldRef& found) {
  bool isUnion = recordType.Desc.BaseType == btUnion;
  size_t n = std::min(recordType.ParamNames.size(), recordType.ParamTypes.size());
  int64_t offset = 0;
  for (size_t i = 0; i < n; ++i) {
    if (sameName(recordType.ParamNames[i], field)) {
      found.Index = int32_t(i);
      found.Offset = isUnion ? 0 : offset;
      found.Type = &recordType.ParamTypes[i];
      return true;
    }
    offset += SizeOf(recordType.ParamTypes[i]);
  }
  return false;
}

const TKXIdentifier* TKXScopes::FindProcLike(std::string_view name) {
  const TKXIdentifier* id = Lookup(name);
  return id && (id->Kind == ikProcType || IsProcedureKind(id->Kind)) ? id : nullptr;
}

bool TKXScopes::SameProcSignature(std::string_view a, std::string_view b) {
  const TKXIdentifier* x = FindProcLike(a);
  const TKXIdentifier* y = FindProcLike(b);
  if (!x || !y) return false;
  // The base type of a procedural entry is compared like a result type; parameters must match in
  // count, passing mode and type.
  if (x->Desc.BaseType != y->Desc.BaseType || x->ParamTypes.size() != y->ParamTypes.size()) return false;
  for (size_t i = 0; i < x->ParamTypes.size(); ++i) {
    const TValueDesc& p = x->ParamTypes[i];
    const TValueDesc& q = y->ParamTypes[i];
    // The passing mode decides what the callee finds in its argument cells.
    if (p.Access != q.Access || !Identical(p, q, true)) return false;
  }
  return true;
}

namespace {

bool IntegerLike(uint8_t base) { return base == btInteger || base == btByte || base == btWord; }

}  // namespace

// The rules are tried in order, and the first that applies decides.
bool TKXScopes::Assignable(const TValueDesc& target, const TValueDesc& source) {
  // 1. Arrays, records and unions: identical types only, except that a
  //    Variant variable converts to any plain scalar.
  if (target.DimCount > 0 || source.DimCount > 0 || target.IsRecordLike() || source.IsRecordLike()) {
    if (Identical(target, source)) return true;
    // Only a Variant record held in a variable or read-only cell converts, and only to a scalar
    // that is neither array nor record-like.
    return source.BaseType == btRecord && source.DimCount == 0 && source.TypeName &&
           sameName(*source.TypeName, "Variant") &&
           (source.Access == acVariable || source.Access == acReadOnly) && target.DimCount == 0 &&
           !target.IsRecordLike();
  }
  // 2. Enumerations take members and values of the same enumeration only.
  if (target.BaseType == btEnum)
    return (source.BaseType == btEnum || source.BaseType == btInteger) && source.TypeName &&
           SameText(source.TypeName, target.TypeName);
  // 3. Conversions between different base types.
  if (target.BaseType != source.BaseType) {
    // Conversions run one way only: Integer to Real passes, Real to Integer falls through to
    // false.
    if (IntegerLike(target.BaseType) && IntegerLike(source.BaseType)) return true;
    if (target.BaseType == btReal && IntegerLike(source.BaseType)) return true;
    if (target.BaseType == btString && source.BaseType == btChar) return true;
    if (target.BaseType == btInteger && source.BaseType == btEnum) return true;
    if (target.BaseType == btObject && source.BaseType == btPointer && source.Access == acConstant &&
        source.Value.Int == 0)
      return true;  // nil
    return false;
  }
  // 4. Same base type; named objects and procedural values must fit.
  if (target.TypeName && source.TypeName) {
    // An object may receive its own class or a descendant, never an ancestor.
    if (target.BaseType == btObject) return DerivesFrom(*source.TypeName, *target.TypeName);
    if (target.BaseType == btPointer) {
      if (SameText(target.TypeName, source.TypeName)) return true;
      bool t = FindProcLike(*target.TypeName) != nullptr;
      bool s = FindProcLike(*source.TypeName) != nullptr;
      // Two named pointers that are neither procedural are compatible; one procedural and one
      // plain pointer are not.
      if (!t && !s) return true;  // two named plain pointers
      return t && s && SameProcSignature(*source.TypeName, *target.TypeName);
    }
  }
  // Same base type with at least one side unnamed is accepted.
  return true;
}

}  // namespace kx
