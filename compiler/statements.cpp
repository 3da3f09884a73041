// Statements: assignment, calls, if, while, repeat, for, case, try, raise,
// goto and labels, break, continue, exit, halt, inc and dec.  Jumps whose
// target is not known yet are emitted with operand 0 and patched; break,
// continue and case branches use the fixup lists of the predeclared labels.
#include "compiler/compiler.h"
#include "compiler/messages.h"
#include "vm/errors.h"
#include "vm/machine.h"

namespace kx {

namespace A = grammar;
namespace pos = grammar::pos;
using enum A::Action;

namespace {
// Bytes a construct holds on the stack while its body runs.
constexpr int32_t kForCells = 12;      // the counter's address, the start and the end value
constexpr int32_t kCaseCells = 4;      // the selector
constexpr int32_t kFinallyCells = 4;   // how the finally part was entered
// True only for a single value whose base type is Integer, Char, Boolean, Byte, Word or an
// enumeration; an array of these fails IsScalar. Case selectors and case labels must pass it.
bool isOrdinal(const TValueDesc& d) {
  switch (d.BaseType) {
    case btInteger: case btChar: case btBoolean: case btByte: case btWord: case btEnum: return d.IsScalar();
    default: return false;
  }
}
}  // namespace

// Stores value into target by one of several paths, tried in order: a Char into one character of a
// string, a scalar into a variant, a variant into a scalar through VarCast, a block move for
// arrays and records, and otherwise a load converted to the target's base type followed by Store.
void TKXCompiler::assign(SemValue& target, SemValue& value) {
  // A read-only target passes this first check and is rejected just below with its own message; a
  // call in the target position gets a message distinct from other non-variables.
  if (target.sem != skValue || (target.desc.Access != acVariable && target.desc.Access != acReadOnly))
    fail(target.sem == skCall ? msg::AssignToProcedure : msg::AssignToNonVariable);
  if (target.desc.Access == acReadOnly) fail(msg::AssignToConstant);
  SemValue v;
  designatorValue(value, v);
  if (v.sem != skValue) fail(msg::ExpressionError);
  const TValueDesc& t = target.desc;
  TValueDesc& s = v.desc;
  auto mismatch = [&]() { fail(formatMessage(msg::AssignTypes, {TypeText(s), TypeText(t)})); };
  // The target is one character of a string (s[i] := c); only a single Char value is accepted, and
  // SPUTCH writes it.
  if (target.i == kStringCharAccess) {
    if (s.BaseType != btChar || s.IsArray()) mismatch();
    loadAt(s, kNoConversion, kAtEnd);
    Emit(Op::SPUTCH);
    return;
  }
  // The identifier counts as assigned only when the whole variable is written: an element or part
  // has a different type name or fewer dimensions than the declaration, so writing it leaves
  // Assigned unchanged.
  if (target.ident && IsVariableKind(target.ident->Kind) && SameText(target.desc.TypeName, target.ident->Desc.TypeName) &&
      target.desc.DimCount == target.ident->Desc.DimCount)
    target.ident->Assigned = true;
  // A scalar into a variant: toVariant converts the value, and APOP stores kVariantSize bytes into
  // the target.
  if (isVariant(t) && !s.IsRecordLike() && s.IsScalar()) {
    toVariant(s);
    Emit(Op::APOP, kVariantSize);
    return;
  }
  // A variant held in a variable, going into a scalar, is converted by a call to VarCast with the
  // target's base type pushed as an operand. The call goes through a fixup because VarCast's
  // address may not be known yet; without VarCast the assignment fails with a conversion message.
  if (isVariant(s) && (s.Access == acVariable || s.Access == acReadOnly) && !t.IsRecordLike() && t.IsScalar()) {
    TKXIdentifier* cast = findFunction("VarCast");
    if (!cast) fail(formatMessage(msg::ConvertTypes, {TypeText(s), TypeText(t)}));
    Emit(Op::XCHG);
    Emit(Op::PUSHC, t.BaseType);
    AddFixup(*cast, Emit(Op::PROC, 0));
    return;
  }
  if (!scopes_->Assignable(t, s)) mismatch();
  if (t.IsArray() || t.IsRecordLike()) {
    const bool strings = t.BaseType == btString;
    // A constant array source is sized by the target rather than by itself; string arrays are
    // rounded up by AlignedSize. A variable source is copied with AMOVE or ASMOVE, and any other
    // value is popped into place with APOP or ASPOP.
    int64_t size = scopes_->SizeOf(s.Access == acConstant && s.IsArray() ? t : s);
    if (strings) size = AlignedSize(size);
    if (s.Access == acVariable || s.Access == acReadOnly) Emit(strings ? Op::ASMOVE : Op::AMOVE, int32_t(size));
    else {
      if (s.Access == acConstant) {
        Emit(Op::FREE, 4);  // an empty array value leaves the target unchanged
        return;
      }
      Emit(strings ? Op::ASPOP : Op::APOP, int32_t(size));
    }
    return;
  }
  // Scalars: the value is loaded converted to the target's base type, then stored through the
  // target's address.
  loadAt(s, t.BaseType, kAtEnd);
  Store(t);
}

// Serves Inc, Dec, ++, --, IncBy, DecBy, += and -=. The target must be a whole, non-array variable
// and not a character of a string.
void TKXCompiler::incDec(SemValue& target, SemValue* amount, bool decrement) {
  const TValueDesc& t = target.desc;
  if (target.sem != skValue || t.Access != acVariable || t.IsArray() || target.i == kStringCharAccess)
    fail(msg::ExpectedIntegerVariable);
  noteUse(target);
  // Without an amount, an Integer is incremented or decremented in place, and a Boolean is
  // negated, so Inc and Dec both flip it; any other type is rejected.
  if (!amount) {
    if (t.BaseType == btInteger) Emit(decrement ? Op::VARDEC : Op::VARINC);
    else if (t.BaseType == btBoolean) Emit(Op::DUPTOP), Emit(Op::PUSH), Emit(Op::NOT), Emit(Op::POP);
    else fail(msg::ExpectedIntegerVariable);
    return;
  }
  // With an amount, the target may also be a Pointer, but the amount must be a single Integer.
  if (t.BaseType != btInteger && t.BaseType != btPointer) fail(msg::ExpectedIntegerVariable);
  SemValue n;
  designatorValue(*amount, n);
  if (n.sem != skValue || n.desc.BaseType != btInteger || n.desc.IsArray()) fail(msg::ExpectedIntegerValue);
  if (n.desc.Access == acConstant) {
    // A constant amount folds into VARADDC. For a decrement it is negated in unsigned arithmetic:
    // 5 gives 0u - 5, which reads back as -5, and -2147483648 wraps to itself rather than
    // overflowing a signed negation.
    Emit(Op::VARADDC, decrement ? int32_t(0u - uint32_t(n.desc.Value.Int)) : n.desc.Value.Int);
    return;
  }
  loadAt(n.desc, t.BaseType, kAtEnd);
  Emit(decrement ? Op::VARSUB : Op::VARADD);
}

void TKXCompiler::enterConstruct(ConstructKind kind, int32_t cells) {
  // Each entry gets a new serial, so sharedDepth tells two separate loops apart even where their
  // kinds and cell counts match.
  stmt_.constructs.push_back({kind, cells, ++stmt_.constructSerial});
}

// Drops the cells of the constructs of from above its first keep, removes
// the TRY frames of the protected blocks among them and ends the handlers
// of the except parts, innermost first, so that the jump's target finds the
// stack and the machine's error state as it left them.
void TKXCompiler::unwindConstructs(const std::vector<Construct>& from, size_t keep) {
  // Walks from the innermost construct outward, summing plain cells. Before each ENDTRY or
  // ENDEXCEPT, the cells above it are freed first, matching the stack order. For example, [loop
  // 12, try, case 4] unwound to depth 0 gives FREE 4, ENDTRY, FREE 12.
  int32_t bytes = 0;
  for (size_t i = from.size(); i > keep; --i) {
    if (from[i - 1].kind == ckTry || from[i - 1].kind == ckExcept) {
      if (bytes) Emit(Op::FREE, bytes);
      bytes = 0;
      // ENDTRY's target is the address just past itself, so execution goes on with the jump that
      // follows rather than to the end of an except part.
      if (from[i - 1].kind == ckTry) Emit(Op::ENDTRY, Here() + lengthOf(Op::ENDTRY));
      else Emit(Op::ENDEXCEPT);
    } else {
      bytes += from[i - 1].cells;
    }
  }
  if (bytes) Emit(Op::FREE, bytes);
}

// Before a break or continue: unwinds the cases and try blocks inside the
// innermost loop; the loop drops its own cells where it ends.
void TKXCompiler::leaveConstructs(bool) {
  // keep ends just above the innermost loop, so only the constructs nested inside that loop are
  // unwound. The loop's own cells are freed at its exit, where both break and continue paths
  // arrive.
  size_t keep = stmt_.constructs.size();
  while (keep > 0 && stmt_.constructs[keep - 1].kind != ckLoop) --keep;
  unwindConstructs(stmt_.constructs, keep);
}

namespace {
// How many outer constructs two nestings have in common.
template <class C>
size_t sharedDepth(const std::vector<C>& a, const std::vector<C>& b) {
  // Length of the common prefix of two nestings, compared by serial: [1, 3] and [1, 4] share 1.
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n].serial == b[n].serial) ++n;
  return n;
}
}  // namespace

