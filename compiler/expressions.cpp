// Expressions: literals, loading and conversion, stores, operators with
// constant folding, the conditional operator and the built-in functions.
// Code for an operand is emitted as soon as it is parsed; what must come
// between two operands is inserted at the marker offset behind the left one.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "compiler/compiler.h"
#include "compiler/messages.h"
#include "vm/collation.h"
#include "vm/errors.h"
#include "vm/machine.h"

namespace kx {

namespace A = grammar;
namespace pos = grammar::pos;
using enum A::Action;

namespace {
// Integer, Byte, Word and Enum take part in 32-bit integer operations; Enum is missing from
// isNumeric, so an enum can join integer operations but is never widened to Real.
bool isOrdinalInt(uint8_t b) { return b == btInteger || b == btByte || b == btWord || b == btEnum; }
bool isNumeric(uint8_t b) { return b == btInteger || b == btByte || b == btWord; }
bool isPointerLike(uint8_t b) { return b == btPointer || b == btObject; }

// Spelling of an operator for the CannotPerform messages; any action not listed here shows as "?".
const char* opText(int op) {
  switch (A::Action(op)) {
    case OpAdd: return "+";
    case OpSubtract: return "-";
    case OpOr: return "or";
    case OpXor: return "xor";
    case OpMultiply: return "*";
    case OpDivide: return "/";
    case OpDiv: return "div";
    case OpMod: return "mod";
    case OpShl: return "shl";
    case OpShr: return "shr";
    case OpAnd: return "and";
    case OpEqual: return "=";
    case OpNotEqual: return "<>";
    case OpGreater: return ">";
    case OpLess: return "<";
    case OpGreaterEqual: return ">=";
    case OpLessEqual: return "<=";
    case Not: return "not";
    default: return "?";
  }
}

bool isComparison(int op) {
  switch (A::Action(op)) {
    case OpEqual: case OpNotEqual: case OpGreater: case OpLess: case OpGreaterEqual: case OpLessEqual: return true;
    default: return false;
  }
}

// Result of comparing a with b (sign) under the operator.
bool compareResult(int op, int cmp) {
  // The default branch covers OpLessEqual and any other action. Example: with cmp = -1,
  // OpGreaterEqual gives false and OpLessEqual gives true.
  switch (A::Action(op)) {
    case OpEqual: return cmp == 0;
    case OpNotEqual: return cmp != 0;
    case OpGreater: return cmp > 0;
    case OpLess: return cmp < 0;
    case OpGreaterEqual: return cmp >= 0;
    default: return cmp <= 0;
  }
}
}  // namespace

// Returns the identifier for a statement label name. The four built-in label names are cached in
// stmt_.labels and looked up again whenever the globals' generation differs from the one they were
// cached under. Other names, and cached entries that were not found, go to FindItem directly.
TKXIdentifier& TKXCompiler::label(std::string_view name) {
  static constexpr std::string_view kLabels[] = {kLabelBreak, kLabelContinue, kLabelEndCase, kLabelCase};
  TKXIdentifiers& globals = *scopes_->Globals;
  // Cached pointers are only trusted for the generation they were found in, so a change to the
  // global table refreshes all of them at once.
  if (stmt_.labelsGeneration != globals.Generation()) {
    for (size_t i = 0; i < stmt_.labels.size(); ++i) stmt_.labels[i] = globals.FindItem(kLabels[i]);
    stmt_.labelsGeneration = globals.Generation();
  }
  // A null cache entry is skipped here, which makes the lookup below handle the name.
  for (size_t i = 0; i < stmt_.labels.size(); ++i)
    if (name == kLabels[i] && stmt_.labels[i]) return *stmt_.labels[i];
  return *globals.FindItem(name);
}

// The implicit widenings: the same base type; Integer, Byte or Word to Real; Char to String; and
// Byte, Word or Enum to Integer. Nothing narrows; for example, Real never converts to Integer.
bool TKXCompiler::convertible(const TValueDesc& from, uint8_t to) const {
  if (from.BaseType == to) return true;
  if (to == btReal && isNumeric(from.BaseType)) return true;
  if (to == btString && from.BaseType == btChar) return true;
  if (to == btInteger && (from.BaseType == btByte || from.BaseType == btWord || from.BaseType == btEnum)) return true;
  return false;
}

// Loads d (constant or variable) at `at`, converted to target (or kNoConversion);
// returns the offset behind the emitted code.
int32_t TKXCompiler::loadAt(TValueDesc& d, uint8_t target, int32_t at) {
  // A negative offset means the current end of the code.
  if (at < 0) at = Here();
  if (d.Access == acConstant) {
    switch (d.BaseType) {
      // True is pushed as -1 (all bits set) and false as 0.
      case btBoolean: at = EmitAt(at, Op::PUSHC, d.Value.Int ? -1 : 0); break;
      case btReal: at = EmitReal(at, Op::FPUSHC, d.Value.Real); break;
      case btString: {
        std::string_view text = TextOf(d.Value.Text);
        // A string constant is cut at its first zero byte, so text "ab\0c" loads as "ab". Text
        // that ends up empty is pushed as 0, and no temporary string is allocated for it.
        if (size_t z = text.find('\0'); z != std::string_view::npos) text = text.substr(0, z);
        if (text.empty()) at = EmitAt(at, Op::PUSHC, 0);
        else at = EmitText(at, Op::SPUSHC, AllocTemp(btString), text);
        break;
      }
      case btRecord: case btUnion: break;
      case btVoid: at = EmitAt(at, Op::PUSHC, 0); break;
      default: at = EmitAt(at, Op::PUSHC, d.Value.Int); break;
    }
    // From here the value counts as already on the stack, so loading the same desc again emits
    // only a conversion, if any.
    d.Access = acStack;
  } else if (d.Access == acVariable || d.Access == acReadOnly) {
    // A Variant variable wanted as a scalar is first turned into a variable of the target type by
    // variantToScalar, so the branch below pushes that scalar.
    if (isVariant(d) && scalarTarget(target)) at = variantToScalar(d, target, at);
    // Arrays and records are pushed whole, by their aligned size; ASPUSH is used when the elements
    // are strings.
    if (d.IsArray() || d.IsRecordLike()) {
      const int32_t size = int32_t(AlignedSize(scopes_->SizeOf(d)));
      at = EmitAt(at, d.BaseType == btString ? Op::ASPUSH : Op::APUSH, size);
    } else {
      // Scalars are pushed by width: BYPUSH for Char and Byte, WPUSH for Word, FPUSH for Real,
      // SPUSH for String, and PUSH for everything else. Store pops with the matching opcodes.
      Op op = Op::PUSH;
      switch (d.BaseType) {
        case btChar: case btByte: op = Op::BYPUSH; break;
        case btReal: op = Op::FPUSH; break;
        case btString: op = Op::SPUSH; break;
        case btWord: op = Op::WPUSH; break;
        default: break;
      }
      at = EmitAt(at, op);
    }
    d.Access = acStack;
  }
  // Arrays are never converted.
  if (d.IsArray()) return at;
  // Only two conversions happen: Integer, Byte or Word to Real through ITOF, and Char to String
  // through CHTOS into a temporary. TypeName is cleared because the result no longer has the
  // operand's named type. Any other target leaves the value unchanged, and callers check it.
  if (target == btReal && isNumeric(d.BaseType)) {
    at = EmitAt(at, Op::ITOF);
    d.BaseType = btReal;
    d.TypeName = nullptr;
  } else if (target == btString && d.BaseType == btChar) {
    at = EmitAt(at, Op::CHTOS, AllocTemp(btString));
    d.BaseType = btString;
    d.TypeName = nullptr;
  }
  return at;
}

// A Variant variable (its address on the stack) where a scalar is wanted:
// VarCast writes it into a temporary of the target type, whose address
// replaces it.
int32_t TKXCompiler::variantToScalar(TValueDesc& d, uint8_t target, int32_t at) {
  // Without a VarCast procedure, the error names both the Variant's type and the wanted type.
  TKXIdentifier* cast = findFunction("VarCast");
  if (!cast) fail(formatMessage(msg::ConvertTypes, {TypeText(d), std::string(BaseTypeName(target))}));
  // The temporary's address is emitted with LOCALSTR or STRING for string targets and with LOCAL
  // or GLOBAL otherwise, depending on whether the code is inside a procedure.
  const int32_t temp = AllocTemp(target);
  auto address = [&](int32_t where) {
    const bool text = target == btString;
    return EmitAt(where, scopes_->InProc ? (text ? Op::LOCALSTR : Op::LOCAL) : (text ? Op::STRING : Op::GLOBAL), temp);
  };
  // The emitted order is the Variant's address (already on the stack), the temporary's address,
  // the type code, and then the call. After the call the temporary's address is pushed again, so
  // it becomes the operand.
  at = address(at);
  at = EmitAt(at, Op::PUSHC, target);
  const int32_t call = at;
  // The call is emitted with operand 0; AddFixup records this offset so that VarCast's address can
  // be filled in later.
  at = EmitAt(at, Op::PROC, 0);
  AddFixup(*cast, call);
  at = address(at);
  // d becomes a plain variable of the target type, so the caller's load pushes the converted value
  // from the temporary.
  d = TypeDesc(target);
  d.Access = acVariable;
  return at;
}

bool TKXCompiler::scalarTarget(uint8_t target) {
  return target <= btWord || target == btPointer || target == btObject || target == btEnum;
}

void TKXCompiler::Load(SemValue& v, uint8_t target, int32_t at) {
  // Only a value can be loaded; a type, a call or another kind of item is an expression error.
  if (v.sem != skValue) fail(msg::ExpressionError);
  loadAt(v.desc, target, at);
}

bool TKXCompiler::isVariant(const TValueDesc& d) const {
  return d.BaseType == btRecord && d.IsScalar() && sameName(TextOf(d.TypeName), "Variant");
}

// Loads a scalar and makes it a Variant on the stack: the payload widened
// to 8 bytes, then the value type code on top.
void TKXCompiler::toVariant(TValueDesc& d) {
  // A TDateTime value is tagged with the btDateTime code instead of its base type.
  const bool dateTime = sameName(TextOf(d.TypeName), "TDateTime");
  const uint8_t code = dateTime ? uint8_t(btDateTime) : d.BaseType;
  loadAt(d, kNoConversion, kAtEnd);
  // A value of 4 bytes or less is padded to 8: a zero cell is pushed and exchanged with the value,
  // so the zero ends up beneath it. The type code is then pushed on top of both cells.
  if (BaseSize(d.BaseType) <= 4) {
    Emit(Op::PUSHC, 0);
    Emit(Op::XCHG);
  }
  Emit(Op::PUSHC, code);
  TKXIdentifier* variant = scopes_->Lookup("Variant");
  // The Variant type name comes from the declared Variant identifier when one exists; otherwise
  // the name itself is interned.
  d = TypeDesc(btRecord, variant ? variant->Desc.TypeName : scopes_->Intern("Variant"));
  d.Access = acStack;
}

void TKXCompiler::Store(const TValueDesc& target) {
  // Each case mirrors the push opcode that loadAt chooses for the same base type. Void, record and
  // union targets emit nothing.
  switch (target.BaseType) {
    case btChar: case btByte: Emit(Op::BYPOP); break;
    case btReal: Emit(Op::FPOP); break;
    case btString: Emit(Op::SPOP); break;
    case btWord: Emit(Op::WPOP); break;
    case btVoid: case btRecord: case btUnion: break;
    default: Emit(Op::POP); break;
  }
}

void TKXCompiler::checkSimple(const SemValue& v) {
  if (v.sem != skValue) fail(msg::ExpressionError);
  if (v.desc.IsArray()) fail(msg::ExpectedSimpleTypeValue);
}

void TKXCompiler::binary(SemValue& left, int op, SemValue& right, int32_t mark, SemValue& result) {
  // Both operands must be values and not arrays.
  checkSimple(left);
  checkSimple(right);
  TValueDesc l = left.desc, r = right.desc;
  // A Variant variable operand becomes a value of the expected type, or of
  // the other operand's type where no scalar is expected and in comparisons
  // (whose expected type is that of their result); the left one's
  // conversion goes behind its code.
  auto variantTarget = [&](const TValueDesc& other) {
    // Example: comparing a Variant variable with an Integer variable converts the Variant to
    // Integer. In `v + x` with Real expected, the Variant becomes Real. If nothing fits, it
    // becomes Integer.
    const bool otherFits = !isVariant(other) && scalarTarget(other.BaseType);
    if (otherFits && (isComparison(op) || !scalarTarget(call_.expected))) return other.BaseType;
    return scalarTarget(call_.expected) ? call_.expected : uint8_t(btInteger);
  };
  // Only Variants that still sit in variables are converted; a Variant already on the stack or a
  // constant stays as it is.
  const bool leftVariant = isVariant(l) && l.Access != acStack && l.Access != acConstant;
  const bool rightVariant = isVariant(r) && r.Access != acStack && r.Access != acConstant;
  // The left conversion is inserted at the mark, and the mark moves behind it so that the left
  // operand's later loading code follows the conversion.
  if (leftVariant) mark = loadAt(l, variantTarget(r), mark);
  if (rightVariant) loadAt(r, variantTarget(l), kAtEnd);
  const uint8_t L = l.BaseType, R = r.BaseType;
  auto cannot = [&]() { fail(formatMessage(msg::CannotPerform, {TypeText(l), opText(op), TypeText(r)})); };
  // If both operands are constants, the result is computed here and no code is emitted.
  const bool folded = l.Access == acConstant && r.Access == acConstant;
  result.sem = skValue;
  const A::Action a = A::Action(op);

  // Kind of operation.
  enum { kInt, kReal, kBool, kStr, kPtr } kind = kInt;
  // The checks run in order. Two ordinals give integer arithmetic unless the operator is `/`, so
  // `7 / 2` falls through to real arithmetic. Integer with Byte is kInt, Integer with Real is
  // kReal, and Char with String is kStr.
  if (isOrdinalInt(L) && isOrdinalInt(R) && a != OpDivide) kind = kInt;
  else if ((L == btReal || isNumeric(L)) && (R == btReal || isNumeric(R))) kind = kReal;
  else if (L == btBoolean && R == btBoolean) kind = kBool;
  else if ((L == btChar || L == btString) && (R == btChar || R == btString)) kind = kStr;
  else if (isPointerLike(L) && isPointerLike(R)) kind = kPtr;
  else cannot();
  // Char with Char compares by code.
  const bool charCompare = L == btChar && R == btChar && isComparison(op);
  // Strings allow only comparisons and `+`. Pointers and objects allow only `=` and `<>`. Reals
  // allow comparisons and the four arithmetic operators. Booleans allow comparisons, `and`, `or`
  // and `xor`.
  if (kind == kStr && !isComparison(op) && a != OpAdd) cannot();
  if (kind == kPtr && a != OpEqual && a != OpNotEqual) cannot();
  if (kind == kReal && !isComparison(op) && a != OpAdd && a != OpSubtract && a != OpMultiply && a != OpDivide) cannot();
  if (kind == kBool && !isComparison(op) && a != OpAnd && a != OpOr && a != OpXor) cannot();
  if (kind == kInt && false) cannot();

  if (folded) {
    TValueDesc out;
    try {
      if (kind == kInt) {
        // Arithmetic runs on uint32_t, so overflow wraps instead of being undefined: 2147483647 +
        // 1 folds to -2147483648. Comparisons, div and mod use the signed values.
        uint32_t x = uint32_t(l.Value.Int), y = uint32_t(r.Value.Int);
        int32_t sx = l.Value.Int, sy = r.Value.Int;
        if (isComparison(op)) {
          out = BoolConst(compareResult(op, sx < sy ? -1 : sx > sy ? 1 : 0));
        } else {
          int32_t v = 0;
          switch (a) {
            case OpAdd: v = int32_t(x + y); break;
            case OpSubtract: v = int32_t(x - y); break;
            case OpMultiply: v = int32_t(x * y); break;
            case OpDiv: case OpMod:
              if (sy == 0) fail(msg::DividingByZero);
              // In C++, INT_MIN / -1 overflows, so this pair folds directly: div gives INT_MIN and
              // mod gives 0.
              if (sx == std::numeric_limits<int32_t>::min() && sy == -1) v = a == OpDiv ? sx : 0;
              else v = a == OpDiv ? sx / sy : sx % sy;
              break;
            case OpAnd: v = int32_t(x & y); break;
            case OpOr: v = int32_t(x | y); break;
            case OpXor: v = int32_t(x ^ y); break;
            // The shift count is masked to 0..31, so `1 shl 33` folds to 2.
            case OpShl: v = int32_t(x << (y & 31)); break;
            case OpShr: v = int32_t(x >> (y & 31)); break;
            default: cannot();
          }
          out = IntConst(v);
        }
      } else if (kind == kReal) {
        // An integer operand is widened to double before folding.
        double x = L == btReal ? l.Value.Real : l.Value.Int, y = R == btReal ? r.Value.Real : r.Value.Int;
        if (isComparison(op)) {
          out = BoolConst(compareResult(op, x < y ? -1 : x > y ? 1 : 0));
        } else {
          double v = 0;
          switch (a) {
            case OpAdd: v = x + y; break;
            case OpSubtract: v = x - y; break;
            case OpMultiply: v = x * y; break;
            // The only remaining operator is `/`. A zero divisor is an error, and a result that is
            // not finite, such as 1e308 * 10, is reported as out of range.
            default:
              if (y == 0) fail(msg::DividingByZero);
              v = x / y;
          }
          if (!std::isfinite(v)) fail(msg::OutOfNumbersRange);
          out = RealConst(v);
        }
      } else if (kind == kBool) {
        bool x = l.Value.Int != 0, y = r.Value.Int != 0;
        // Booleans compare as 0 and 1, so false < true.
        if (isComparison(op)) out = BoolConst(compareResult(op, int(x) - int(y)));
        else out = BoolConst(a == OpAnd ? (x && y) : a == OpOr ? (x || y) : (x != y));
      } else if (kind == kStr) {
        auto text = [](const TValueDesc& d) {
          // A Char constant with code 0 counts as the empty string, matching how loadAt cuts text
          // at a zero byte.
          return d.BaseType == btChar ? (d.Value.Int ? std::string(1, char(d.Value.Int)) : std::string())
                                      : std::string(TextOf(d.Value.Text));
        };
        // Folded string comparisons use compareStrings, and concatenation interns the joined text.
        if (isComparison(op)) out = BoolConst(compareResult(op, compareStrings(text(l), text(r))));
        else out = TextConst(scopes_->Intern(text(l) + text(r)));
      } else {
        // Only `=` and `<>` reach here: equal values give true for `=` and false for `<>`.
        out = BoolConst((l.Value.Int == r.Value.Int) == (a == OpEqual));
      }
    } catch (const EKXCompilerError&) {
      throw;
    } catch (const std::exception&) {
      fail(msg::ExpressionError);
    }
    result.desc = out;
    return;
  }

  // Emitted: the left operand at the marker, the right at the end.
  uint8_t target = kNoConversion;
  // Real arithmetic converts both operands to Real. String operations convert Char operands to
  // String, except when two Chars are compared; those compare as integer codes.
  if (kind == kReal) target = btReal;
  if (kind == kStr && !charCompare) target = btString;
  // The left operand's load goes at the mark, behind its own code; leftEnd is kept for the
  // short-circuit jump.
  int32_t leftEnd = loadAt(l, target, mark);
  loadAt(r, target, kAtEnd);
  // Only less, equal and greater exist as instructions; `<=` is emitted as not greater, `<>` as
  // not equal, and `>=` as not less.
  auto cmp = [&](Op lt, Op eq, Op gt) {
    switch (a) {
      case OpLess: Emit(lt); break;
      case OpEqual: Emit(eq); break;
      case OpGreater: Emit(gt); break;
      case OpLessEqual: Emit(gt), Emit(Op::NOT); break;
      case OpNotEqual: Emit(eq), Emit(Op::NOT); break;
      default: Emit(lt), Emit(Op::NOT); break;
    }
    result.desc = TypeDesc(btBoolean);
  };
  switch (kind) {
    case kInt:
      if (isComparison(op)) return cmp(Op::LT, Op::EQ, Op::GT);
      switch (a) {
        case OpAdd: Emit(Op::ADD); break;
        case OpSubtract: Emit(Op::SUB); break;
        case OpMultiply: Emit(Op::MUL); break;
        case OpDiv: Emit(Op::DIV); break;
        case OpMod: Emit(Op::MOD); break;
        case OpAnd: Emit(Op::AND); break;
        case OpOr: Emit(Op::OR); break;
        case OpXor: Emit(Op::XOR); break;
        case OpShl: Emit(Op::SHL); break;
        case OpShr: Emit(Op::SHR); break;
        default: cannot();
      }
      result.desc = TypeDesc(btInteger);
      return;
    case kReal:
      if (isComparison(op)) return cmp(Op::FLT, Op::FEQ, Op::FGT);
      Emit(a == OpAdd ? Op::FADD : a == OpSubtract ? Op::FSUB : a == OpMultiply ? Op::FMUL : Op::FDIV);
      result.desc = TypeDesc(btReal);
      return;
    case kBool:
      // When true is pushed as -1, as loadAt does for constants, signed order puts true below
      // false. Passing GT for `<` and LT for `>` gives false < true, as folding does.
      if (isComparison(op)) return cmp(Op::GT, Op::EQ, Op::LT);
      if (a == OpAnd) {
        Emit(Op::AND);
        // Short-circuit evaluation is used unless complete Boolean evaluation is switched on.
        if (!opt(kOptCompleteBoolEval)) {
          // Short circuit: a false left operand skips the right one.
          const int32_t target = Here() + lengthOf(Op::DUPTOP) + lengthOf(Op::JUMPFREL);
          int32_t at = EmitAt(leftEnd, Op::DUPTOP);
          EmitAt(at, Op::JUMPFREL, target - at);
          Label();
        }
      } else {
        Emit(a == OpOr ? Op::OR : Op::XOR);
      }
      result.desc = TypeDesc(btBoolean);
      return;
    case kStr:
      if (charCompare) return cmp(Op::LT, Op::EQ, Op::GT);
      if (isComparison(op)) return cmp(Op::SLT, Op::SEQ, Op::SGT);
      // Concatenation writes its result into a new temporary string.
      Emit(Op::SADD, AllocTemp(btString));
      result.desc = TypeDesc(btString);
      return;
    case kPtr:
      // Pointer and object equality compares the two cells with EQ; `<>` adds a NOT.
      Emit(Op::EQ);
      if (a == OpNotEqual) Emit(Op::NOT);
      result.desc = TypeDesc(btBoolean);
      return;
  }
}

void TKXCompiler::unary(int op, SemValue& operand, SemValue& result) {
  checkSimple(operand);
  TValueDesc d = operand.desc;
  const A::Action a = A::Action(op);
  auto cannot = [&]() { fail(formatMessage(msg::CannotPerform, {"", opText(op), TypeText(d)})); };
  result.sem = skValue;
  const uint8_t b = d.BaseType;
  // Unary plus accepts Integer, Byte, Word and Real and returns the operand as it is, without
  // loading it.
  if (a == OpAdd) {
    if (!isNumeric(b) && b != btReal) cannot();
    result.desc = d;
    return;
  }
  if (a == OpSubtract) {
    // Negation accepts only Integer and Real. A constant is folded through unsigned subtraction,
    // so -(-2147483648) stays -2147483648 instead of overflowing.
    if (b != btInteger && b != btReal) cannot();
    if (d.Access == acConstant) {
      result.desc = b == btReal ? RealConst(-d.Value.Real) : IntConst(int32_t(0u - uint32_t(d.Value.Int)));
      return;
    }
    loadAt(d, kNoConversion, kAtEnd);
    Emit(b == btReal ? Op::FNEG : Op::NEG);
    result.desc = TypeDesc(b);
    return;
  }
  // not
  if (!isNumeric(b) && b != btBoolean) cannot();
  if (d.Access == acConstant) {
    // A constant Boolean is inverted and a constant integer is complemented bitwise: `not 5` folds
    // to -6.
    result.desc = b == btBoolean ? BoolConst(d.Value.Int == 0) : IntConst(~d.Value.Int);
    return;
  }
  loadAt(d, kNoConversion, kAtEnd);
  Emit(Op::NOT);
  // A non-Boolean operand gives Integer, even when it was a Byte or a Word.
  result.desc = TypeDesc(b == btBoolean ? btBoolean : btInteger);
}

// Whether "%" + format is one of the usual format specifiers, [-][width]
// [.precision] and a letter, that fits a value of this base type.
bool TKXCompiler::formatFits(const std::string& format, uint8_t baseType) {
  // "8.2f" fits Real, "5d" does not fit Real, and "-*s" fits String. An empty format has no letter
  // and never fits. Char, Enum and Object accept any letter.
  size_t i = 0;
  if (i < format.size() && format[i] == '-') ++i;
  while (i < format.size() && (std::isdigit(uint8_t(format[i])) || format[i] == '*')) ++i;
  if (i < format.size() && format[i] == '.') {
    ++i;
    while (i < format.size() && std::isdigit(uint8_t(format[i]))) ++i;
  }
  // Exactly one character, the conversion letter, must follow the optional width and precision.
  if (i + 1 != format.size()) return false;
  const char letter = char(std::tolower(uint8_t(format[i])));
  switch (baseType) {
    case btInteger: case btByte: case btWord: case btBoolean: return letter == 'd' || letter == 'u' || letter == 'x';
    case btReal: return letter == 'e' || letter == 'f' || letter == 'g' || letter == 'n' || letter == 'm';
    case btString: return letter == 's';
    case btPointer: return letter == 'p';
    default: return true;
  }
}

TKXIdentifier* TKXCompiler::findFunction(std::string_view name) {
  // An identifier that is not a procedure kind, such as a variable with the same name, gives null.
  TKXIdentifier* id = scopes_->Lookup(name);
  return id && IsProcedureKind(id->Kind) ? id : nullptr;
}

void TKXCompiler::conditional(SemValue* rhs, SemValue& result) {
  // jumpElse and jumpEnd are offsets of jumps already emitted; the second branch's code is at the
  // end.
  SemValue& a = rhs[pos::ConditionalEnd::whenTrue];
  SemValue& b = rhs[pos::ConditionalEnd::whenFalse];
  checkSimple(b);
  TValueDesc bd = b.desc;
  const int32_t jumpElse = rhs[pos::ConditionalEnd::jumpElse].mark;
  const int32_t jumpEnd = rhs[pos::ConditionalEnd::jumpEnd].mark;
  TValueDesc ad = a.desc;
  // The first choice converts the second branch to the first branch's type, and record-like values
  // must then share the type name. For `c ? 1 : 2.5` this fails (Real does not convert to
  // Integer), so the next branch converts the first value to Real instead.
  if (convertible(bd, ad.BaseType) && (!ad.IsRecordLike() || SameText(ad.TypeName, bd.TypeName))) {
    loadAt(bd, ad.BaseType, kAtEnd);
    result.desc = ad;
  } else if (convertible(ad, bd.BaseType)) {
    // The conversion goes before the jump over the second branch.
    const int32_t before = Here();
    // conv is marked as on the stack, so loadAt emits only the conversion. It is inserted at
    // jumpEnd, at the end of the first branch before its jump over the second.
    TValueDesc conv = ad;
    conv.Access = acStack;
    loadAt(conv, bd.BaseType, jumpEnd);
    const int32_t grown = Here() - before;
    // jumpElse lies before the insertion, so its relative distance grows by the inserted length
    // and still lands at the start of the second branch.
    Patch(jumpElse, OperandAt(jumpElse) + grown);
    loadAt(bd, kNoConversion, kAtEnd);
    result.desc = conv;
    result.desc.BaseType = bd.BaseType;
    // The end jump has moved forward by `grown`, so it is patched at its new offset to reach the
    // current end.
    Patch(jumpEnd + grown, Here() - (jumpEnd + grown));
    if (opt(kOptOptimize)) Emit(Op::NOP);
    Label();
    result.sem = skValue;
    result.desc.Access = acStack;
    return;
  } else {
    fail(formatMessage(msg::ExpectedValueOfType, {TypeText(ad)}));
  }
  Patch(jumpEnd, Here() - jumpEnd);
  if (opt(kOptOptimize)) Emit(Op::NOP);
  Label();
  result.sem = skValue;
  result.desc.Access = acStack;
}

// Calls a compiler-named helper function (str, val) with the arguments
// already on the stack.
void TKXCompiler::callHelper(TKXIdentifier& fn, bool asStatement, SemValue& result) {
  // The CallState says that all of fn's parameters already have arguments on the stack, so
  // finishCall emits the call itself.
  CallState call;
  call.callee = &fn;
  call.args = int(fn.ParamTypes.size());
  call.savedExpected = call_.expected;
  call_.stack.push_back(call);
  SemValue callee;
  callee.sem = skCall;
  callee.ident = &fn;
  finishCall(callee, asStatement, result);
}

void TKXCompiler::builtin(A::Action action, SemValue* rhs, int count, SemValue& result) {
  (void)count;
  result.sem = skValue;
  switch (action) {
    case Length: {
      SemValue& e = rhs[pos::Length::Expression];
      checkSimple(e);
      if (e.desc.BaseType != btString && e.desc.BaseType != btChar)
        fail(formatMessage(msg::ExpectedValueOfType, {"string"}));
      // A constant is measured at compile time. A Char gives 1, or 0 for code 0, and text counts
      // up to its first zero byte, so 'abc' gives 3.
      if (e.desc.Access == acConstant) {
        int32_t n;
        if (e.desc.BaseType == btChar) n = e.desc.Value.Int ? 1 : 0;
        else {
          std::string_view t = TextOf(e.desc.Value.Text);
          size_t z = t.find('\0');
          n = int32_t(z == std::string_view::npos ? t.size() : z);
        }
        result.desc = IntConst(n);
        return;
      }
      // A non-constant Char is converted to a string first, so SLENGTH always receives a string.
      loadAt(e.desc, btString, kAtEnd);
      Emit(Op::SLENGTH);
      result.desc = TypeDesc(btInteger);
      return;
    }
    case SizeOf: case High: case Low: case HighOfDimension: case LowOfDimension: {
      const std::string& name = rhs[samePlace<pos::SizeOf::Identifier, pos::High::Identifier, pos::Low::Identifier,
                                                pos::HighOfDimension::Identifier, pos::LowOfDimension::Identifier>()].text;
      TKXIdentifier* id = scopes_->Lookup(name, true);
      // The identifier is marked as used even when only its type or bounds are read.
      id->Used = true;
      if (id->Kind != ikType && !IsVariableKind(id->Kind) && id->Kind != ikConstant)
        fail(formatMessage(msg::NotVariable, {name}));
      const TValueDesc& d = id->Desc;
      if (action == SizeOf) {
        // For an open array, the cell at Address + 4 holds the highest index, so the size is (high
        // + 1) * element size, computed at run time. For example, high 9 with 4-byte elements
        // gives 40.
        if (d.OpenArray) {
          Emit(Op::PUSHARG, id->Address + 4);
          Emit(Op::ADDC, 1);
          Emit(Op::PUSHC, scopes_->ElementSize(d));
          Emit(Op::MUL);
          result.desc = TypeDesc(btInteger);
          return;
        }
        result.desc = IntConst(int32_t(AlignedSize(scopes_->SizeOf(d))));
        return;
      }
      const bool high = action == High || action == HighOfDimension;
      if (action == HighOfDimension || action == LowOfDimension) {
        if (!d.IsArray()) fail(formatMessage(msg::NotArrayVariable, {name}));
        SemValue& k = rhs[samePlace<pos::HighOfDimension::Expression, pos::LowOfDimension::Expression>()];
        if (k.sem != skValue || k.desc.Access != acConstant || k.desc.BaseType != btInteger)
          fail(msg::ExpectedIntegerConstant);
        int32_t dim = k.desc.Value.Int;
        // The dimension must be an Integer constant. Dimensions outside 1..DimCount give 0 instead
        // of an error. For open arrays only High is read at run time; Low still comes from the
        // declaration.
        if (dim < 1 || dim > d.DimCount) result.desc = IntConst(0);
        else if (high && d.OpenArray) {
          Emit(Op::PUSHARG, id->Address + 4);
          result.desc = TypeDesc(btInteger);
        } else result.desc = IntConst(high ? d.High[dim - 1] : d.Low[dim - 1]);
        return;
      }
      // Plain High and Low of an array give the bounds of its last dimension.
      if (d.IsArray()) {
        if (high && d.OpenArray) {
          Emit(Op::PUSHARG, id->Address + 4);
          result.desc = TypeDesc(btInteger);
          return;
        }
        result.desc = IntConst(high ? d.High[d.DimCount - 1] : d.Low[d.DimCount - 1]);
        return;
      }
      switch (d.BaseType) {
        // Integer and Enum span the full 32-bit range, Char and Byte span 0..255, Word spans
        // 0..65535, and Boolean gives true for High and false for Low. The constants keep their
        // own base type.
        case btInteger: case btEnum: result.desc = IntConst(high ? 2147483647 : int32_t(-2147483647 - 1)); break;
        case btChar: result.desc = IntConst(high ? 255 : 0, btChar); break;
        case btByte: result.desc = IntConst(high ? 255 : 0, btByte); break;
        case btWord: result.desc = IntConst(high ? 65535 : 0, btWord); break;
        case btBoolean: result.desc = BoolConst(high); break;
        default: fail(msg::ExpectedOrdinalVariable);
      }
      return;
    }
    case AddressOf: case AddrFunction: {  // `@name`, `addr(name)`
      const std::string& name =
          rhs[action == AddressOf ? pos::AddressOf::Identifier : pos::AddrFunction::Identifier].text;
      TKXIdentifier* id = scopes_->Lookup(name, true);
      id->Used = true;
      if (IsVariableKind(id->Kind)) {
        emitVariableAddress(*id);
        if (id->Desc.OpenArray) Emit(Op::FREE, 4);
        result.desc = TypeDesc(btPointer);
        return;
      }
      if (id->Kind != ikProcedure && id->Kind != ikForward) fail(formatMessage(msg::CannotAddress, {name}));
      // A procedure's address is pushed as a constant. When it is still 0 or the procedure is
      // forward-declared, a fixup fills it in later. The pointer's type name is the procedure's
      // name.
      int32_t at = Emit(Op::PUSHC, id->Address);
      if (id->Address == 0 || id->Kind == ikForward) AddFixup(*id, at);
      result.desc = TypeDesc(btPointer, scopes_->Intern(id->Name));
      return;
    }
    case Str: case StrFormatted: {
      SemValue& e = rhs[samePlace<pos::Str::Expression, pos::StrFormatted::Expression>()];
      checkSimple(e);
      const bool formatted = action == StrFormatted;
      const SemValue& format = rhs[pos::StrFormatted::FormatString];  // when formatted
      TValueDesc d = e.desc;
      // Without a format, a String is passed through unchanged.
      if (d.BaseType == btString && !formatted) {
        loadAt(d, kNoConversion, kAtEnd);
        result.desc = TypeDesc(btString);
        return;
      }
      if (d.BaseType == btObject) {
        // Objects convert through the CObject ToString or ToStringFmt member.
        TKXIdentifier* m = scopes_->FindMember("CObject", formatted ? "ToStringFmt" : "ToString");
        if (!m) fail(formatMessage(msg::ConvertTypes, {TypeText(d), "string"}));
        loadAt(d, kNoConversion, kAtEnd);
        if (formatted) {
          TValueDesc f = TextConst(scopes_->Intern(format.token == grammar::tok::CHARCONST ? std::string(1, char(format.i))
                                                                                          : format.text));
          loadAt(f, btString, kAtEnd);
          // The exchange puts the object back on top, above the format string.
          Emit(Op::XCHG);
        }
        Emit(Op::SAVE);
        CallState call;
        call.callee = m;
        call.method = true;
        call.allocAt = Here();
        // The method call takes the format as its one argument when formatted, and no argument
        // otherwise.
        call.args = formatted ? 1 : 0;
        call.savedExpected = call_.expected;
        call_.stack.push_back(call);
        SemValue callee;
        callee.sem = skCall;
        callee.ident = m;
        finishCall(callee, false, result);
        return;
      }
      std::string suffix = formatted ? "ToStringFmt" : "ToString";
      TKXIdentifier* fn = nullptr;
      // A helper named after the value's type name plus the suffix is tried first. For a type
      // named TColor, that is TColorToString. If it is missing, the helper named after the base
      // type is used.
      if (d.TypeName) fn = findFunction(std::string(TextOf(d.TypeName)) + suffix);
      const bool byBase = !fn;
      if (!fn) fn = findFunction(std::string(BaseTypeName(d.BaseType)) + suffix);
      // The format is checked only for base-type helpers; a type's own helper receives any format.
      if (formatted && byBase && fn) {
        // The format is tried on a sample of the value's kind.
        std::string f = format.token == grammar::tok::CHARCONST ? std::string(1, char(format.i)) : format.text;
        if (!formatFits(f, d.BaseType)) fail(formatMessage(msg::FormatForType, {f, TypeText(d)}));
      }
      // A helper must take the value, plus the format when formatted: 2 parameters with a format,
      // 1 without.
      if (!fn || fn->ParamTypes.size() != (formatted ? 2u : 1u))
        fail(formatMessage(msg::ConvertTypes, {TypeText(d), "string"}));
      // The value is converted to the helper's first parameter type before the call.
      loadAt(d, fn->ParamTypes[0].BaseType, kAtEnd);
      if (formatted) {
        TValueDesc f = TextConst(scopes_->Intern(format.token == grammar::tok::CHARCONST
                                                     ? std::string(1, char(format.i))
                                                     : format.text));
        loadAt(f, btString, kAtEnd);
      }
      callHelper(*fn, false, result);
      return;
    }
    case Val: {
      SemValue& s = rhs[pos::Val::Expression];
      checkSimple(s);
      if (s.desc.BaseType != btString && s.desc.BaseType != btChar)
        fail(formatMessage(msg::ExpectedValueOfType, {"string"}));
      // The helper depends on the type the surrounding expression expects: StrToBoolDef for
      // Boolean, StrToFloatDef for Real, and StrToIntDef otherwise.
      const char* name =
          call_.expected == btBoolean ? "StrToBoolDef" : call_.expected == btReal ? "StrToFloatDef" : "StrToIntDef";
      TKXIdentifier* fn = findFunction(name);
      if (!fn || fn->ParamTypes.size() != 2) fail(formatMessage(msg::ConvertTypes, {TypeText(s.desc), "Integer"}));
      loadAt(s.desc, btString, kAtEnd);
      // 0 is pushed as the default argument, converted to Real when a Real is expected.
      Emit(Op::PUSHC, 0);
      if (call_.expected == btReal) Emit(Op::ITOF);
      callHelper(*fn, false, result);
      return;
    }
    default: unhandledAction(action);
  }
}

}  // namespace kx
