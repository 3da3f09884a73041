// Declarations: program and unit headers, uses, labels, constants, typed
// constants, variables, types, procedure headers and bodies, externals.
#include <cstring>

#include "compiler/compiler.h"
#include "compiler/messages.h"
#include "vm/errors.h"
#include "vm/frame_layout.h"
#include "vm/machine.h"
#include "vm/strings.h"

namespace kx {

namespace A = grammar;
namespace pos = grammar::pos;

// Carries out the declaration actions the parser reduces: declaration() dispatches each action to
// a case or a helper, and typeSpec() turns type syntax into skType values. State passes between
// actions through decl_. IdentFirst and IdentNext collect the names that LabelDecl, VarDecl,
// FieldDecl and ParamGroup consume. ParamGroup fills decl_.params, which procHeader moves into a
// new or forward identifier kept in decl_.header. ProcHeaderDone then lays out the argument frame,
// and bodyStart and bodyEnd emit the ENTER and patch its sizes, while Forward and the external and
// member bindings end a header without a body. mainBlockStart and programEnd bracket the main code
// with ALLOC and SALLOC placeholders, patched once the local sizes are known.
TValueDesc TKXCompiler::constantOf(SemValue& v) {
  if (v.sem != skValue || v.desc.Access != acConstant) fail(msg::ExpectedConstantAfterEquals);
  return v.desc;
}

void TKXCompiler::programHeader(const std::string& name, bool isUnit) {
  decl_.isUnit = isUnit;
  // A used module is compiled by a child compiler (parent_ set), which accepts only a unit.
  if (parent_ && !isUnit) hard(formatMessage(msg::ProgramAsModule, {name}));
  // Compiling StdLib itself turns optimization and symbol collection on, turns auto-init and kOptU
  // off, and stops the machine keeping symbols.
  if (isUnit && sameName(name, "StdLib")) {
    decl_.isStdLib = true;
    options_ = uint16_t((options_ | kOptOptimize | kOptCollectSymbols) & ~(kOptAutoInit | kOptU));
    vm_->KeepSymbols = false;
  }
  if (!name.empty()) {
    TKXIdentifier& id =
        scopes_->Declare(name, ikModule, 0, TypeDesc(btVoid), scan_.lexer->tokenLine(), scan_.lexer->tokenColumn());
    // The module identifier's ExternalName records the source file it was read from.
    id.ExternalName = scan_.fileName;
    id.Used = true;
    decl_.programIdentifier = &id;
  }
  // Only the top-level compiler links StdLib and owns the instruction at address 0.
  if (parent_) return;
  // Linking StdLib may already have emitted code, so Here() can be non-zero below.
  if (opt(kOptLinkStdLib) && !decl_.isStdLib) {
    linkStdLib();
    if (errors_->ErrorCount() > 0) return;
  }
  if (isUnit) {
    // When code already occupies memory, the instruction at 0 is reused: its opcode byte is
    // rewritten to HALT and its first operand patched to 0.
    if (Here() == 0) Emit(Op::HALT, 0);
    else vm_->memory()[0] = uint8_t(Op::HALT), Patch(0, 0);
  } else {
    // A program begins with a JUMP at 0, whose target mainBlockStart patches to the main block, or
    // which it removes.
    if (Here() == 0) Emit(Op::JUMP, 0);
    else vm_->memory()[0] = uint8_t(Op::JUMP), Patch(0, 0);
    // __ProgramName__ is a text constant holding the header's name, or an empty name for
    // NoProgramHeader, and is marked Used.
    TKXIdentifier& pn = scopes_->Declare("__ProgramName__", ikConstant, 0, TextConst(scopes_->Intern(name)));
    pn.Used = true;
  }
}

void TKXCompiler::mainBlockStart() {
  if (!parent_ && !decl_.isUnit) {
    // The JUMP at 0 over the code of the procedures goes when there are none.
    const int32_t jump = lengthOf(Op::JUMP);
    if (Here() == jump && OpAt(0) == Op::JUMP) removeCode(0, jump);
    else if (Here() >= jump) Patch(0, Here());
  }
  // The main block starts a fresh scope: locals, goto records and frame sizes are reset, and
  // emptying the fusion ring keeps fusions from reaching back into procedure code.
  scopes_->Locals.Clear();
  scopes_->InProc = true;
  scopes_->ProcName.clear();
  decl_.inMain = true;
  decl_.proc = nullptr;
  stmt_.labelPlaces.clear(), stmt_.pendingGotos.clear();
  emit_.localSize = emit_.localStrings = 0;
  emit_.ringCount = emit_.ringIndex = 0;
  Label();
  // Both are placeholders with a zero operand; programEnd patches in the local bytes and the
  // string-slot bytes, or removes them.
  emit_.allocAt = Emit(Op::ALLOC, 0);
  emit_.sallocAt = Emit(Op::SALLOC, 0);
}

void TKXCompiler::programEnd() {
  if (emit_.allocAt >= 0) {
    if (Here() == emit_.sallocAt + lengthOf(Op::SALLOC)) {  // no statements: ALLOC and SALLOC go
      removeCode(emit_.allocAt, lengthOf(Op::ALLOC) + lengthOf(Op::SALLOC));
    } else {
      Patch(emit_.allocAt, emit_.localSize);
      // Each string slot takes 4 bytes, so 3 local strings give SALLOC 12.
      Patch(emit_.sallocAt, 4 * emit_.localStrings);
    }
  }
  Emit(Op::HALT, 0);
  emit_.allocAt = emit_.sallocAt = -1;
  scopes_->InProc = false;
  decl_.inMain = false;
  scopes_->Locals.Clear();
}

void TKXCompiler::declareVariable(const std::string& name, int32_t line, int32_t column, const TValueDesc& type) {
  TValueDesc desc = type;
  desc.Access = acVariable;
  const bool isString = desc.BaseType == btString;
  const bool local = scopes_->InProc;
  // Only the table Target() returns is searched for a duplicate of the name.
  if (scopes_->Target().FindItem(name)) fail(scopes_->AlreadyUsed(name));
  int32_t address = AllocVar(desc);
  // The kind depends on InProc and on whether the value is a string, since strings are held in
  // string slots rather than in plain data.
  uint8_t kind = local ? (isString ? ikLocalString : ikLocalVar) : (isString ? ikGlobalString : ikGlobalVar);
  TKXIdentifier& id = scopes_->Declare(name, kind, address, desc, line, column);
  // Only globals get a symbol entry with their signature letters and are published.
  if (!local) {
    addSymbol(name, address, SignatureLetters(desc));
    scopes_->Publish(id);
  }
}

// ---- Procedures ----------------------------------------------------------------

void TKXCompiler::procHeader(SemValue& nameValue, SemValue* result, bool isFunction, SemValue* resultType) {
  (void)result;
  // The collected parameters are moved out, so the next header starts with an empty list.
  std::vector<Param> params = std::move(decl_.params);
  decl_.params.clear();
  decl_.header = nullptr;
  // Inside a class body the procedure is named Class.Method.
  std::string name = decl_.className.empty() ? nameValue.text : decl_.className + "." + nameValue.text;
  TValueDesc type = TypeDesc(btVoid);
  if (isFunction && resultType && resultType->sem == skType) type = resultType->desc;
  type.Access = acStack;
  // Every parameter after one with a default value needs one.
  bool seen = false;
  // E.g. (a: Integer = 1; b: Integer) fails on b.
  for (const Param& p : params) {
    if (p.hasDefault) seen = true;
    else if (seen) fail(formatMessage(msg::ExpectedDefaultValue, {p.name}));
  }
  TKXIdentifier* id = scopes_->Lookup(name);
  decl_.headerWasForward = false;
  // A plain procedure whose name is forward-declared must repeat the same parameter names, modes
  // and types and the same result base type. The forward identifier is then reused, with its old
  // line moved to ForwardLine.
  if (id && id->Kind == ikForward && decl_.className.empty()) {
    bool same = id->ParamTypes.size() == params.size() && id->Desc.BaseType == type.BaseType;
    for (size_t i = 0; same && i < params.size(); ++i)
      same = sameName(id->ParamNames[i], params[i].name) && id->ParamTypes[i].Access == params[i].desc.Access &&
             Identical(id->ParamTypes[i], params[i].desc, true);
    if (!same) fail(formatMessage(msg::DifferentFromForward, {name}));
    id->ForwardLine = id->Line;
    id->Line = nameValue.line;
    decl_.headerWasForward = true;
  } else if (id && IsProcedureKind(id->Kind) && (id->Kind != ikForward || !decl_.className.empty())) {
    fail(formatMessage(msg::ProcedureExists, {name}));
  } else {
    // Lookup may have found the name in another table; only a clash in the target table is an
    // error.
    if (id && scopes_->Target().FindItem(name)) fail(scopes_->AlreadyUsed(name));
    id = &scopes_->Declare(name, ikProcedure, 0, type, nameValue.line, nameValue.column);
    id->ParamNames.clear();
    id->ParamTypes.clear();
    id->ParamDefaults.clear();
    for (const Param& p : params) {
      id->ParamNames.push_back(p.name);
      id->ParamTypes.push_back(p.desc);
      if (p.hasDefault) {
        TValueDesc def = p.def;
        // A string-constant default is stored again through KeepDefaultText on this identifier
        // before it is kept.
        if (def.BaseType == btString && def.Access == acConstant) def.Value.Text = id->KeepDefaultText(TextOf(def.Value.Text));
        id->ParamDefaults.push_back(def);
      }
    }
    id->Kind = ikForward;  // until a body or a binding follows
    if (!decl_.className.empty()) id->Owner = decl_.className;
  }
  decl_.header = id;
}

// Declares the parameters and Result of decl_.header as locals and prepares the
// frame; the ENTER itself is emitted when the statements begin.
void TKXCompiler::bodyStart() {
  TKXIdentifier* id = decl_.header;
  if (!id) fail(msg::InternalError);
  decl_.proc = id;
  stmt_.labelPlaces.clear(), stmt_.pendingGotos.clear();
  // ENTER starts with zero operands, and Address points at the ENTER itself; bodyEnd patches in
  // argument bytes, local bytes and string bytes.
  Emit(Op::ENTER, 0, 0, 0);
  id->Address = Here() - lengthOf(Op::ENTER);
  id->Kind = ikProcedure;
  id->BodyLine = scan_.lexer->tokenLine();
  // Uses of the procedure recorded as fixups before its body are resolved now that its address is
  // known.
  ResolveFixups(*id);
  std::vector<TValueDesc> types = id->ParamTypes;
  addSymbol(id->Name, id->Address, ProcedureSignature(id->Desc, types));
  // SARGPOP copies of by-value strings: recorded while the header was declared.
  for (int32_t i = 0; i < scopes_->Locals.Count(); ++i) {
    const TKXIdentifier& p = scopes_->Locals.Item(i);
    // ArgCells is the argument offset recorded in ProcHeaderDone, from which SARGPOP copies the
    // string into its local slot.
    if (p.Kind == ikLocalString && p.ArgCells > 0) Emit(Op::SARGPOP, p.Address, p.ArgCells);
  }
  if (opt(kOptAutoInit)) {
    // With auto-init, a scalar non-string result is cleared in its kResultArg slot before the
    // locals are cleared.
    if (id->Desc.BaseType != btString && id->Desc.BaseType != btVoid && !id->Desc.IsArray()) {
      Emit(Op::ARG, CallFrame::kResultArg);
      Emit(Op::CLEAR, int32_t(AlignedSize(scopes_->SizeOf(id->Desc))));
    }
    if (emit_.localSize > 0) {
      Emit(Op::LOCAL, emit_.localSize);
      Emit(Op::CLEAR, emit_.localSize);
    }
    // The string copies occupy the first slots and SARGPOP has just filled them, so clearing
    // starts after them: with 2 copies and 5 slots it starts at byte 8 and clears 12 bytes.
    if (emit_.localStrings > emit_.stringArgCopies) {
      Emit(Op::LOCALSTR, 4 * emit_.stringArgCopies);
      Emit(Op::SCLEAR, 4 * (emit_.localStrings - emit_.stringArgCopies));
    }
  }
  // Marking a label here keeps fusion from joining the first statement with prologue instructions.
  Label();
}

void TKXCompiler::bodyEnd() {
  // A header ended by forward or by a binding never set proc, so no RET is emitted for it.
  if (!decl_.proc) return;
  Emit(Op::RET);
  // Operands 0, 1 and 2 of the ENTER get the argument bytes, the local bytes and 4 bytes per
  // string slot.
  Patch(decl_.proc->Address, emit_.argBytes, 0);
  Patch(decl_.proc->Address, emit_.localSize, 1);
  Patch(decl_.proc->Address, 4 * emit_.localStrings, 2);
  decl_.proc->EndLine = scan_.lexer->tokenLine();
  // Never-used warnings for locals are given only when no error has been reported.
  if (errors_->ErrorCount() == 0) neverUsedWarnings(scopes_->Locals);
  scopes_->Locals.Clear();
  scopes_->InProc = false;
  decl_.proc = nullptr;
}

// The parameters of decl_.header go into the locals table (the frame layout is
// fixed here, before local declarations are read).
static void declareParams(TKXCompiler&) {}

void TKXCompiler::externalBinding(const std::string* externalName, const std::string* module, bool stdcall) {
  TKXIdentifier* id = decl_.header;
  if (!id) return;
  // A binding ends the header without a body, so the parameter locals declared by ProcHeaderDone
  // are dropped.
  scopes_->Locals.Clear();
  scopes_->InProc = false;
  std::string mod = module ? *module : decl_.classModule;
  const bool member = !decl_.className.empty();
  std::string bound;
  // A class member or a dotted name becomes an external method. It binds to Class.Name, to
  // Class.__Name for an unnamed constructor or destructor, to Class.given for an undotted name, or
  // to a dotted name as given; e.g. constructor Create in TThread binds TThread.__Create.
  if (member || (externalName && externalName->find('.') != std::string::npos)) {
    id->Kind = ikExternalMethod;
    std::string shortName(id->ShortName());
    if (!externalName || externalName->empty())
      bound = decl_.className + "." +
              ((id->MethodFlags & (mfConstructor | mfDestructor)) ? "__" + shortName : shortName);
    else if (externalName->find('.') == std::string::npos)
      bound = decl_.className + "." + *externalName;
    else
      bound = *externalName;
    if (member) id->Owner = decl_.className;
  } else {
    id->Kind = ikExternal;
    // A plain external binds to its own name unless another name is given.
    bound = externalName && !externalName->empty() ? *externalName : id->Name;
  }
  // With a module the binding becomes module, name and signature letters on three lines; e.g. a
  // stdcall F in m gives "m\nF\nr" followed by the letters.
  if (!mod.empty()) {
    // "r" before the letters: stdcall order, the first argument on top.
    bound = mod + "\n" + bound + "\n" + (stdcall ? "r" : "") + ProcedureSignature(id->Desc, id->ParamTypes);
  }
  id->ExternalName = bound;
  id->StdCall = stdcall;
  id->Used = true;
  if (id->Kind == ikExternal) scopes_->Publish(*id);
}

void TKXCompiler::declaration(A::Action action, SemValue* rhs, int count, SemValue& result) {
  using enum A::Action;
  (void)declareParams;
  (void)count;
  switch (action) {
    case NoProgramHeader: programHeader("", false); break;
    case ProgramHeader: programHeader(rhs[pos::ProgramHeader::Identifier].text, false); break;
    case UnitHeader: programHeader(rhs[pos::UnitHeader::Identifier].text, true); break;
    case MainBlockStart: mainBlockStart(); break;
    case ProgramEnd: programEnd(); break;
    case UnitEnd: break;
    case InterfaceEnd: break;
    case ImplementationStart: scopes_->ImplementationPassed = true; break;
    case NoUses: break;
    case UsesEnd: compileUsedModules(); break;
    // Modules are only collected here; UsesEnd compiles them all at once.
    case UseModule: decl_.uses.push_back({rhs[pos::UseModule::Identifier].text, ""}); break;
    case UseModuleIn:
      decl_.uses.push_back({rhs[pos::UseModuleIn::Identifier].text, rhs[pos::UseModuleIn::STRCONST].text});
      break;

    case IdentFirst: {
      const SemValue& identifier = rhs[pos::IdentFirst::Identifier];
      decl_.names.clear();
      decl_.names.push_back({identifier.text, identifier.line, identifier.column});
      break;
    }
    case IdentNext: {
      const SemValue& identifier = rhs[pos::IdentNext::Identifier];
      decl_.names.push_back({identifier.text, identifier.line, identifier.column});
      break;
    }

    case LabelDecl:
      // Each label is declared on its own, so a duplicate is reported and the remaining labels are
      // still declared.
      for (const NamePos& n : decl_.names) {
        try {
          scopes_->Declare(n.name, ikLabel, 0, TypeDesc(btVoid), n.line, n.column);
        } catch (const EKXCompilerError& e) {
          diag_->error(e.what());
        }
      }
      break;
    case VarDecl: {
      SemValue& typeValue = rhs[pos::VarDecl::TypeSpec];
      if (typeValue.sem != skType) break;
      std::vector<NamePos> names = decl_.names;
      for (const NamePos& n : names) {
        // If the failing call already reported its error (the count grew), it is not reported
        // twice; either way the loop goes on with the next name.
        const int before = errors_->Count();
        try {
          declareVariable(n.name, n.line, n.column, typeValue.desc);
        } catch (const EKXCompilerError& e) {
          if (errors_->Count() == before) diag_->error(e.what());
        }
      }
      break;
    }
    case ConstDecl: {
      SemValue& identifier = rhs[pos::ConstDecl::Identifier];
      TValueDesc d = constantOf(rhs[pos::ConstDecl::Expression]);
      scopes_->Publish(scopes_->Declare(identifier.text, ikConstant, 0, d, identifier.line, identifier.column));
      break;
    }
    case TypedConstStart: {
      SemValue& typeValue = rhs[pos::TypedConstStart::TypeSpec];
      // Typed constants are accepted only at global level; AllocVar reserves their storage now,
      // and each ConstValue writes its element into it directly.
      if (scopes_->InProc) fail(msg::TypedConstsGlobal);
      if (typeValue.sem != skType) fail(msg::MissingTypeName);
      decl_.typedConstType = typeValue.desc;
      decl_.typedConstType.Access = acVariable;
      // The constant's base type becomes the expected type, which the value expressions use for
      // context-typed constructs.
      call_.expected = decl_.typedConstType.BaseType;
      decl_.typedConstBase = AllocVar(decl_.typedConstType);
      decl_.typedConstCount = 0;
      decl_.typedConstDepth = 0;
      // The mark tells TypedConstEnd that a typed constant was begun.
      result.i = kHasValue;
      break;
    }
    case ConstValue: {
      SemValue& expr = rhs[pos::ConstValue::Expression];
      if (expr.sem != skValue || expr.desc.Access != acConstant) fail(msg::ExpectedConstantAfterEquals);
      TValueDesc v = expr.desc;
      // Each value is checked against the element type (dimensions dropped); typedConstCount
      // numbers the elements in the order written, across nested brackets.
      TValueDesc elem = decl_.typedConstType;
      elem.DimCount = 0;
      scopes_->NamePart(elem);
      const uint8_t bt = elem.BaseType;
      if (!scopes_->Assignable(elem, v)) fail(formatMessage(msg::ExpectedValueOfType, {TypeText(elem)}));
      const int64_t n = decl_.typedConstCount++;
      // Elements past the array's size are counted but not stored; TypedConstEnd reports the
      // mismatch.
      if (n >= decl_.typedConstType.ElementCount()) break;  // reported at the end
      if (bt == btString) {
        // A char value becomes a one-character string, and char 0 the empty string, which leaves
        // its slot unset.
        std::string text = v.BaseType == btChar ? std::string(1, char(v.Value.Int)) : std::string(TextOf(v.Value.Text));
        if (v.BaseType == btChar && v.Value.Int == 0) text.clear();
        // String slots are 4 bytes each, so element n of a string array at base B is slot B/4 + n;
        // e.g. B = 8 and n = 2 give slot 4.
        Addr& slot = vm_->strings()[decl_.typedConstBase / 4 + n];
        if (!text.empty()) slot = str::make(text);
        break;
      }
      const int32_t size = BaseSize(bt);
      // Other elements lie size bytes apart in the data image, starting at the constant's base.
      uint8_t* at = data_->data() + decl_.typedConstBase + n * size;
      if (bt == btReal) {
        double x = v.BaseType == btReal ? v.Value.Real : double(v.Value.Int);
        std::memcpy(at, &x, 8);
      } else {
        // True is stored as -1. At most 4 bytes of the integer are copied, and fewer when the
        // element type is smaller.
        int32_t x = bt == btBoolean ? (v.Value.Int ? -1 : 0) : v.Value.Int;
        std::memcpy(at, &x, size > 4 ? 4 : size);
      }
      break;
    }
    case ConstArrayStart: ++decl_.typedConstDepth; break;
    case ConstArrayEnd: --decl_.typedConstDepth; break;
    case TypedConstEnd: {
      SemValue& identifier = rhs[pos::TypedConstEnd::Identifier];
      // Without a value and without the start mark no typed constant was begun, so nothing is
      // declared.
      if (rhs[pos::TypedConstEnd::ConstValue].sem == skNone && rhs[pos::TypedConstEnd::started].i != kHasValue)
        break;
      const TValueDesc& t = decl_.typedConstType;
      // Every element must be given: e.g. an array of 3 with 2 values fails, naming the element
      // type and the array type.
      if (decl_.typedConstCount != t.ElementCount()) {
        TValueDesc got = t;
        got.DimCount = 0;
        scopes_->NamePart(got);
        fail(formatMessage(msg::AssignTypes, {TypeText(got), TypeText(t)}));
      }
      TValueDesc d = t;
      // The constant is read-only unless writable constants are enabled.
      d.Access = opt(kOptWritableConsts) ? acVariable : acReadOnly;
      TKXIdentifier& id = scopes_->Declare(identifier.text, t.BaseType == btString ? ikGlobalString : ikGlobalVar,
                                           decl_.typedConstBase, d, identifier.line, identifier.column);
      // It counts as assigned because its value is set during compilation.
      id.Assigned = true;
      addSymbol(id.Name, id.Address, SignatureLetters(d));
      scopes_->Publish(id);
      break;
    }

    // Types.
    case TypeDeclHead: {
      const SemValue& identifier = rhs[pos::TypeDeclHead::Identifier];
      result.text = identifier.text, result.line = identifier.line, result.column = identifier.column;
      break;
    }
    case TypeAlias: {
      SemValue& typeValue = rhs[pos::TypeAlias::TypeSpec];
      SemValue& head = rhs[pos::TypeAlias::TypeDeclHead];
      if (typeValue.sem != skType) break;
      // A type that already has a name (record, enumeration, class, or an
      // array of such elements) keeps it: the alias is the same type.
      // Declare names the others after the alias.
      TValueDesc d = typeValue.desc;
      TKXIdentifier& id = scopes_->Declare(head.text, ikType, 0, d, head.line, head.column);
      // Size and field lists are copied from the named type, so an alias of a record or union
      // carries its fields too.
      if (typeValue.ident) id.Size = typeValue.ident->Size, id.ParamNames = typeValue.ident->ParamNames,
                        id.ParamTypes = typeValue.ident->ParamTypes;
      scopes_->Publish(id);
      break;
    }
    case RecordStart:
    case UnionStart: {
      SemValue& head = rhs[samePlace<pos::RecordStart::TypeDeclHead, pos::UnionStart::TypeDeclHead>()];
      decl_.typeDecl = nullptr;
      decl_.typeDeclName = head.text;
      TKXIdentifier& id = scopes_->Declare(head.text, ikType, 0,
                                           TypeDesc(action == RecordStart ? btRecord : btUnion), head.line, head.column);
      // The record or union is named after itself, so values of it carry that type name.
      id.Desc.TypeName = scopes_->Intern(id.Name);
      decl_.typeDecl = &id;
      break;
    }
    case FieldDecl: {
      SemValue& typeValue = rhs[pos::FieldDecl::TypeSpec];
      if (!decl_.typeDecl) fail(msg::RecordDefinitionError);
      if (typeValue.sem != skType) break;
      const TValueDesc& t = typeValue.desc;
      // Records and unions hold no string fields.
      if (t.BaseType == btString) fail(msg::RecordStringFields);
      const int64_t size = scopes_->SizeOf(t);
      for (const NamePos& n : decl_.names) {
        for (const std::string& f : decl_.typeDecl->ParamNames)
          if (sameName(f, n.name)) fail(formatMessage(msg::IdentifierUsed, {n.name}));
        TValueDesc ft = t;
        ft.Access = acVariable;
        decl_.typeDecl->ParamNames.push_back(n.name);
        decl_.typeDecl->ParamTypes.push_back(ft);
        // A record grows by each field's size, while a union takes its largest; fields of 4 and 8
        // bytes give a record of 12 and a union of 8.
        if (decl_.typeDecl->Desc.BaseType == btRecord) decl_.typeDecl->Size += int32_t(size);
        else decl_.typeDecl->Size = std::max<int32_t>(decl_.typeDecl->Size, int32_t(size));
      }
      break;
    }
    case RecordEnd:
    case UnionEnd:
      if (decl_.typeDecl) scopes_->Publish(*decl_.typeDecl);
      decl_.typeDecl = nullptr;
      break;
    case EnumStart:
    case SetStart: {
      SemValue& head = rhs[samePlace<pos::EnumStart::TypeDeclHead, pos::SetStart::TypeDeclHead>()];
      decl_.typeDecl = nullptr;
      decl_.isSet = action == SetStart;
      decl_.openEnum = false;
      decl_.typeDeclName = head.text;
      TKXIdentifier& id = scopes_->Declare(head.text, ikType, 0, TypeDesc(decl_.isSet ? btInteger : btEnum),
                                           head.line, head.column);
      id.Desc.TypeName = scopes_->Intern(id.Name);
      id.Desc.Value.Int = decl_.isSet ? 1 : 0;  // the next member's value
      decl_.typeDecl = &id;
      break;
    }
    case EnumGap:
      if (decl_.typeDecl) {
        // A gap turns the enumeration into an Integer type whose members get bit values.
        decl_.typeDecl->Desc.BaseType = btInteger;
        decl_.openEnum = true;
      }
      break;
    case EnumMember:
    case EnumMemberValue: {
      SemValue& identifier = rhs[samePlace<pos::EnumMember::Identifier, pos::EnumMemberValue::Identifier>()];
      if (!decl_.typeDecl) fail(msg::EnumDefinitionError);
      int32_t value = decl_.typeDecl->Desc.Value.Int;
      if (action == EnumMemberValue) {
        const SemValue& v = rhs[pos::EnumMemberValue::Expression];
        if (v.sem != skValue || v.desc.Access != acConstant) fail(msg::ExpectedConstantAfterEquals);
        if (v.desc.BaseType != btInteger || v.desc.IsArray()) fail(msg::ExpectedIntegerConstant);
        value = v.desc.Value.Int;
      }
      const bool bits = decl_.isSet || decl_.openEnum;
      TKXIdentifier& m = scopes_->Declare(identifier.text, ikConstant, 0,
                                          IntConst(value, btInteger, scopes_->Intern(decl_.typeDeclName)), identifier.line,
                                          identifier.column);
      m.Owner = decl_.typeDeclName;
      scopes_->Publish(m);
      if (bits) {
        // The next member takes the smallest power of two above this value: after 5 it is 8, after
        // 8 it is 16, and past bit 31 the shift gives 0.
        uint32_t v = uint32_t(value), next = 1;
        while (next && next <= v) next <<= 1;
        decl_.typeDecl->Desc.Value.Int = int32_t(next);
      } else {
        // A plain enumeration counts on by one from the last value.
        decl_.typeDecl->Desc.Value.Int = value + 1;
      }
      break;
    }
    case EnumEnd:
    case SetEnd:
      if (decl_.typeDecl) {
        // Value.Int served as the next-member counter and is reset before the type is published.
        decl_.typeDecl->Desc.Value.Int = 0;
        scopes_->Publish(*decl_.typeDecl);
      }
      decl_.typeDecl = nullptr;
      break;
    case FunctionType:
    case ProcedureType: {
      SemValue& typeValue = rhs[pos::FunctionType::TypeSpec];
      SemValue& head = rhs[samePlace<pos::FunctionType::TypeDeclHead, pos::ProcedureType::TypeDeclHead>()];
      std::vector<Param> params = std::move(decl_.params);
      decl_.params.clear();
      TValueDesc r = TypeDesc(btVoid);
      if (action == FunctionType && typeValue.sem == skType) r = typeValue.desc;
      TKXIdentifier& id = scopes_->Declare(head.text, ikProcType, 0, r, head.line, head.column);
      // A procedural type keeps its parameter names and types in the same lists a procedure uses.
      for (const Param& p : params) id.ParamNames.push_back(p.name), id.ParamTypes.push_back(p.desc);
      scopes_->Publish(id);
      break;
    }
    case ClassStart: {
      SemValue& head = rhs[pos::ClassStart::TypeDeclHead];
      decl_.className = head.text;
      decl_.classModule.clear();
      TKXIdentifier* id = scopes_->Lookup(decl_.className);
      // An existing object type of that name is reused; otherwise a new one named after itself is
      // declared.
      if (!id || id->Kind != ikType || id->Desc.BaseType != btObject) {
        TKXIdentifier& c = scopes_->Declare(decl_.className, ikType, 0, TypeDesc(btObject), head.line, head.column);
        c.Desc.TypeName = scopes_->Intern(c.Name);
      }
      break;
    }
    case ClassParent: {
      SemValue& identifier = rhs[pos::ClassParent::Identifier];
      TKXIdentifier* parent = scopes_->Lookup(identifier.text);
      if (!parent || parent->Kind != ikType || parent->Desc.BaseType != btObject)
        fail(formatMessage(msg::NotClassName, {identifier.text}));
      // The parent's name goes into the class's Owner, which DeclarationText shows in parentheses.
      if (TKXIdentifier* c = scopes_->Lookup(decl_.className)) c->Owner = parent->Name;
      break;
    }
    case ClassModule: decl_.classModule = rhs[pos::ClassModule::STRCONST].text; break;
    case ClassEnd:
      if (TKXIdentifier* c = scopes_->Lookup(decl_.className)) scopes_->Publish(*c);
      decl_.className.clear();
      decl_.classModule.clear();
      break;
    case ForwardClass:
    case EmptyClass: break;
    case NoBinding: result.i = 0; break;
    case BindingName: result.i = kHasValue, result.text = rhs[pos::BindingName::Identifier].text; break;
    case BindingQualified:
      result.i = kHasValue;
      result.text = rhs[pos::BindingQualified::className].text + "." + rhs[pos::BindingQualified::memberName].text;
      break;
    case MethodDecl:
    case ConstructorDecl:
    case DestructorDecl:
    case PropertyDecl: {
      SemValue& binding = rhs[action == MethodDecl        ? pos::MethodDecl::MemberBinding
                              : action == ConstructorDecl ? pos::ConstructorDecl::MemberBinding
                              : action == DestructorDecl  ? pos::DestructorDecl::MemberBinding
                                                          : pos::PropertyDecl::MemberBinding];
      // Constructors, destructors and properties: their name (unused by methods).
      SemValue& name = rhs[samePlace<pos::PropertyDecl::Identifier, pos::ConstructorDecl::Identifier,
                                     pos::DestructorDecl::Identifier>()];
      // Constructors, destructors and properties build their header here. Constructors and
      // destructors take the class as their result type, a property takes its declared type, and a
      // destructor has its parameters cleared.
      if (action != MethodDecl) {
        SemValue fake;
        fake.sem = skType;
        fake.desc = TypeDesc(btObject, scopes_->Intern(decl_.className));
        if (action == PropertyDecl) fake = rhs[pos::PropertyDecl::TypeSpec];
        if (action == DestructorDecl) decl_.params.clear();
        procHeader(name, nullptr, true, &fake);
      }
      if (!decl_.header) break;
      decl_.header->MethodFlags =
          action == ConstructorDecl ? mfConstructor : action == DestructorDecl ? mfDestructor : mfMethod;
      std::string bound = binding.i == kHasValue ? binding.text : std::string();
      // A property becomes two external methods: the header as a getter bound to Get plus the
      // binding, and a setter Class.SetName declared here with the getter's parameters plus Value.
      if (action == PropertyDecl) {
        TKXIdentifier* getter = decl_.header;
        externalBinding(bound.empty() ? nullptr : &(bound = "Get" + bound), nullptr, false);
        // Without a binding, the getter's bound name is overwritten with [module + newline]
        // Class.GetName.
        if (bound.empty())
          getter->ExternalName =
              (decl_.classModule.empty() ? "" : decl_.classModule + "\n") + decl_.className + ".Get" + name.text;
        TKXIdentifier& setter =
            scopes_->Declare(decl_.className + ".Set" + name.text, ikExternalMethod, 0, TypeDesc(btVoid));
        setter.IsSetter = true;
        setter.Owner = decl_.className;
        setter.Used = true;
        setter.ParamNames = getter->ParamNames;
        setter.ParamTypes = getter->ParamTypes;
        setter.ParamNames.push_back("Value");
        TValueDesc value = getter->Desc;
        // A memory block travels as its size and address, built from any
        // variable or string as for a by-value parameter; other values are const.
        const bool block = value.BaseType == btRecord && value.IsScalar() && sameName(TextOf(value.TypeName), "TSafePointer");
        value.Access = block ? pmValue : pmConst;
        setter.ParamTypes.push_back(value);
        // The setter binds to Set plus the binding name, or Set plus the property name.
        setter.ExternalName = (decl_.classModule.empty() ? "" : decl_.classModule + "\n") + decl_.className + ".Set" +
                              (binding.i == kHasValue ? binding.text : name.text);
      } else {
        externalBinding(bound.empty() ? nullptr : &bound, nullptr, false);
      }
      decl_.header = nullptr;
      break;
    }

    // Procedures.
    case ByValue: result.i = pmValue; break;
    case ByVar: result.i = pmVar; break;
    case ByConst: result.i = pmConst; break;
    case NoParams: decl_.params.clear(); break;
    case Params: break;
    case NoDefault: result.i = 0; break;
    case DefaultStart: result.i = 0; break;
    case DefaultValue: {
      result.desc = constantOf(rhs[pos::DefaultValue::Argument]);
      result.sem = skValue;
      result.i = kHasValue;
      break;
    }
    case ParamGroup:
    case OpenArrayParamGroup: {
      const bool open = action == OpenArrayParamGroup;
      SemValue& type = rhs[open ? pos::OpenArrayParamGroup::TypeSpec : pos::ParamGroup::TypeSpec];
      SemValue& def = rhs[open ? pos::OpenArrayParamGroup::DefaultOpt : pos::ParamGroup::DefaultOpt];
      if (type.sem != skType) break;
      TValueDesc d = type.desc;
      uint8_t mode = uint8_t(rhs[samePlace<pos::ParamGroup::PassMode, pos::OpenArrayParamGroup::PassMode>()].i);
      // An open-array parameter takes a simple element type and is passed as const unless var is
      // written.
      if (open) {
        if (d.IsArray()) fail(msg::ExpectedSimpleType);
        d = OpenArrayOf(d);
        if (mode == pmValue) mode = pmConst;
      }
      d.Access = mode;
      Param p;
      p.desc = d;
      if (def.i == kHasValue) {
        const bool isTArray = d.BaseType == btRecord && SameText(d.TypeName, scopes_->Intern("TArray"));
        const bool emptyArray = def.desc.IsArray() && def.desc.ElementCount() == 0;
        // Defaults are refused for var parameters and for array or record types; the one exception
        // is an empty [] for an open array or a TArray.
        if (mode == pmVar || ((d.IsArray() || d.IsRecordLike()) && !((d.OpenArray || isTArray) && emptyArray)))
          fail(msg::DefaultNotAllowed);
        TValueDesc scalar = d;
        if (!emptyArray && !scopes_->Assignable(scalar, def.desc))
          fail(formatMessage(msg::ExpectedValueOfType, {TypeText(d)}));
        p.hasDefault = true;
        p.def = def.desc;
        // An integer default for a Real parameter is kept as a Real, e.g. 2 becomes 2.0.
        if (d.BaseType == btReal && p.def.BaseType != btReal && !emptyArray) p.def = RealConst(double(p.def.Value.Int));
      }
      // Every name of the group gets a copy of the same Param.
      for (const NamePos& n : decl_.names) {
        p.name = n.name;
        decl_.params.push_back(p);
      }
      break;
    }
    case ProcedureHeader: procHeader(rhs[pos::ProcedureHeader::Identifier], &result, false, nullptr); break;
    case FunctionHeader:
      procHeader(rhs[pos::FunctionHeader::Identifier], &result, true, &rhs[pos::FunctionHeader::TypeSpec]);
      break;
    case ProcHeaderDone: {
      // The frame: parameters first, then (after the argument bytes are known) locals.
      TKXIdentifier* id = decl_.header;
      if (!id) break;
      scopes_->Locals.Clear();
      scopes_->InProc = true;
      scopes_->ProcName = id->Name;
      emit_.localSize = emit_.localStrings = emit_.stringArgCopies = 0;
      int32_t counter = 0;
      // Offsets count up in argument order. A by-address parameter takes 4 bytes (8 for an open
      // array, the extra 4 after its offset), a by-value string takes 4 plus a string slot, and
      // any other parameter takes its aligned size. E.g. (var a: T; s: string; i: Integer) with an
      // Integer of aligned size 4 puts a at 4, s at 8 and i at 12.
      for (size_t i = 0; i < id->ParamTypes.size(); ++i) {
        TValueDesc d = id->ParamTypes[i];
        const uint8_t mode = d.Access;
        d.Access = mode == pmConst ? acReadOnly : acVariable;
        const std::string& name = id->ParamNames[i];
        // A duplicate name is reported, and the remaining parameters are still declared.
        try {
          if (PassedByAddress(id->ParamTypes[i])) {
            counter += 4;
            TKXIdentifier& p = scopes_->Declare(name, ikRefArgument, counter, d, id->Line, id->Column);
            if (d.OpenArray) counter += 4;
            p.Assigned = true;
          } else if (d.BaseType == btString && mode == pmValue && d.IsScalar()) {
            counter += 4;
            int32_t slot = 4 * emit_.localStrings++;
            ++emit_.stringArgCopies;
            TKXIdentifier& p = scopes_->Declare(name, ikLocalString, slot, d, id->Line, id->Column);
            p.ArgCells = counter;
            p.Assigned = true;
          } else {
            counter += int32_t(AlignedSize(scopes_->SizeOf(d)));
            TKXIdentifier& p = scopes_->Declare(name, ikArgument, counter, d, id->Line, id->Column);
            p.Assigned = true;
          }
        } catch (const EKXCompilerError& e) {
          diag_->error(e.what());
        }
      }
      if (id->Desc.BaseType != btVoid) {
        TValueDesc r = id->Desc;
        r.Access = acVariable;
        // A string or array result is passed by address as one more argument after the parameters;
        // other results use the fixed kResultArg slot.
        if (r.BaseType == btString || r.IsArray()) {
          counter += 4;
          scopes_->Declare("Result", ikRefArgument, counter, r, id->Line, id->Column).Used = true;
        } else {
          scopes_->Declare("Result", ikArgument, CallFrame::kResultArg, r, id->Line, id->Column).Used = true;
        }
      }
      // argBytes is the ENTER's first operand that bodyEnd patches in.
      emit_.argBytes = counter;
      break;
    }
    case BodyStart: bodyStart(); break;
    case BodyEnd: bodyEnd(); break;
    case Forward:
      if (decl_.header) {
        // A header that has already matched a forward declaration cannot be declared forward
        // again.
        if (decl_.headerWasForward) fail(formatMessage(msg::ProcedureExists, {decl_.header->Name}));
        decl_.header->Kind = ikForward;
      }
      scopes_->Locals.Clear();
      scopes_->InProc = false;
      break;
    case NoExternalName: result.i = 0; break;
    case ExternalNamed: result.i = kExternalName, result.text = rhs[pos::ExternalNamed::ExternalName].text; break;
    case ExternalNamedIn:
      result.i = kExternalName | kExternalModule;
      // The name and the module travel in one text separated by a NUL, which the External and
      // Stdcall case splits again.
      result.text = rhs[pos::ExternalNamedIn::ExternalName].text + '\0' + rhs[pos::ExternalNamedIn::STRCONST].text;
      break;
    case ExternalIn: result.i = kExternalModule, result.text = rhs[pos::ExternalIn::STRCONST].text; break;
    case External:
    case Stdcall: {
      const SemValue& binding = rhs[samePlace<pos::External::ExternalSpec, pos::Stdcall::ExternalSpec>()];
      std::string name, module;
      if (binding.i == kExternalName) name = binding.text;
      if (binding.i == kExternalModule) module = binding.text;
      if (binding.i == (kExternalName | kExternalModule)) {
        size_t z = binding.text.find('\0');
        name = binding.text.substr(0, z), module = binding.text.substr(z + 1);
      }
      externalBinding(binding.i & kExternalName ? &name : nullptr, binding.i & kExternalModule ? &module : nullptr,
                      action == Stdcall);
      break;
    }
    case ProcEnd:
      // A header left without a body or binding still has its parameter scope open, and that scope
      // is closed here.
      if (scopes_->InProc && !decl_.inMain && decl_.proc == nullptr) {
        scopes_->Locals.Clear();
        scopes_->InProc = false;
      }
      decl_.header = nullptr;
      break;
    default: unhandledAction(action);
  }
}

void TKXCompiler::typeSpec(A::Action action, SemValue* rhs, int count, SemValue& result) {
  using enum A::Action;
  (void)count;
  switch (action) {
    case NamedType: {
      SemValue& identifier = rhs[pos::NamedType::Identifier];
      TKXIdentifier* id = scopes_->Lookup(identifier.text, true);
      if (id->Kind != ikType && id->Kind != ikProcType) fail(formatMessage(msg::NotTypeName, {identifier.text}));
      id->Used = true;
      result.sem = skType;
      result.ident = id;
      // A procedural type used as a type becomes a pointer that carries the type's name.
      result.desc = id->Kind == ikProcType ? TypeDesc(btPointer, id->Desc.TypeName) : id->Desc;
      result.desc.Access = acStack;
      // The constant value is cleared, so a type spec never carries one.
      result.desc.Value = TValue{};
      break;
    }
    case RangeBounds: {
      const SemValue& low = rhs[pos::RangeBounds::low];
      const SemValue& high = rhs[pos::RangeBounds::high];
      if (low.sem != skValue || high.sem != skValue || low.desc.Access != acConstant ||
          high.desc.Access != acConstant || low.desc.BaseType != btInteger || high.desc.BaseType != btInteger)
        fail(msg::ArrayRangeInteger);
      if (high.desc.Value.Int < low.desc.Value.Int) fail(msg::BadArraySize);
      // A range travels as low in i and high in mark: 1..10 gives 1 and 10, and a count of 5
      // (RangeCount) gives 0 and 4.
      result.i = low.desc.Value.Int;
      result.mark = high.desc.Value.Int;
      break;
    }
    case RangeCount: {
      SemValue& expr = rhs[pos::RangeCount::Expression];
      if (expr.sem != skValue || expr.desc.Access != acConstant || expr.desc.BaseType != btInteger)
        fail(msg::ArrayRangeInteger);
      if (expr.desc.Value.Int < 1) fail(msg::BadArraySize);
      result.i = 0;
      result.mark = expr.desc.Value.Int - 1;
      break;
    }
    // The ranges of an array type travel in the text of the value, as the
    // bytes of TRanges in the order they are written.
    case RangeFirst: case RangeNext: {
      const SemValue& range = rhs[action == RangeFirst ? pos::RangeFirst::Range : pos::RangeNext::Range];
      const TRange r{range.i, range.mark};
      if (action == RangeNext) result.text = rhs[pos::RangeNext::RangeList].text;
      // Each range adds sizeof(TRange) bytes to the list's text, appended after those already
      // there.
      result.text.append(reinterpret_cast<const char*>(&r), sizeof r);
      break;
    }
    case ArrayType: {
      SemValue& typeValue = rhs[pos::ArrayType::TypeSpec];
      SemValue& rangeList = rhs[pos::ArrayType::RangeList];
      if (typeValue.sem != skType) break;
      // The text is read back as TRanges; AddArrayRanges returning false, or an empty list, counts
      // as a bad array size.
      std::vector<TRange> ranges(rangeList.text.size() / sizeof(TRange));
      std::memcpy(ranges.data(), rangeList.text.data(), ranges.size() * sizeof(TRange));
      TValueDesc d = typeValue.desc;
      if (ranges.empty() || !AddArrayRanges(d, ranges)) fail(msg::BadArraySize);
      result.sem = skType;
      result.desc = d;
      result.ident = typeValue.ident;
      break;
    }
    default: unhandledAction(action);
  }
}

}  // namespace kx