// A goto may leave any construct, but it cannot enter a protected block,
// an except part or a finally part: their frames and flags would be missing.
void TKXCompiler::gotoLabel(TKXIdentifier& l) {
  // Inside a procedure, the label must be that procedure's own local identifier; a label found in
  // another table is out of reach.
  if (decl_.proc && scopes_->Locals.FindItem(l.Name) != &l) fail(formatMessage(msg::GotoOutOfProcedure, {l.Name}));
  // Address 0 means the label is not placed yet. The current nesting is recorded for placeLabel,
  // and the jump waits as a fixup.
  if (l.Address == 0) {
    stmt_.pendingGotos[&l].push_back(stmt_.constructs);
    AddFixup(l, Emit(Op::JUMP, 0));
    return;
  }
  // A backward goto: the label's recorded nesting is compared with the current one, and a label
  // with no record counts as outside every construct. Only loops and cases may be entered; then
  // the current constructs beyond the shared depth are unwound before the jump.
  const auto place = stmt_.labelPlaces.find(&l);
  const std::vector<Construct> none;
  const std::vector<Construct>& target = place != stmt_.labelPlaces.end() ? place->second : none;
  const size_t keep = sharedDepth(stmt_.constructs, target);
  for (size_t i = keep; i < target.size(); ++i)
    if (target[i].kind != ckLoop && target[i].kind != ckCase)
      fail(formatMessage(msg::GotoIntoTry, {l.Name}));
  unwindConstructs(stmt_.constructs, keep);
  Emit(Op::JUMP, l.Address);
}

