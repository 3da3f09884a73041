// Designators and calls: names, record fields and class members, indexing,
// and calls of script procedures, externals and methods with their
// arguments, defaults and result slots.
#include "compiler/compiler.h"
#include "compiler/external_shape.h"
#include "compiler/messages.h"
#include "vm/errors.h"
#include "vm/machine.h"

namespace kx {

namespace A = grammar;
namespace pos = grammar::pos;
using enum A::Action;

namespace {
// Values below an action's own, from the rule that encloses its symbol.
constexpr int kIndexedDesignator = -2;  // ExpressionList's actions: the designator before its `[`
// CallOpen reads the callee designator here; a value of procedural type becomes a variable call
// before any argument is parsed.
constexpr int kCallee = -1;             // CallOpen: the designator before CallArgs
// The argument actions compare this slot's token with LBRACKET to tell the elements of an array
// value from the arguments of a call.
constexpr int kListOpener = -1;         // ArgumentList's actions: the `[` of an array value, or CallOpen
// Strings and arrays from any callee, and records or unions from externals, come back through a
// temporary whose address finishCall pushes after the arguments; other non-void script results get
// an ALLOC'd cell instead (beginCall).
bool returnsThroughSlot(const TKXIdentifier& f) {
  const TValueDesc& r = f.Desc;
  if (r.BaseType == btString || r.IsArray()) return true;
  return (f.Kind == ikExternal || f.Kind == ikExternalMethod) && r.IsRecordLike();
}
// Externals and external methods are called through FUNC/PROC-style ops with fixups, and only they
// can be stdcall.
bool isExternalKind(uint8_t kind) { return kind == ikExternal || kind == ikExternalMethod; }
}  // namespace

// Under option Warnings: reading, indexing or stepping a local that has not
// been assigned yet.  Records and unions are left alone; one warning per
// variable.
void TKXCompiler::noteUse(const SemValue& v) {
  // Only locals not yet marked Assigned are checked; other identifiers, or a value with no
  // identifier, return at once.
  TKXIdentifier* id = v.ident;
  if (!id || (id->Kind != ikLocalVar && id->Kind != ikLocalString) || id->Assigned) return;
  // A constant value reached through the identifier is not a read of the local.
  if (v.sem == skValue && v.desc.Access == acConstant) return;
  // Object locals get the not-created warning and record-like ones get none.
  if (id->Desc.BaseType == btObject) warn(formatMessage(msg::MaybeNotCreated, {id->Name}));
  else if (!id->Desc.IsRecordLike()) warn(formatMessage(msg::MaybeUndefined, {id->Name}));
  // Marking the local assigned limits the warning to one per variable, even for a record that got
  // none.
  id->Assigned = true;
}

// Resolves a bare name: variables push their address, constants become constant values, callables
// start a pending call, and a scalar class name becomes a typed nil.
void TKXCompiler::nameRef(SemValue& name, SemValue& result) {
  TKXIdentifier* id = scopes_->Lookup(name.text, true);
  // Used is set for every resolved name, before the kind is checked.
  id->Used = true;
  result.ident = id;
  result.line = name.line, result.column = name.column;
  if (IsVariableKind(id->Kind)) {
    emitVariableAddress(*id);
    result.sem = skValue;
    result.desc = id->Desc;
    // A read-only variable stays read-only; every other variable becomes writable, whatever Access
    // its declaration holds.
    result.desc.Access = id->Desc.Access == acReadOnly ? acReadOnly : acVariable;
    return;
  }
  switch (id->Kind) {
    case ikConstant:
      result.sem = skValue;
      result.desc = id->Desc;
      result.desc.Access = acConstant;
      return;
    case ikProcedure: case ikExternal: case ikExternalMethod: case ikForward:
      // No arguments are handled here: the value stays skCall until finishCall, so an argument
      // list or member access can still follow.
      beginCall(*id, result, false);
      return;
    case ikModule: fail(formatMessage(msg::ModuleInExpression, {name.text}));
    case ikLabel: fail(formatMessage(msg::LabelInExpression, {name.text}));
    case ikType:
      // Only a scalar class type is accepted: it yields a nil constant carrying that class name.
      if (id->Desc.BaseType == btObject && id->Desc.IsScalar()) {
        result.sem = skValue;
        result.desc = NilConst(btObject, id->Desc.TypeName);
        return;
      }
      fail(formatMessage(msg::TypeInExpression, {name.text}));
    default: fail(formatMessage(msg::TypeInExpression, {name.text}));
  }
}

// Pushes a CallState for the callee, saving the expected-type hint so argument lists can change
// it, and reserving result room before any argument so the result lies below them.
void TKXCompiler::beginCall(TKXIdentifier& callee, SemValue& result, bool method) {
  CallState call;
  call.callee = &callee;
  call.method = method;
  call.savedExpected = call_.expected;
  // A cell-sized result of a script procedure gets an ALLOC of its aligned size; allocAt keeps
  // that instruction's position.
  if ((callee.Kind == ikProcedure || callee.Kind == ikForward) && callee.Desc.BaseType != btVoid &&
      !returnsThroughSlot(callee)) {
    call.resultSize = int32_t(AlignedSize(scopes_->SizeOf(callee.Desc)));
    call.allocAt = Emit(Op::ALLOC, call.resultSize);
  }
  if (isExternalKind(callee.Kind) && callee.StdCall) {
    // The arguments are rotated into place (APOPSTK) as they come; the
    // rotation needs no room, so the ALLOC keeps its operand 0.
    call.stdcall = true;
    // The zero ALLOC is emitted when an APOPSTK can follow: from the second argument on, or for a
    // slot address pushed after the arguments.
    if (callee.ParamTypes.size() > 1 || (callee.Desc.BaseType != btVoid && returnsThroughSlot(callee)))
      Emit(Op::ALLOC, 0);
  }
  // For a method this replaces allocAt; finishCall compares it with Here() to drop the SAVE when
  // no code followed it.
  if (method) call.allocAt = Here();  // where the parked object's SAVE ends
  call_.stack.push_back(call);
  // Callers see skCall until finishCall replaces it with the result.
  result.sem = skCall;
  result.ident = &callee;
}

// The procedural type of a value, or nullptr.
TKXIdentifier* TKXCompiler::procTypeOf(const TValueDesc& d) {
  // Only a scalar pointer whose type name resolves to a procedural type counts; arrays of such
  // pointers do not.
  if (d.BaseType != btPointer || !d.TypeName || d.IsArray()) return nullptr;
  TKXIdentifier* t = scopes_->Lookup(TextOf(d.TypeName));
  return t && t->Kind == ikProcType ? t : nullptr;
}

// A call through a procedural variable: its value is parked while the
// arguments are pushed.
void TKXCompiler::beginVariableCall(SemValue& callee) {
  TKXIdentifier* type = procTypeOf(callee.desc);
  if (!type) fail(formatMessage(msg::NotProcedure, {callee.ident ? callee.ident->Name : std::string()}));
  // The procedural value is loaded and parked with SAVE before result room and arguments;
  // finishCall brings it back, or drops the SAVE, right before CALLADR.
  loadAt(callee.desc, kNoConversion, kAtEnd);
  Emit(Op::SAVE);
  CallState call;
  call.callee = type;
  // variable is non-null for every call started here, falling back to the type when the callee has
  // no identifier; finishCall tests it to choose CALLADR.
  call.variable = callee.ident ? callee.ident : type;
  call.savedExpected = call_.expected;
  call.saveEnd = Here();
  if (type->Desc.BaseType != btVoid && !returnsThroughSlot(*type)) {
    call.resultSize = int32_t(AlignedSize(scopes_->SizeOf(type->Desc)));
    call.allocAt = Emit(Op::ALLOC, call.resultSize);
  }
  call_.stack.push_back(call);
  callee.sem = skCall;
  // From now on the procedural type's ParamTypes and Desc check the arguments and the result.
  callee.ident = type;
}

// Sets call_.expected to the next parameter's base type before that argument is parsed, so an
// array value inside it takes that type; past the last parameter the hint is left unchanged.
void TKXCompiler::argumentStart() {
  if (call_.stack.empty()) return;
  CallState& c = call_.stack.back();
  const auto& params = c.callee->ParamTypes;
  if (size_t(c.args) < params.size() || (c.lateBound && !params.empty())) {
    const TValueDesc& p = params[c.lateBound ? 0 : c.args];
    // A TArray parameter stores 0 instead of btRecord, so arrayElement does not turn the elements
    // of an array value into Variants.
    call_.expected = p.BaseType == btRecord && SameText(p.TypeName, scopes_->Intern("TArray")) ? 0 : p.BaseType;
  }
}

// c.args is counted before the checks, so finishCall starts defaults right after the last written
// argument.
void TKXCompiler::argument(SemValue& arg) {
  if (call_.stack.empty()) fail(msg::ExpressionError);
  CallState& c = call_.stack.back();
  TKXIdentifier& f = *c.callee;
  const int index = c.args++;
  // Late-bound members take any number of arguments, each checked against
  // the first parameter (a Variant).
  const size_t param = c.lateBound ? 0 : size_t(index);
  // Too many arguments fail here; too few fail in finishCall when a missing one has no default.
  if (param >= f.ParamTypes.size()) fail(formatMessage(msg::ArgumentCount, {f.Name}));
  if (arg.sem != skValue) fail(msg::ExpressionError);
  const TValueDesc p = f.ParamTypes[param];
  passArgument(arg, p, index);
  if (c.stdcall) stdcallArgument(p);
}

// A stdcall argument just pushed moves below the earlier ones.
void TKXCompiler::stdcallArgument(const TValueDesc& p) {
  CallState& c = call_.stack.back();
  const int32_t size = ArgumentBytes(p, *scopes_);
  // The first argument stays put; each later one of size bytes moves below the argBytes already
  // pushed, e.g. two 4-byte arguments give APOPSTK 4,4 and argBytes 8, leaving the first written
  // argument on top.
  if (c.argBytes > 0) Emit(Op::APOPSTK, size, c.argBytes);
  c.argBytes += size;
}

// Picks the passing form from the parameter: open arrays by address and high index, TArray and
// TSafePointer as descriptors built on the stack, var and const-by-address by address, everything
// else as a converted value.
void TKXCompiler::passArgument(SemValue& arg, const TValueDesc& p, int index) {
  TKXIdentifier& f = *call_.stack.back().callee;
  TValueDesc& a = arg.desc;
  auto wrongType = [&]() { fail(formatMessage(msg::ExpectedArgumentType, {TypeText(p), f.Name})); };
  // A pending s[i] from finishIndex is read now, leaving a Char on the stack.
  if (arg.i == kStringCharAccess) {
    Emit(Op::SGETCH);
    a.Access = acStack;
    arg.i = 0;
  }
  if (p.OpenArray) {
    // An empty constant array passes as address 0 with high index -1.
    const bool emptyArray = a.Access == acConstant && a.IsArray() && a.ElementCount() == 0;
    if (emptyArray) {
      Emit(Op::PUSHC, 0);
      Emit(Op::PUSHC, -1);
      return;
    }
    // Element base types must match; from btRecord up, Variant excepted, the type names must match
    // too.
    if (!a.IsArray() || a.BaseType != p.BaseType ||
        (a.BaseType >= btRecord && a.BaseType != btVariant && !SameText(a.TypeName, p.TypeName)))
      wrongType();
    // An array value on the stack is spilled to a temporary so that an address is passed, as for a
    // variable.
    if (a.Access == acStack) spillToTemp(a);
    if (a.Access != acVariable && a.Access != acReadOnly) wrongType();
    // A fixed array adds its highest zero-based index, e.g. 10 elements push 9; nothing is added
    // for an open array argument.
    if (!a.OpenArray) Emit(Op::PUSHC, int32_t(a.ElementCount() - 1));
    return;
  }
  const bool isTArray = p.BaseType == btRecord && sameName(TextOf(p.TypeName), "TArray");
  const bool isSafePointer = p.BaseType == btRecord && sameName(TextOf(p.TypeName), "TSafePointer");
  // A TArray record is already a descriptor: it passes as any record does.
  const bool isDescriptor = a.IsScalar() && a.BaseType == btRecord && SameText(a.TypeName, p.TypeName);
  // A TArray value parameter takes four cells built from an array argument: address, element
  // count, packed dimensions and element base type; a TArray record argument passes like any
  // record.
  if (isTArray && p.Access != pmVar && !isDescriptor) {
    const bool complexElements = a.BaseType == btRecord && sameName(TextOf(a.TypeName), "TComplex");
    const bool emptyArray = a.Access == acConstant && a.IsArray() && a.ElementCount() == 0;
    if (emptyArray) {
      for (int k = 0; k < 4; ++k) Emit(Op::PUSHC, 0);
      return;
    }
    // Arguments may have at most two dimensions, with base types up to btWord, pointers, objects,
    // enums or TComplex records.
    if (!a.IsArray() || a.DimCount > 2 || (a.BaseType > btWord && a.BaseType != btPointer && a.BaseType != btObject &&
                                            a.BaseType != btEnum && !complexElements))
      wrongType();
    if (a.Access == acStack) spillToTemp(a);
    // ADDC 1 turns an open argument's high index into its count, and its dimensions are passed as
    // 0.
    if (a.OpenArray) {
      Emit(Op::ADDC, 1);
      Emit(Op::PUSHC, 0);
    } else {
      Emit(Op::PUSHC, int32_t(a.ElementCount()));
      int32_t dims = 0;
      // Real and TComplex arrays whose lengths fit 65535 get Length(2)*65536 + Length(1), e.g.
      // Length(1)=4 and Length(2)=3 give 196612; other arrays pass 0.
      if ((a.BaseType == btReal || complexElements) && a.Length(1) <= 65535 && (a.DimCount < 2 || a.Length(2) <= 65535))
        dims = int32_t((a.DimCount == 2 ? a.Length(2) : 0) * 65536 + a.Length(1));
      Emit(Op::PUSHC, dims);
    }
    Emit(Op::PUSHC, a.BaseType);
    return;
  }
  // A TSafePointer value parameter takes the address followed by a byte size, unless the argument
  // already is a TSafePointer record.
  if (isSafePointer && p.Access != pmVar && !(a.BaseType == btRecord && SameText(a.TypeName, p.TypeName))) {
    // Only an array value on the stack is spilled; any other stack value is rejected just below.
    if (a.Access == acStack && a.IsArray()) spillToTemp(a);
    if (a.Access != acVariable && a.Access != acReadOnly) wrongType();
    if (a.OpenArray) {
      Emit(Op::ADDC, 1);
      // The size is (high index + 1) times element size, e.g. high index 9 with 8-byte elements
      // gives 80.
      Emit(Op::PUSHC, scopes_->ElementSize(a));
      Emit(Op::MUL);
    } else if (a.BaseType == btString && a.IsScalar()) {
      Emit(Op::SPUSH);
      Emit(Op::DUPTOP);
      Emit(Op::SLENGTH);
    } else {
      Emit(Op::PUSHC, int32_t(scopes_->SizeOf(a)));
    }
    return;
  }
  // A var argument must be a writable variable of identical type; passing it counts as assigning
  // it, so noteUse will not warn about it later.
  if (p.Access == pmVar) {
    if (a.Access != acVariable && a.Access != acReadOnly)
      fail(formatMessage(msg::ExpectedVariableArgument, {std::to_string(index + 1), f.Name}));
    // A read-only variable passes the first check only so that it gets the more specific
    // constant-as-var error.
    if (a.Access == acReadOnly) fail(msg::ConstantAsVar);
    if (!Identical(p, a)) wrongType();
    if (arg.ident && IsVariableKind(arg.ident->Kind)) arg.ident->Assigned = true;
    return;
  }
  // A variable passes the address it already pushed; any other value is popped into a new
  // temporary whose address is passed.
  if (PassedByAddress(p)) {  // const records and arrays
    // A scalar argument that is not record-like is wrapped into a Variant first when the parameter
    // is a Variant.
    if (isVariant(p) && a.IsScalar() && !a.IsRecordLike()) toVariant(a);
    if (!scopes_->Assignable(p, a)) wrongType();
    if (a.Access == acVariable || a.Access == acReadOnly) return;
    int32_t size = int32_t(AlignedSize(scopes_->SizeOf(a)));
    TValueDesc t = a;
    int32_t temp = AllocVar(t);
    EmitAddress(temp, a.BaseType);
    Emit(a.BaseType == btString ? Op::ASPOPR : Op::APOPR, size);
    EmitAddress(temp, a.BaseType);
    return;
  }
  if (isVariant(p) && a.IsScalar() && !a.IsRecordLike()) {
    toVariant(a);
    return;
  }
  if (!scopes_->Assignable(p, a)) wrongType();
  // Every other parameter takes the value itself, converted to the parameter's base type.
  loadAt(a, p.BaseType, kAtEnd);
}

// One element of an array value: the first loaded converted to the expected
// type (a Variant where a record is expected), the others converted to the
// first one's type and checked against it.
void TKXCompiler::arrayElement(SemValue& arg) {
  if (call_.arrays.empty()) fail(msg::ExpressionError);
  ArrayState& a = call_.arrays.back();
  SemValue v;
  // designatorValue first completes a pending call or s[i] read.
  designatorValue(arg, v);
  if (v.sem != skValue) fail(msg::ExpressionError);
  TValueDesc d = v.desc;
  // Later elements take the first one's type, so that every element has
  // the same size (an Integer among Reals, a Char among strings).
  const uint8_t target = a.count == 0 ? call_.expected : a.first.BaseType;
  if (target == btRecord && d.IsScalar() && !d.IsRecordLike()) toVariant(d);
  else loadAt(d, d.IsScalar() ? target : kNoConversion, kAtEnd);
  d.Access = acStack;
  // The first element is recorded with Access acStack; later ones must be assignable to it and
  // have as many dimensions.
  if (a.count == 0) a.first = d;
  else if (!scopes_->Assignable(a.first, d) || d.DimCount != a.first.DimCount)
    fail(formatMessage(msg::ExpectedValueOfType, {TypeText(a.first)}));
  ++a.count;
}

// The elements of an array value lie one to a cell (or to a run of cells),
// the last on top; elements narrower than their cells (Char, Byte, Word,
// records of odd size) are stored one by one into a temporary, which is
// then pushed whole: the value takes the layout of an array variable.
void TKXCompiler::packArrayValue(const TValueDesc& array, int32_t count, int64_t element) {
  // Elements are popped top first, so the loop runs from the last down: element k is stored at
  // offset element*k, e.g. three Chars of size 1 at offsets 2, 1 and 0.
  const int32_t temp = AllocVar(array);
  for (int32_t k = count - 1; k >= 0; --k) {
    EmitAddress(temp, array.BaseType);
    if (k > 0) Emit(Op::ADDC, int32_t(element * k));
    Emit(Op::APOPR, int32_t(element));
  }
  EmitAddress(temp, array.BaseType);
  // The filled temporary is then pushed back as one aligned block.
  Emit(Op::APUSH, int32_t(AlignedSize(element * count)));
}

// Pops an array value into a new temporary and pushes its address.
void TKXCompiler::spillToTemp(TValueDesc& a) {
  // The value is popped into a fresh temporary and its address pushed; Access becomes acVariable
  // so callers treat it like an array variable.
  const int32_t size = int32_t(AlignedSize(scopes_->SizeOf(a)));
  const int32_t temp = AllocVar(a);
  EmitAddress(temp, a.BaseType);
  Emit(a.BaseType == btString ? Op::ASPOPR : Op::APOPR, size);
  EmitAddress(temp, a.BaseType);
  a.Access = acVariable;
}

// Completes the innermost pending call: supplies defaults, pops its CallState, pushes the slot
// address, brings back a parked object or procedural value, emits the call and describes its
// result.
void TKXCompiler::finishCall(SemValue& callee, bool asStatement, SemValue& result) {
  // A value that is not a pending call passes through unchanged, except as a statement, where it
  // fails.
  if (callee.sem != skCall || call_.stack.empty()) {
    if (asStatement) fail(formatMessage(msg::NotProcedure, {callee.ident ? callee.ident->Name : callee.text}));
    result.take(callee);
    return;
  }
  TKXIdentifier& f = *call_.stack.back().callee;
  if (call_.stack.back().lateBound) {
    finishLateBound();
  } else {
    // Defaults of the missing trailing arguments (a stdcall external rotates
    // each into place like a written argument).
    const size_t n = f.ParamTypes.size();
    // Defaults fill each parameter after the last written one; the first without a default fails
    // the argument count.
    for (size_t i = size_t(call_.stack.back().args); i < n; ++i) {
      const TValueDesc* def = f.DefaultOf(i);
      if (!def) fail(formatMessage(msg::ArgumentCount, {f.Name}));
      const TValueDesc& p = f.ParamTypes[i];
      TValueDesc d = *def;
      d.Access = acConstant;
      // An array default passes as an empty array: address 0 and high index -1 for an open
      // parameter, or four zero cells like an empty TArray descriptor.
      if (d.IsArray()) {
        Emit(Op::PUSHC, 0);
        if (p.OpenArray) Emit(Op::PUSHC, -1);
        else Emit(Op::PUSHC, 0), Emit(Op::PUSHC, 0), Emit(Op::PUSHC, 0);
      } else {
        loadAt(d, p.BaseType, kAtEnd);
      }
      if (call_.stack.back().stdcall) stdcallArgument(p);
    }
  }
  // The state is copied before pop_back because the code below still needs it.
  CallState c = call_.stack.back();
  call_.stack.pop_back();
  // Restoring expected lets an enclosing argument list continue with its own parameter hint.
  call_.expected = c.savedExpected;
  // Result slot.
  int32_t slot = -1;
  TValueDesc r = f.Desc;
  // The slot is a fresh temporary whose address goes above the arguments; for stdcall it is
  // rotated, as 4 bytes, below them too.
  if (r.BaseType != btVoid && returnsThroughSlot(f)) {
    slot = AllocVar(r);
    EmitAddress(slot, r.BaseType);
    if (c.stdcall && c.argBytes > 0) Emit(Op::APOPSTK, 4, c.argBytes);
  }
  if (c.method) {
    // When nothing was emitted since the SAVE that parked the object, the SAVE is removed and the
    // object stays where it is; otherwise LOAD brings it back on top.
    if (Here() == c.allocAt && c.allocAt > 0 && OpAt(c.allocAt - 1) == Op::SAVE) removeCode(c.allocAt - 1, 1);
    else Emit(Op::LOAD);
  }
  const bool isExternal = f.Kind == ikExternal || f.Kind == ikExternalMethod;
  if (c.variable) {
    // Nothing pushed since the SAVE: the value stays on the stack instead.
    if (Here() == c.saveEnd && c.saveEnd > 0 && OpAt(c.saveEnd - 1) == Op::SAVE) removeCode(c.saveEnd - 1, 1);
    else Emit(Op::LOAD);
    Emit(Op::CALLADR);
  } else if (isExternal) {
    Op op = Op::FUNC;
    // PROC serves statements, slot results and void; FFUNC is used for Real, BFUNC for Boolean and
    // FUNC otherwise, each with operand 0 left to the fixup.
    if (asStatement || slot >= 0 || r.BaseType == btVoid) op = Op::PROC;
    else if (r.BaseType == btReal) op = Op::FFUNC;
    else if (r.BaseType == btBoolean) op = Op::BFUNC;
    AddFixup(f, Emit(op, 0));
  } else {
    int32_t at = Emit(Op::CALL, f.Address);
    // A script call needs a fixup while the address is still 0 or the callee is only forward
    // declared.
    if (f.Address == 0 || f.Kind == ikForward) AddFixup(f, at);
  }
  Label();
  result.sem = skValue;
  result.ident = nullptr;
  result.desc = r;
  result.desc.Access = acStack;
  if (r.BaseType == btVoid) {
    result.sem = skNone;
    return;
  }
  if (asStatement) {
    // A statement discards the ALLOC'd result room; externals already used PROC, and a slot result
    // needs no FREE.
    if (c.resultSize > 0) Emit(Op::FREE, c.resultSize);
    result.sem = skNone;
    return;
  }
  // A slot result is read through its temporary: a scalar string is pushed with SPUSH, other slot
  // results stay an address marked read-only, so they can be indexed but not assigned.
  if (slot >= 0) {
    EmitAddress(slot, r.BaseType);
    if (r.BaseType == btString && r.IsScalar()) Emit(Op::SPUSH);
    else result.desc.Access = acReadOnly;
  }
}

// A pending call on the left is completed first; then a record field is reached by offset, a known
// member starts a method call, and an unknown member may be late bound through __Exec.
void TKXCompiler::member(SemValue& object, SemValue& name, SemValue& result) {
  if (object.sem == skCall) {
    SemValue value;
    finishCall(object, false, value);
    object.take(value);
  }
  if (object.sem != skValue || object.desc.IsArray() ||
      (object.desc.BaseType != btObject && !object.desc.IsRecordLike()))
    fail(formatMessage(msg::NoObjectForField, {name.text}));
  TValueDesc& d = object.desc;
  const Lexer& lexer = *scan_.lexer;
  // Under kOptCaptureMemberType, a member at or after the capture position reports '#' and the
  // type name through hard().
  if (opt(kOptCaptureMemberType) &&
      (lexer.tokenLine() > captureLine_ || (lexer.tokenLine() == captureLine_ && lexer.tokenColumn() >= captureColumn_)))
    hard(std::string("#") + std::string(TextOf(d.TypeName)));
  if (d.IsRecordLike()) {
    const TKXIdentifier* type = scopes_->FindType(d.TypeName);
    TKXScopes::TFieldRef field;
    const bool variable = d.Access == acVariable || d.Access == acReadOnly;
    if (!type || !scopes_->FindField(*type, name.text, field)) {
      // A Variant holding an automation object: its payload is the object.
      TKXIdentifier* exec = isVariant(d) && variable ? scopes_->FindMember("COleObject", "__Exec") : nullptr;
      if (!exec) fail(formatMessage(msg::UndefinedField, {name.text, std::string(TextOf(d.TypeName))}));
      Emit(Op::ADDC, 4);
      Emit(Op::PUSH);
      lateBoundMember(*exec, name.text, result);
      return;
    }
    // Fields are reached by address, so the record must be a variable.
    if (!variable) fail(formatMessage(msg::NoObjectForField, {name.text}));
    // The result keeps the record's Access and identifier, so writability and noteUse apply to the
    // whole record.
    if (field.Offset) Emit(Op::ADDC, int32_t(field.Offset));
    result.sem = skValue;
    result.desc = *field.Type;
    result.desc.Access = d.Access;
    result.ident = object.ident;
    return;
  }
  std::string cls(TextOf(d.TypeName));
  noteUse(object);
  TKXIdentifier* m = scopes_->FindMember(cls, name.text);
  if (!m) {
    // Members that the declarations do not name are late bound on
    // automation objects.
    TKXIdentifier* exec = nullptr;
    if (scopes_->DerivesFrom(cls, "COleObject") || scopes_->DerivesFrom(cls, "COleControl"))
      exec = scopes_->FindMember(cls, "__Exec");
    if (!exec) fail(formatMessage(msg::UndefinedMember, {name.text, cls}));
    loadAt(d, kNoConversion, kAtEnd);
    lateBoundMember(*exec, name.text, result);
    return;
  }
  m->Used = true;
  // Free on an object variable under kOptAutoInit emits PSHCLR in place of the plain load.
  if (opt(kOptAutoInit) && sameName(name.text, "Free") && d.Access == acVariable) {
    Emit(Op::PSHCLR);
  } else {
    loadAt(d, kNoConversion, kAtEnd);
  }
  // The object is parked with SAVE while the arguments are pushed; finishCall brings it back.
  Emit(Op::SAVE);
  beginCall(*m, result, true);
}

// obj.Name(...) on an automation object, the object's reference on the
// stack: parked with SAVE, the member name pushed as the first argument of
// __Exec; the written arguments follow as Variants (finishLateBound).
void TKXCompiler::lateBoundMember(TKXIdentifier& exec, const std::string& name, SemValue& result) {
  // __Exec's first parameter must be a Variant, as every late-bound argument is checked against
  // it.
  if (exec.ParamTypes.empty() || !isVariant(exec.ParamTypes[0])) fail(formatMessage(msg::UndefinedMember, {name, exec.Owner}));
  exec.Used = true;
  Emit(Op::SAVE);
  // The member name is pushed as a string constant above the parked object.
  EmitText(Here(), Op::SPUSHC, AllocTemp(btString), name);
  beginCall(exec, result, true);
  CallState& c = call_.stack.back();
  c.lateBound = true;
  c.allocAt = -1;  // the object is always loaded again: the name lies above it
}

// The n Variant arguments of a late-bound call go into a block of the
// caller's locals (the last argument first, the order automation expects),
// followed by the highest index and the put flag.
void TKXCompiler::finishLateBound() {
  CallState& c = call_.stack.back();
  const int32_t n = c.args;
  // With no arguments, address 0 and high index -1 are pushed, as for an empty open array.
  if (n == 0) {
    Emit(Op::PUSHC, 0);
    Emit(Op::PUSHC, -1);
  } else {
    // The block is array[1..n] of the first parameter's type: one APOPR of kVariantSize*n bytes
    // fills it from the stack, then its address and n-1 follow.
    TValueDesc block = c.callee->ParamTypes[0];
    const TRange range{1, n};
    block.Access = acVariable;
    if (!AddArrayRanges(block, std::span<const TRange>(&range, 1))) fail(msg::BadArraySize);
    const int32_t at = AllocVar(block);
    EmitAddress(at, btRecord);
    Emit(Op::APOPR, kVariantSize * n);
    EmitAddress(at, btRecord);
    Emit(Op::PUSHC, n - 1);
  }
  // The put flag is -1 when set, else 0.
  Emit(Op::PUSHC, c.put ? -1 : 0);
}

void TKXCompiler::indexFirst(SemValue& base, SemValue& idx, SemValue& result) {
  (void)result;
  // A method call's name cannot be indexed directly.
  if (base.sem == skCall && !call_.stack.empty() && call_.stack.back().method) fail(msg::MembersNotHere);
  // Only addressable values can be indexed, since indexing offsets the address on the stack.
  if (base.sem != skValue || (base.desc.Access != acVariable && base.desc.Access != acReadOnly))
    fail(msg::IndexingOnlyVariables);
  noteUse(base);
  IndexState s;
  s.desc = base.desc;
  // A scalar string is indexed per character; any other scalar fails.
  s.string = base.desc.IsScalar() && base.desc.BaseType == btString;
  if (!s.string && base.desc.IsScalar()) fail(msg::IndexingNonArray);
  call_.indexing.push_back(s);
  index(base, idx);
}

void TKXCompiler::index(SemValue& base, SemValue& idx) {
  (void)base;
  if (call_.indexing.empty()) fail(msg::ExpressionError);
  IndexState& s = call_.indexing.back();
  if (idx.sem != skValue || idx.desc.IsArray() ||
      (idx.desc.BaseType != btInteger && idx.desc.BaseType != btByte && idx.desc.BaseType != btWord))
    fail(msg::ExpectedIntegerValue);
  if (s.string) {
    // A string takes a single index, left on the stack for SGETCH.
    if (s.count++ > 0) fail(msg::TooManyIndexes);
    loadAt(idx.desc, kNoConversion, kAtEnd);
    return;
  }
  TValueDesc& d = s.desc;
  if (s.count >= d.DimCount) fail(msg::TooManyIndexes);
  // Indexes run from the highest dimension down: the first index of a 2-D array selects dimension
  // 2.
  const int dim = d.DimCount - s.count;  // 1-based dimension this index selects
  ++s.count;
  int64_t stride = scopes_->ElementSize(d);
  // stride is the element size times the lengths of all lower dimensions, e.g. 8-byte elements
  // with Length(1)=10 give stride 80 for dimension 2.
  for (int k = 1; k < dim; ++k) stride *= d.Length(k);
  if (d.OpenArray) {
    loadAt(idx.desc, kNoConversion, kAtEnd);
    // An open array's index is checked and scaled at run time by DYNARR.
    Emit(Op::DYNARR, int32_t(stride));
    return;
  }
  if (idx.desc.Access == acConstant) {
    int32_t i = idx.desc.Value.Int;
    // A constant index is range-checked now and folded: Low 1, index 3 and stride 8 give ADDC 16;
    // an offset of 0 emits nothing.
    if (i < d.Low[dim - 1] || i > d.High[dim - 1]) fail(msg::OutOfArrayRange);
    int64_t offset = stride * (int64_t(i) - d.Low[dim - 1]);
    if (offset) Emit(Op::ADDC, int32_t(offset));
    return;
  }
  loadAt(idx.desc, kNoConversion, kAtEnd);
  // Other indexes go through ARRAY with the bounds and the stride.
  Emit(Op::ARRAY, d.Low[dim - 1], d.High[dim - 1], int32_t(stride));
}

void TKXCompiler::finishIndex(SemValue& v) {
  if (call_.indexing.empty()) fail(msg::ExpressionError);
  IndexState s = call_.indexing.back();
  call_.indexing.pop_back();
  v.sem = skValue;
  // s[i] becomes a Char with the string's Access, marked kStringCharAccess so that a later read
  // emits SGETCH.
  if (s.string) {
    v.desc = TypeDesc(btChar);
    v.desc.Access = s.desc.Access;
    v.i = kStringCharAccess;
    return;
  }
  TValueDesc d = s.desc;
  // The indexed dimensions are the highest ones.
  const int left = d.DimCount - s.count;
  TValueDesc out = d;
  out.DimCount = uint8_t(left);
  for (int k = left; k < kMaxDimensions; ++k) out.Low[k] = out.High[k] = 0;
  if (left == 0) out.OpenArray = false;
  scopes_->NamePart(out);
  v.desc = out;
  v.i = 0;
}

// A designator used as a value: pending calls are made, s[i] reads its character.
void TKXCompiler::designatorValue(SemValue& v, SemValue& result) {
  if (v.sem == skCall) {
    finishCall(v, false, result);
    // The result must be a value, so a void call fails here.
    if (result.sem != skValue) fail(msg::ExpressionError);
    return;
  }
  result.take(v);
  if (result.sem == skValue && result.i == kStringCharAccess) {
    Emit(Op::SGETCH);
    result.desc.Access = acStack;
    result.i = 0;
  }
  if (result.sem == skValue) noteUse(result);
}

// Dispatches the grammar actions of designators, calls and array values to the methods above;
// negative indexes into rhs reach values of the enclosing rule.
void TKXCompiler::designator(A::Action action, SemValue* rhs, int count, SemValue& result) {
  switch (action) {
    case NameRef: nameRef(rhs[pos::NameRef::Identifier], result); break;
    case NameDesignator: case MemberDesignator:
      result.take(rhs[samePlace<pos::NameDesignator::designator, pos::MemberDesignator::designator>()]);
      break;
    case CallNameDesignator: case CallMemberDesignator:
      result.take(rhs[samePlace<pos::CallNameDesignator::designator, pos::CallMemberDesignator::designator>()]);
      break;
    case Member: member(rhs[pos::Member::Designator], rhs[pos::Member::Identifier], result); break;
    case IndexFirst: indexFirst(rhs[kIndexedDesignator], rhs[pos::IndexFirst::Expression], result); break;
    case IndexNext: index(rhs[kIndexedDesignator], rhs[pos::IndexNext::Expression]); break;
    case Indexed: result.take(rhs[pos::Indexed::NameRef]); finishIndex(result); break;
    case IndexList: result.clear(); result.i = kIndexListMark; break;
    case MemberIndexed: result.take(rhs[pos::MemberIndexed::MemberRef]); finishIndex(result); break;
    case MemberVariable: case NameVariable:
      result.take(rhs[samePlace<pos::MemberVariable::designator, pos::NameVariable::designator>()]);
      break;
    case NoCallArgs: case EmptyCallArgs: case CallArgs: result.clear(); break;
    case CallOpen: {
      result.clear();
      SemValue& callee = rhs[kCallee];
      // Only a value of procedural type starts a call here; named procedures already did so in
      // nameRef.
      if (callee.sem == skValue && procTypeOf(callee.desc)) beginVariableCall(callee);
      break;
    }
    case ArgumentStart:
      // For a call, the parameter hint is set; inside brackets, the first element (count 0) opens
      // a new ArrayState.
      if (rhs[kListOpener].token != grammar::tok::LBRACKET) argumentStart();
      else if (count == 0) call_.arrays.push_back({});
      break;
    case ArgumentFirst: case ArgumentNext: {
      SemValue& arg = rhs[action == ArgumentFirst ? pos::ArgumentFirst::Argument : pos::ArgumentNext::Argument];
      if (rhs[kListOpener].token == grammar::tok::LBRACKET) {
        arrayElement(arg);
        break;
      }
      argument(arg);
      break;
    }
    case EmptyArrayValue: {
      result.sem = skValue;
      // Empty brackets become a constant 1-D array with bounds 0..-1 of the expected type, or
      // Integer when the hint is not a base type.
      TValueDesc d = TypeDesc(call_.expected <= kMaxBaseType ? call_.expected : uint8_t(btInteger));
      d.DimCount = 1;
      d.Low[0] = 0;
      d.High[0] = -1;
      d.Access = acConstant;
      result.desc = d;
      break;
    }
    case ArrayValue: {
      if (call_.arrays.empty()) fail(msg::ExpressionError);
      ArrayState a = call_.arrays.back();
      call_.arrays.pop_back();
      TValueDesc d = a.first;
      // The value is array[1..count] of the first element's type.
      const TRange range{1, a.count};
      if (!AddArrayRanges(d, std::span<const TRange>(&range, 1))) fail(msg::BadArraySize);
      d.Access = acStack;
      const int64_t element = scopes_->SizeOf(a.first);
      // Elements of unaligned size are packed through a temporary; otherwise two or more elements
      // go through AXCHG with total and element size, e.g. three 8-byte elements give AXCHG 24, 8.
      if (element != AlignedSize(element)) packArrayValue(d, a.count, element);
      else if (a.count >= 2) Emit(Op::AXCHG, int32_t(element * a.count), int32_t(element));
      result.sem = skValue;
      result.desc = d;
      break;
    }
    case DotAs: case As: case DotIs: case Is: {
      SemValue& x =
          rhs[samePlace<pos::DotAs::Designator, pos::DotIs::Designator, pos::As::Designator, pos::Is::Designator>()];
      const int className = action == DotAs || action == DotIs
                                ? samePlace<pos::DotAs::className, pos::DotIs::className>()
                                : samePlace<pos::As::className, pos::Is::className>();
      const std::string& cls = rhs[className].text;
      SemValue v;
      designatorValue(x, v);
      if (v.sem != skValue || v.desc.BaseType != btObject || v.desc.IsArray())
        fail(formatMessage(msg::ExpectedValueOfType, {"object"}));
      TKXIdentifier* c = scopes_->Lookup(cls);
      if (!c || c->Kind != ikType || c->Desc.BaseType != btObject) fail(formatMessage(msg::NotClassName, {cls}));
      result.sem = skValue;
      // As retypes the object at compile time only: no code is emitted and the identifier is kept.
      if (action == As || action == DotAs) {
        result.desc = v.desc;
        result.desc.TypeName = c->Desc.TypeName;
        result.ident = v.ident;
        return;
      }
      // Is calls CObject.InheritsFrom: the object is parked, the class name pushed, the object
      // LOADed on top, and BFUNC gives the Boolean.
      TKXIdentifier* inherits = scopes_->FindMember("CObject", "InheritsFrom");
      if (!inherits) fail(formatMessage(msg::ConvertTypes, {"object", "Boolean"}));
      loadAt(v.desc, kNoConversion, kAtEnd);
      Emit(Op::SAVE);
      EmitText(Here(), Op::SPUSHC, AllocTemp(btString), c->Name);
      Emit(Op::LOAD);
      AddFixup(*inherits, Emit(Op::BFUNC, 0));
      result.desc = TypeDesc(btBoolean);
      return;
    }
    default: unhandledAction(action);
  }
}

}  // namespace kx