// Jumps that came from inside constructs closed since go through a stub
// placed just before the label, which unwinds what each of them left.
void TKXCompiler::placeLabel(TKXIdentifier& l) {
  // The nesting recorded by each forward goto, taken out of the pending map so it is used once.
  std::vector<std::vector<Construct>> from;
  if (auto p = stmt_.pendingGotos.find(&l); p != stmt_.pendingGotos.end()) {
    from = std::move(p->second);
    stmt_.pendingGotos.erase(p);
  }
  // When the recorded nestings do not pair one-to-one with the fixups, every fixup is treated as
  // coming from the current nesting.
  if (from.size() != l.Fixups.size()) from.assign(l.Fixups.size(), stmt_.constructs);
  std::vector<size_t> keep(from.size());
  bool stubs = false;
  for (size_t j = 0; j < from.size(); ++j) {
    // Each goto may enter only loops and cases on the way to this label.
    keep[j] = sharedDepth(from[j], stmt_.constructs);
    for (size_t i = keep[j]; i < stmt_.constructs.size(); ++i)
      if (stmt_.constructs[i].kind != ckLoop && stmt_.constructs[i].kind != ckCase)
        fail(formatMessage(msg::GotoIntoTry, {l.Name}));
    // A stub is needed as soon as one goto leaves a try, an except part, or a construct holding
    // stack cells.
    for (size_t i = keep[j]; i < from[j].size(); ++i)
      if (from[j][i].kind == ckTry || from[j][i].kind == ckExcept || from[j][i].cells) stubs = true;
  }
  std::vector<int32_t> jumps;
  // The first jump carries code that falls through to the label past the stubs. A goto with
  // nothing to unwind jumps to the label directly; any other goto is patched to its own stub,
  // which unwinds and then jumps on.
  if (stubs) {
    jumps.push_back(Emit(Op::JUMP, 0));
    for (size_t j = 0; j < from.size(); ++j) {
      if (keep[j] == from[j].size()) {
        jumps.push_back(l.Fixups[j]);
        continue;
      }
      Patch(l.Fixups[j], Label());
      unwindConstructs(from[j], keep[j]);
      jumps.push_back(Emit(Op::JUMP, 0));
    }
  } else {
    jumps = l.Fixups;
  }
  // Every collected jump is patched to the label's final address, which lies after the stubs.
  l.Address = Label();
  for (int32_t f : jumps)
    if (f) Patch(f, l.Address);
  l.Fixups.clear();
  // Kept for later backward gotos, whose unwinding gotoLabel computes from it.
  stmt_.labelPlaces[&l] = stmt_.constructs;
}

// Code generation for one statement reduction. stmt_.marks is a stack of code offsets still to be
// patched: start actions push them and end actions pop them, so nested constructs are patched in
// LIFO order.
void TKXCompiler::statement(A::Action action, SemValue* rhs, int count, SemValue& result) {
  // After an error, recovery may end a construct whose start it skipped:
  // there is then no mark to patch.
  auto popMark = [&]() {
    // After reported errors, recovery may end a construct whose start was skipped, so kNoMark is
    // returned. With no errors, an empty stack is an internal error.
    if (stmt_.marks.empty()) {
      if (errors_->ErrorCount() > 0) return kNoMark;
      fail(msg::InternalError);
    }
    int32_t m = stmt_.marks.back();
    stmt_.marks.pop_back();
    return m;
  };
  // Requires a single Boolean value and leaves it on the stack for the JUMPF or JUMPT that
  // follows.
  auto condition = [&](SemValue& c, const std::string& message) {
    SemValue v;
    designatorValue(c, v);
    if (v.sem != skValue || v.desc.BaseType != btBoolean || v.desc.IsArray()) fail(message);
    loadAt(v.desc, kNoConversion, kAtEnd);
  };
  // Gives a predeclared label its address and resolves the jumps waiting on it, such as break and
  // continue jumps.
  auto setLabel = [&](std::string_view name, int32_t address) {
    TKXIdentifier& l = label(name);
    l.Address = address;
    ResolveFixups(l);
  };
  switch (action) {
    // Call and indexing state lives only within one statement.
    case StatementSeparator: call_.stack.clear(), call_.indexing.clear(), call_.arrays.clear(); break;
    case DirectionTo: result.i = kCountUp; break;
    case DirectionDownto: result.i = kCountDown; break;

    // Runs once the target is parsed, before the value, so the value can be compiled toward
    // call_.expected.
    case AssignTarget: {
      SemValue& t = rhs[pos::AssignTarget::target];
      // A trailing index list after a member (r.f[i]) is completed before the target is inspected.
      if (count == 3 && rhs[pos::AssignTarget::suffix].i == kIndexListMark) finishIndex(t);  // r.f[i] := v
      if (t.sem == skValue) call_.expected = t.desc.BaseType;
      // The target is the call currently being built for this same identifier, such as a property
      // getter named as a target.
      const bool pendingCall = t.sem == skCall && !call_.stack.empty() && call_.stack.back().callee == t.ident;
      if (pendingCall && call_.stack.back().lateBound) {
        // obj.P := v on an automation object: a late-bound put with v as the last argument.
        call_.stack.back().put = true;
        call_.expected = t.ident->ParamTypes[0].BaseType;
        break;
      }
      // Property write: the setter is the member named Set plus the getter's short name in the
      // getter's owner class. Its parameter count must equal the arguments given so far plus one
      // for the value; for example, a getter called with one index needs a two-parameter setter.
      // The pending call is then redirected to the setter.
      if (pendingCall) {
        // A procedure or function named alone is no variable.
        if (!call_.stack.back().method) fail(msg::AssignToNonVariable);
        // obj.P := v calls the property's setter with v as its last argument.
        TKXIdentifier& getter = *t.ident;
        TKXIdentifier* setter = getter.Kind == ikExternalMethod && !getter.IsSetter && !getter.Owner.empty()
                                    ? scopes_->FindMember(getter.Owner, "Set" + std::string(getter.ShortName()))
                                    : nullptr;
        if (!setter || !setter->IsSetter) fail(msg::AssignToProcedure);
        if (size_t(call_.stack.back().args) + 1 != setter->ParamTypes.size())
          fail(formatMessage(msg::ArgumentCount, {getter.Name}));  // the property's name
        call_.stack.back().callee = setter;
        t.ident = setter;
        setter->Used = true;
        call_.expected = setter->ParamTypes.back().BaseType;
      }
      break;
    }
    case AssignName: case AssignIndexed: case AssignMember: case AssignMemberIndexed: {
      // Position of the value in the right-hand side; samePlace gives the position the listed
      // productions share.
      const int assigned = action == AssignName || action == AssignIndexed
                               ? samePlace<pos::AssignName::value, pos::AssignIndexed::value>()
                               : samePlace<pos::AssignMember::value, pos::AssignMemberIndexed::value>();
      SemValue& t = rhs[samePlace<pos::AssignName::target, pos::AssignIndexed::target, pos::AssignMember::target,
                                  pos::AssignMemberIndexed::target>()];
      // A setter call or late-bound put takes the value as its final argument and is finished as a
      // statement; every other target goes through assign.
      if (t.sem == skCall && t.ident && (t.ident->IsSetter || (!call_.stack.empty() && call_.stack.back().put))) {
        SemValue v, r;
        designatorValue(rhs[assigned], v);
        argument(v);
        finishCall(t, true, r);
        break;
      }
      assign(t, rhs[assigned]);
      break;
    }
    case CallName: case CallMember: {
      SemValue& callee = rhs[samePlace<pos::CallName::callee, pos::CallMember::callee>()];
      SemValue r;
      // A value of procedural type is turned into a call before the check, so calling through a
      // variable is accepted.
      if (callee.sem == skValue && procTypeOf(callee.desc)) beginVariableCall(callee);
      if (callee.sem != skCall)
        fail(formatMessage(msg::NotProcedure, {callee.ident ? callee.ident->Name : std::string("")}));
      finishCall(callee, true, r);
      break;
    }

    case IfCondition:
      condition(rhs[pos::IfCondition::Expression], formatMessage(msg::ExpectedValueOfType, {"Boolean"}));
      // The JUMPF waits on the marks stack: IfElse patches it to the else part, IfEnd to the end.
      stmt_.marks.push_back(Emit(Op::JUMPF, 0));
      break;
    case IfElse: {
      int32_t jf = popMark();
      // A jump over the else part replaces the JUMPF on the marks stack; the JUMPF now lands at
      // the start of the else part.
      stmt_.marks.push_back(Emit(Op::JUMP, 0));
      Patch(jf, Label());
      break;
    }
    case IfElseEnd: case IfEnd: Patch(popMark(), Label()); break;

    case WhileStart:
      // The loop start stays marked for the jump back. PushMarker opens a level in the fixup lists
      // of the break and continue labels; Break and Continue treat an empty list as being outside
      // any loop.
      stmt_.marks.push_back(Label());
      PushMarker(label(kLabelBreak));
      PushMarker(label(kLabelContinue));
      enterConstruct(ckLoop);
      break;
    case WhileCondition:
      condition(rhs[pos::WhileCondition::Expression], msg::ExpectedBooleanValue);
      stmt_.marks.push_back(Emit(Op::JUMPF, 0));
      break;
    case WhileEnd: {
      // Marks pop in reverse order: first the JUMPF, then the loop start. Continue returns to the
      // condition, and break lands after the backward jump.
      int32_t jf = popMark();
      int32_t start = popMark();
      Emit(Op::JUMP, start);
      int32_t exit = Label();
      Patch(jf, exit);
      setLabel(kLabelContinue, start);
      setLabel(kLabelBreak, exit);
      // Guarded because error recovery may leave the construct list shorter than the nesting.
      if (!stmt_.constructs.empty()) stmt_.constructs.pop_back();
      break;
    }

    case RepeatStart:
      PushMarker(label(kLabelBreak));
      PushMarker(label(kLabelContinue));
      enterConstruct(ckLoop);
      // Continue is set later at RepeatCondition, just before the until expression, and the JUMPF
      // goes back to this start while the condition is false.
      stmt_.marks.push_back(Label());
      break;
    case RepeatCondition: setLabel(kLabelContinue, Label()); break;
    case RepeatEnd: {
      condition(rhs[pos::RepeatEnd::Expression], msg::ExpectedBooleanValue);
      Emit(Op::JUMPF, popMark());
      setLabel(kLabelBreak, Label());
      if (!stmt_.constructs.empty()) stmt_.constructs.pop_back();
      break;
    }

    case ForVariable: {
      // The counter must be a declared Integer variable, written as a whole; the loop marks it as
      // assigned.
      SemValue& v = rhs[pos::ForVariable::NameRef];
      if (v.sem != skValue || !v.ident || !IsVariableKind(v.ident->Kind) || v.desc.BaseType != btInteger ||
          v.desc.IsArray() || v.desc.Access != acVariable)
        fail(msg::LoopCounterInteger);
      v.ident->Assigned = true;
      PushMarker(label(kLabelBreak));
      PushMarker(label(kLabelContinue));
      enterConstruct(ckLoop, kForCells);
      break;
    }
    case ForInit: case ForLimit: {
      SemValue v;
      designatorValue(rhs[action == ForInit ? pos::ForInit::start : pos::ForLimit::limit], v);
      if (v.sem != skValue || v.desc.BaseType != btInteger || v.desc.IsArray()) fail(msg::ExpectedIntegerValue);
      loadAt(v.desc, kNoConversion, kAtEnd);
      if (action == ForLimit) {
        // Start and limit are on the stack. FOR takes the direction (to or downto) as its operand,
        // and its own offset is marked so ForEnd can patch its exit.
        stmt_.marks.push_back(Emit(Op::FOR, 0, rhs[pos::ForLimit::Direction].i));
        Label();
      }
      break;
    }
    case ForEnd: {
      int32_t forAt = popMark();
      // NEXT refers back to FOR; continue goes to NEXT, and break goes to the exit.
      int32_t next = Emit(Op::NEXT, forAt);
      int32_t exit = Label();
      Patch(forAt, exit);
      setLabel(kLabelContinue, next);
      setLabel(kLabelBreak, exit);
      // Normal exit and break both reach this FREE, which drops the counter's address, the start
      // and the limit once; leaveConstructs leaves these cells to it.
      Emit(Op::FREE, kForCells);
      if (!stmt_.constructs.empty()) stmt_.constructs.pop_back();
      break;
    }

    case CaseSelector: {
      SemValue v;
      designatorValue(rhs[pos::CaseSelector::Expression], v);
      if (v.sem != skValue || !isOrdinal(v.desc)) fail(msg::ExpectedOrdinalValue);
      // The selector stays on the stack for the whole case; each test compares a DUPTOP copy of
      // it.
      loadAt(v.desc, kNoConversion, kAtEnd);
      PushMarker(label(kLabelEndCase));
      enterConstruct(ckCase, kCaseCells);
      break;
    }
    case CaseValue: case CaseRange: {
      auto constant = [&](SemValue& c) {
        if (c.sem != skValue || c.desc.Access != acConstant || !isOrdinal(c.desc)) fail(msg::ExpectedOrdinalConstant);
        // A Boolean label is compared as -1 for true and 0 for false.
        return c.desc.BaseType == btBoolean ? (c.desc.Value.Int ? -1 : 0) : c.desc.Value.Int;
      };
      if (action == CaseValue) {
        int32_t x = constant(rhs[pos::CaseValue::Expression]);
        Emit(Op::DUPTOP);
        Emit(Op::PUSHC, x);
        Emit(Op::EQ);
        AddFixup(label(kLabelCase), Emit(Op::JUMPT, 0));
      } else {
        // Range test: a selector below lo skips to the next test; otherwise a selector not above
        // hi jumps to the branch. For 3..5 with selector 7, 7 < 3 is false and 7 > 5 is true, so
        // control falls on to the next test.
        int32_t lo = constant(rhs[pos::CaseRange::low]), hi = constant(rhs[pos::CaseRange::high]);
        Emit(Op::DUPTOP);
        Emit(Op::PUSHC, lo);
        Emit(Op::LT);
        int32_t skip = Emit(Op::JUMPT, 0);
        Emit(Op::DUPTOP);
        Emit(Op::PUSHC, hi);
        Emit(Op::GT);
        AddFixup(label(kLabelCase), Emit(Op::JUMPF, 0));
        Patch(skip, Label());
      }
      break;
    }
    case CaseBranchStart: {
      // The jump taken when no label of this branch matched is marked; CaseBranchEnd patches it to
      // the start of the next tests. The branch body starts here, and every pending @Case jump is
      // patched to it, with zero entries skipped and the list emptied.
      stmt_.marks.push_back(Emit(Op::JUMP, 0));
      TKXIdentifier& c = label(kLabelCase);
      c.Address = Label();
      while (!c.Fixups.empty()) {
        if (c.Fixups.back()) Patch(c.Fixups.back(), c.Address);
        c.Fixups.pop_back();
      }
      break;
    }
    case CaseBranchEnd:
      // After the body, control jumps to the case's end; the marked skip jump then lands here,
      // where the following tests or the else part begin.
      AddFixup(label(kLabelEndCase), Emit(Op::JUMP, 0));
      Patch(popMark(), Label());
      break;
    case CaseElse: break;
    case CaseEnd:
      // Every branch end and the else part reach this FREE, so the selector is dropped once.
      setLabel(kLabelEndCase, Label());
      Emit(Op::FREE, kCaseCells);
      if (!stmt_.constructs.empty()) stmt_.constructs.pop_back();
      break;

    case TryStart:
      // TRY's operand is patched to the start of the handler; tryDepth lets Break and Continue
      // warn inside protected blocks.
      stmt_.marks.push_back(Emit(Op::TRY, 0));
      enterConstruct(ckTry);
      ++stmt_.tryDepth;
      break;
    case ExceptStart: {
      // ENDTRY ends the protected block on the normal path, and ExceptEnd patches it to skip the
      // except part. TRY is pointed at EXCEPT, where the handler begins.
      if (!stmt_.constructs.empty() && stmt_.constructs.back().kind == ckTry) stmt_.constructs.pop_back();
      int32_t endTry = Emit(Op::ENDTRY, 0);
      int32_t tryAt = popMark();
      Patch(tryAt, Label());
      Emit(Op::EXCEPT);
      stmt_.marks.push_back(endTry);
      enterConstruct(ckExcept);
      break;
    }
    case ExceptEnd:
      if (!stmt_.constructs.empty() && stmt_.constructs.back().kind == ckExcept) stmt_.constructs.pop_back();
      Emit(Op::ENDEXCEPT);
      Patch(popMark(), Label());
      break;
    case FinallyStart: {
      // The finally part knows how it was entered: the handler pushes -1,
      // the normal end of the protected block 0.  Only the first re-raises.
      if (!stmt_.constructs.empty() && stmt_.constructs.back().kind == ckTry) stmt_.constructs.pop_back();
      // The normal path's ENDTRY is patched to the PUSHC 0 below. The JUMPREL's distance counts
      // from its own start, so its own length plus one PUSHC lands just past PUSHC 0.
      int32_t endTry = Emit(Op::ENDTRY, 0);
      int32_t tryAt = popMark();
      Patch(tryAt, Label());
      Emit(Op::EXCEPT);
      Emit(Op::PUSHC, -1);
      Emit(Op::JUMPREL, lengthOf(Op::JUMPREL) + lengthOf(Op::PUSHC));  // over the normal end's PUSHC 0
      Patch(endTry, Label());
      Emit(Op::PUSHC, 0);
      Label();
      enterConstruct(ckFinally, kFinallyCells);  // break, continue and goto drop the flag
      break;
    }
    case FinallyEnd:
      // The flag pushed on entry decides: 0 jumps over RERAISE, while -1 falls into it and the
      // error propagates.
      Emit(Op::JUMPFREL, lengthOf(Op::JUMPFREL) + lengthOf(Op::RERAISE));
      Emit(Op::RERAISE);
      Label();
      if (!stmt_.constructs.empty()) stmt_.constructs.pop_back();
      break;
    case TryEnd: if (stmt_.tryDepth > 0) --stmt_.tryDepth; break;

    case Raise: {
      SemValue v;
      designatorValue(rhs[pos::Raise::Expression], v);
      // Only a single string or Char is accepted; it is converted to string for RAISE.
      if (v.sem != skValue || v.desc.IsArray() || (v.desc.BaseType != btString && v.desc.BaseType != btChar))
        fail(formatMessage(msg::ExpectedValueOfType, {"string"}));
      loadAt(v.desc, btString, kAtEnd);
      Emit(Op::RAISE);
      break;
    }
    case Reraise: Emit(Op::PUSHC, 0), Emit(Op::RAISE); break;
    case Halt: Emit(Op::HALT, 0); break;
    case HaltCode: {
      SemValue& c = rhs[pos::HaltCode::Expression];
      // The exit code must be an Integer constant; it becomes HALT's operand.
      if (c.sem != skValue || c.desc.Access != acConstant || c.desc.BaseType != btInteger)
        fail(msg::ExpectedIntegerConstant);
      Emit(Op::HALT, c.desc.Value.Int);
      break;
    }
    case Exit:
      // Exit is refused in the main block and outside any procedure.
      if (decl_.inMain || !decl_.proc) fail(formatMessage(msg::OnlyInProcedures, {"Exit"}));
      // RET drops the frames and TRY frames; the handlers of except parts
      // being left end here.
      for (size_t i = stmt_.constructs.size(); i > 0; --i)
        if (stmt_.constructs[i - 1].kind == ckExcept) Emit(Op::ENDEXCEPT);
      Emit(Op::RET);
      break;
    case Break: case Continue: {
      const bool isBreak = action == Break;
      TKXIdentifier& l = label(isBreak ? kLabelBreak : kLabelContinue);
      // An empty fixup list means there is no enclosing loop. The jump becomes a fixup that the
      // loop's end resolves through setLabel.
      if (l.Fixups.empty()) fail(formatMessage(msg::OnlyInLoops, {isBreak ? "Break" : "Continue"}));
      if (stmt_.tryDepth > 0) warn(msg::BreakInTry);
      leaveConstructs(true);
      AddFixup(l, Emit(Op::JUMP, 0));
      break;
    }
    case Goto: {
      SemValue& identifier = rhs[pos::Goto::Identifier];
      // With mustExist, an unknown name raises its own error, so l is not null here.
      TKXIdentifier* l = scopes_->Lookup(identifier.text, true);
      if (l->Kind != ikLabel) fail(formatMessage(msg::NotLabel, {identifier.text}));
      l->Used = true;
      warn(msg::GotoNotRecommended);
      gotoLabel(*l);
      break;
    }
    case LabelHere: {
      SemValue& identifier = rhs[pos::LabelHere::Identifier];
      TKXIdentifier* l = scopes_->Lookup(identifier.text, true);
      // Names beginning with @ are the predeclared jump labels and cannot be placed by hand.
      if (l->Kind != ikLabel || l->Name[0] == '@') fail(formatMessage(msg::NotLabel, {identifier.text}));
      placeLabel(*l);
      break;
    }
    case Inc: case Dec:
      incDec(rhs[samePlace<pos::Inc::VariableRef, pos::Dec::VariableRef>()], nullptr, action == Dec);
      break;
    case Increment: case Decrement:
      incDec(rhs[samePlace<pos::Increment::VariableRef, pos::Decrement::VariableRef>()], nullptr, action == Decrement);
      break;
    case IncBy: case DecBy:
      incDec(rhs[samePlace<pos::IncBy::VariableRef, pos::DecBy::VariableRef>()],
             &rhs[samePlace<pos::IncBy::Expression, pos::DecBy::Expression>()], action == DecBy);
      break;
    case AddAssign: case SubtractAssign:
      incDec(rhs[samePlace<pos::AddAssign::VariableRef, pos::SubtractAssign::VariableRef>()],
             &rhs[samePlace<pos::AddAssign::Expression, pos::SubtractAssign::Expression>()], action == SubtractAssign);
      break;
    default: unhandledAction(action);
  }
}

void TKXCompiler::expression(A::Action action, SemValue* rhs, int count, SemValue& result) {
  switch (action) {
    case IntegerConstant: result.sem = skValue, result.desc = IntConst(rhs[pos::IntegerConstant::INTCONST].i); break;
    case RealConstant: {
      long double r = rhs[pos::RealConstant::REALCONST].r;
      // 1.7976931348623157e308 is the largest finite double; literals carry no sign, so only the
      // upper bound is checked.
      if (r > 1.7976931348623157e308L) fail(msg::OutOfNumbersRange);
      result.sem = skValue, result.desc = RealConst(double(r));
      break;
    }
    case BooleanConstant:
      result.sem = skValue, result.desc = BoolConst(rhs[pos::BooleanConstant::BOOLCONST].i != 0);
      break;
    case NilConstant: result.sem = skValue, result.desc = NilConst(); break;
    case StringFirst: case StringNext: {
      const SemValue& piece = rhs[action == StringFirst ? pos::StringFirst::StringPiece : pos::StringNext::StringPiece];
      // A string constant is a chain of pieces: quoted text, or a character code that yields one
      // char. A first piece with code 0 gives empty text, while a later #0 appends a zero byte.
      std::string text = piece.token == grammar::tok::CHARCONST ? std::string(1, char(piece.i)) : piece.text;
      if (piece.token == grammar::tok::CHARCONST && piece.i == 0 && action == StringFirst) text.clear();
      if (action == StringNext) {
        result.text = rhs[pos::StringNext::StringConst].text + text;
        // Appending clears the single-char flag, so a constant of several pieces becomes text.
        result.i = 0;
      } else {
        result.text = text;
        // A lone character-code piece keeps its code in r and becomes a Char constant at
        // StringConstant.
        result.i = piece.token == grammar::tok::CHARCONST ? kSingleChar : 0;
        result.r = piece.i;
      }
      break;
    }
    case StringConstant: {
      SemValue& stringConst = rhs[pos::StringConstant::StringConst];
      result.sem = skValue;
      if (stringConst.i == kSingleChar) result.desc = IntConst(int32_t(stringConst.r), btChar);
      else result.desc = TextConst(scopes_->Intern(stringConst.text));
      break;
    }
    case ValueOf: designatorValue(rhs[pos::ValueOf::VarValue], result); break;
    case Parenthesized: result.take(rhs[pos::Parenthesized::Expression]); break;
    case Not: {
      SemValue v;
      designatorValue(rhs[pos::Not::Factor], v);
      unary(int(Not), v, result);
      break;
    }
    case Negate: {
      SemValue v;
      designatorValue(rhs[pos::Negate::Term], v);
      unary(rhs[pos::Negate::Sign].i, v, result);
      break;
    }
    case OpAdd: case OpSubtract: case OpOr: case OpXor: case OpMultiply: case OpDivide: case OpDiv: case OpMod:
    case OpShl: case OpShr: case OpAnd: case OpEqual: case OpNotEqual: case OpGreater: case OpLess:
    case OpGreaterEqual: case OpLessEqual:
      // The operator's action number travels in i to Compare, AddRight or MulRight, which pass it
      // to binary.
      result.i = int(action);
      break;
    // The current code offset is kept for binary, which receives it together with both operands.
    case CompareLeft: case AddLeft: case MulLeft: result.mark = Here(); break;
    case Compare: case AddRight: case MulRight: {
      SemValue l, r;
      designatorValue(rhs[samePlace<pos::Compare::left, pos::AddRight::left, pos::MulRight::left>()], l);
      designatorValue(rhs[samePlace<pos::Compare::right, pos::AddRight::right, pos::MulRight::right>()], r);
      const int op = rhs[samePlace<pos::Compare::op, pos::AddRight::op, pos::MulRight::op>()].i;
      binary(l, op, r, rhs[samePlace<pos::Compare::mark, pos::AddRight::mark, pos::MulRight::mark>()].mark, result);
      break;
    }
    case ConditionalTrue: {
      SemValue c;
      designatorValue(rhs[pos::ConditionalTrue::condition], c);
      if (c.sem != skValue || c.desc.BaseType != btBoolean || c.desc.IsArray())
        fail(formatMessage(msg::ExpectedValueOfType, {"Boolean"}));
      loadAt(c.desc, kNoConversion, kAtEnd);
      // JUMPFREL's relative operand is patched at ConditionalFalse to reach the false branch.
      result.mark = Emit(Op::JUMPFREL, 0);
      break;
    }
    case ConditionalFalse: {
      SemValue a;
      designatorValue(rhs[pos::ConditionalFalse::whenTrue], a);
      if (a.sem != skValue) fail(msg::ExpressionError);
      loadAt(a.desc, kNoConversion, kAtEnd);
      rhs[pos::ConditionalFalse::whenTrue].take(a);
      result.mark = Emit(Op::JUMPREL, 0);
      // Relative distance from the JUMPFREL to the false branch: a jump at 100 and a false branch
      // at 130 give 30.
      Patch(rhs[pos::ConditionalFalse::jumpElse].mark, Label() - rhs[pos::ConditionalFalse::jumpElse].mark);
      break;
    }
    case ConditionalEnd: {
      SemValue b;
      designatorValue(rhs[pos::ConditionalEnd::whenFalse], b);
      rhs[pos::ConditionalEnd::whenFalse].take(b);
      conditional(rhs, result);
      break;
    }
    case Length: case SizeOf: case High: case Low: case HighOfDimension: case LowOfDimension: case Str:
    case StrFormatted: case Val: case AddressOf: case AddrFunction: {
      // Length, Str, StrFormatted and Val need their operand as a value, so it is evaluated in
      // place first; the other builtins receive their operands as parsed.
      if (action == Length || action == Str || action == StrFormatted || action == Val) {
        SemValue& operand = rhs[samePlace<pos::Length::Expression, pos::Str::Expression, pos::StrFormatted::Expression,
                                          pos::Val::Expression>()];
        SemValue v;
        designatorValue(operand, v);
        operand.take(v);
      }
      builtin(action, rhs, count, result);
      break;
    }
    default: unhandledAction(action);
  }
}

}  // namespace kx
