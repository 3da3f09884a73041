// Mathematics: rounding, powers and logarithms, trigonometry, angles,
// comparison with tolerances and the special values.
//
// The computation runs in long double (x87 extended precision) and is
// rounded to a double at the end; fpChecked turns the faults the
// processor flags on the way into the machine's floating-point errors.
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "runtime/exports.h"
#include "runtime/fp_check.h"
#include "runtime/mathfuncs.h"

namespace kx::rt {
namespace {

using LD = long double;
constexpr LD kPi = std::numbers::pi_v<long double>;

// Rounds an extended result to a double inside the checked region, so an
// extended value beyond the double range counts as an overflow.
template <class F>
double ext(F&& f) {
  return fpChecked([&] { return double(f()); });
}

// A whole number wrapped into the 32-bit range: the low half of its 64-bit
// integer form.  A number with no 64-bit form (beyond the range, infinite or
// NaN) is an invalid operation, as in Round and Trunc.
double wrap32(LD whole) {
  // The negated test also rejects NaN, because every comparison with NaN is false. The range is
  // -2^63 inclusive to 2^63 exclusive, which is what int64_t can hold.
  if (!(whole >= -9223372036854775808.0L && whole < 9223372036854775808.0L)) raiseInvalidOp();
  // For example, 4294967297 (2^32 + 1) keeps the low half 1. 2147483648 keeps 0x80000000 and comes
  // back as -2147483648.
  return double(int32_t(uint32_t(uint64_t(int64_t(whole)))));
}

}  // namespace

// ---- Basic ----------------------------------------------------------------

double Int(double x) { return std::trunc(x); }
// Rounds in long double before wrapping, so Ceil(2.5) is 3 and Floor(-2.5) is -3.
double Ceil(double x) { return wrap32(std::ceil(LD(x))); }
double Floor(double x) { return wrap32(std::floor(LD(x))); }
double Abs(double x) { return std::fabs(x); }
// Negating through uint32_t avoids signed overflow. The most negative value, -2147483648, comes
// back unchanged.
int32_t AbsInt(int32_t value) { return value < 0 ? int32_t(0u - uint32_t(value)) : value; }
// When either operand is NaN the comparison is false and b is returned, so Min(NaN, 1) is 1 but
// Min(1, NaN) is NaN. Max behaves the same way.
double Min(double a, double b) { return a < b ? a : b; }
double Max(double a, double b) { return a > b ? a : b; }
int32_t MinInt(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t MaxInt(int32_t a, int32_t b) { return a > b ? a : b; }
// NaN and both signed zeros give 0.
int32_t Sign(double x) { return x < 0 ? -1 : x > 0 ? 1 : 0; }

void DivMod(uint32_t dividend, uint16_t divisor, Var<uint16_t> quotient, Var<uint16_t> remainder) {
  // The quotient must fit 16 bits. For example, 131072 / 1 raises EDivByZero just as a zero
  // divisor does, before either output is touched.
  if (divisor == 0 || dividend / divisor > 0xFFFF) throw EDivByZero(failureMessage(FailureKind::DivByZero));
  // Both destinations are checked before either is written, so a bad second address leaves the
  // first variable unchanged.
  mem::check(quotient.address(), 2);
  mem::check(remainder.address(), 2);
  quotient.set(uint16_t(dividend / divisor));
  remainder.set(uint16_t(dividend % divisor));
}

double Sqrt(double x) { return ext([&] { return std::sqrt(LD(x)); }); }
double Exp(double x) { return ext([&] { return std::exp(LD(x)); }); }
double Ln(double x) { return ext([&] { return std::log(LD(x)); }); }
double Log10(double x) { return ext([&] { return std::log10(LD(x)); }); }
double Log2(double x) { return ext([&] { return std::log2(LD(x)); }); }
double LnXP1(double x) { return ext([&] { return std::log1p(LD(x)); }); }
// Computes ln x / ln base; for example, LogN(2, 8) = ln 8 / ln 2 = 3. A base of 1 makes the
// divisor zero.
double LogN(double base, double x) { return ext([&] { return std::log(LD(x)) / std::log(LD(base)); }); }

double IntPower(double base, int32_t exponent) {
  return ext([&] {
    // Widened to 64 bits so that -2147483648 negates without overflow.
    uint64_t e = exponent < 0 ? uint64_t(-int64_t(exponent)) : uint64_t(exponent);
    LD result = 1, b = base;
    // Square-and-multiply. An exponent of 5 (binary 101) multiplies result by b and then by b^4,
    // taking three passes.
    while (e) {
      if (e & 1) result *= b;
      b *= b;
      e >>= 1;
    }
    // A negative exponent takes the reciprocal of the whole product. With base 0 that is a
    // division by zero inside the checked region.
    return exponent < 0 ? 1 / result : result;
  });
}

double Power(double base, double exponent) {
  // Comes before every other case, so even a zero or NaN base raised to 0 gives 1.
  if (exponent == 0) return 1;
  // Returns early so the log route below never sees ln 0.
  if (base == 0 && exponent > 0) return 0;
  // Whole exponents within the int32 range go through IntPower, so Power(-2, 3) is -8. A negative
  // base with a fractional exponent reaches the log of a negative number inside ext.
  if (exponent == std::trunc(exponent) && std::fabs(exponent) <= 2147483647.0)
    return IntPower(base, int32_t(exponent));
  return ext([&] { return std::exp(LD(exponent) * std::log(LD(base))); });
}

double Hypot(double x, double y) { return ext([&] { return std::hypot(LD(x), LD(y)); }); }

void Frexp(double x, Var<double> mantissa, Var<int32_t> exponent) {
  int e = 0;
  double m = std::frexp(x, &e);
  mem::check(mantissa.address(), 8);
  mem::check(exponent.address(), 4);
  mantissa.set(m);
  exponent.set(int32_t(e));
}

double Ldexp(double x, int32_t exponent) { return ext([&] { return std::ldexp(LD(x), exponent); }); }

// ---- Trigonometric and hyperbolic ----------------------------------------

double Sin(double x) { return ext([&] { return std::sin(LD(x)); }); }
double Cos(double x) { return ext([&] { return std::cos(LD(x)); }); }
double Tan(double x) { return ext([&] { return std::tan(LD(x)); }); }
void SinCos(double x, Var<double> sine, Var<double> cosine) {
  // Both values are computed before the addresses are checked, so a math error leaves both outputs
  // unwritten.
  double s = Sin(x), c = Cos(x);
  mem::check(sine.address(), 8);
  mem::check(cosine.address(), 8);
  sine.set(s);
  cosine.set(c);
}
double ArcSin(double x) { return ext([&] { return std::asin(LD(x)); }); }
double ArcCos(double x) { return ext([&] { return std::acos(LD(x)); }); }
double ArcTan(double x) { return ext([&] { return std::atan(LD(x)); }); }
double ArcTan2(double y, double x) { return ext([&] { return std::atan2(LD(y), LD(x)); }); }
double Sec(double x) { return ext([&] { return 1 / std::cos(LD(x)); }); }
double Csc(double x) { return ext([&] { return 1 / std::sin(LD(x)); }); }
double Cot(double x) { return ext([&] { return 1 / std::tan(LD(x)); }); }
double ArcSec(double x) { return ext([&] { return std::acos(1 / LD(x)); }); }
double ArcCsc(double x) { return ext([&] { return std::asin(1 / LD(x)); }); }
// A zero argument returns pi/2 directly rather than taking atan of 1/0.
double ArcCot(double x) { return x == 0 ? double(kPi / 2) : ext([&] { return std::atan(1 / LD(x)); }); }
double Sinh(double x) { return ext([&] { return std::sinh(LD(x)); }); }
double Cosh(double x) { return ext([&] { return std::cosh(LD(x)); }); }
double Tanh(double x) { return ext([&] { return std::tanh(LD(x)); }); }
double SecH(double x) { return ext([&] { return 1 / std::cosh(LD(x)); }); }
double CscH(double x) { return ext([&] { return 1 / std::sinh(LD(x)); }); }
double CotH(double x) { return ext([&] { return 1 / std::tanh(LD(x)); }); }
double ArcSinh(double x) { return ext([&] { return std::asinh(LD(x)); }); }
double ArcCosh(double x) { return ext([&] { return std::acosh(LD(x)); }); }
double ArcTanh(double x) { return ext([&] { return std::atanh(LD(x)); }); }
double ArcSecH(double x) { return ext([&] { return std::acosh(1 / LD(x)); }); }
double ArcCscH(double x) { return ext([&] { return std::asinh(1 / LD(x)); }); }
double ArcCotH(double x) { return ext([&] { return std::atanh(1 / LD(x)); }); }

// ---- Angles (one cycle = 2 pi radians = 360 degrees = 400 grads) ------------

double DegToRad(double x) { return ext([&] { return LD(x) * (kPi / 180); }); }
double RadToDeg(double x) { return ext([&] { return LD(x) * (180 / kPi); }); }
double GradToRad(double x) { return ext([&] { return LD(x) * (kPi / 200); }); }
double RadToGrad(double x) { return ext([&] { return LD(x) * (200 / kPi); }); }
double CycleToRad(double x) { return ext([&] { return LD(x) * (2 * kPi); }); }
double RadToCycle(double x) { return ext([&] { return LD(x) / (2 * kPi); }); }
// Multiplies before dividing in long double: DegToGrad(90) = 36000 / 360 = 100.
double DegToGrad(double x) { return ext([&] { return LD(x) * 400 / 360; }); }
double GradToDeg(double x) { return ext([&] { return LD(x) * 360 / 400; }); }
double CycleToDeg(double x) { return ext([&] { return LD(x) * 360; }); }
double DegToCycle(double x) { return ext([&] { return LD(x) / 360; }); }
double CycleToGrad(double x) { return ext([&] { return LD(x) * 400; }); }
double GradToCycle(double x) { return ext([&] { return LD(x) / 400; }); }

// ---- Comparison and special values --------------------------------------------

constexpr double kResolution = 1e-12;

// A fixed absolute tolerance, unlike SameValue's relative one.
bool IsZero(double x) { return std::fabs(x) <= kResolution; }
bool SameValue(double a, double b, double epsilon) {
  // An epsilon of 0 selects 1e-12 times the smaller magnitude, with 1e-12 as the floor. For 1e6
  // and 1e6 + 1e-7, epsilon is 1e-6, so the two count as the same.
  if (epsilon == 0) epsilon = std::max(std::min(std::fabs(a), std::fabs(b)) * kResolution, kResolution);
  // Subtracting the smaller from the larger keeps the difference non-negative. A NaN operand makes
  // both tests false.
  return a > b ? a - b <= epsilon : b - a <= epsilon;
}
int32_t CompareValue(double a, double b, double epsilon) {
  if (SameValue(a, b, epsilon)) return 0;
  // Values that are not the same and not ordered, such as a NaN operand, give 1.
  return a < b ? -1 : 1;
}
bool InRange(double value, double low, double high) { return low <= value && value <= high; }
// Low is tested first, so when low exceeds high a value below low still returns low.
double EnsureRange(double value, double low, double high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

// Both round x / 10^digit to a whole number in extended precision: the
// default rounding mode takes halves to the even neighbour, round away
// from zero.
// The power of ten is exact for the digits that matter, so it divides for
// positive digits and multiplies for negative ones (10^-2 has no exact form).
template <class Round>
double roundToDigit(double x, int32_t digit, Round round) {
  // For example, 0.125 with digit -2 becomes 12.5. RoundTo gives 12, hence 0.12; SimpleRoundTo
  // gives 13, hence 0.13.
  return ext([&] {
    if (digit >= 0) {
      LD f = std::pow(10.0L, LD(digit));
      return round(LD(x) / f) * f;
    }
    LD f = std::pow(10.0L, -LD(digit));
    return round(LD(x) * f) / f;
  });
}
double RoundTo(double x, int32_t digit) {
  // nearbyint follows the current rounding mode, which is to-nearest-even by default, and does not
  // raise the inexact flag.
  return roundToDigit(x, digit, [](LD v) { return std::nearbyint(v); });
}
double SimpleRoundTo(double x, int32_t digit) {
  // std::round takes halves away from zero whatever the rounding mode.
  return roundToDigit(x, digit, [](LD v) { return std::round(v); });
}

double Nan() {
  const uint64_t bits = 0xFFF8000000000000ull;
  double d;
  // memcpy copies the bit pattern into the double without the aliasing problems of a pointer cast.
  std::memcpy(&d, &bits, 8);
  return d;
}
double Infinity() { return std::numeric_limits<double>::infinity(); }
double NegInfinity() { return -std::numeric_limits<double>::infinity(); }
bool IsNan(double x) { return std::isnan(x); }
bool IsInfinite(double x) { return std::isinf(x); }

}  // namespace kx::rt

namespace kx::runtime {

void registerMathExports() {
  using namespace kx::rt;
  KX_EXPORT(Int); KX_EXPORT(Ceil); KX_EXPORT(Floor); KX_EXPORT(Abs); KX_EXPORT(AbsInt);
  KX_EXPORT(Min); KX_EXPORT(Max); KX_EXPORT(MinInt); KX_EXPORT(MaxInt); KX_EXPORT(Sign);
  KX_EXPORT(DivMod); KX_EXPORT(Sqrt); KX_EXPORT(Exp); KX_EXPORT(Ln); KX_EXPORT(Log10);
  KX_EXPORT(Log2); KX_EXPORT(LnXP1); KX_EXPORT(LogN); KX_EXPORT(Power); KX_EXPORT(IntPower);
  KX_EXPORT(Hypot); KX_EXPORT(Frexp); KX_EXPORT(Ldexp);
  KX_EXPORT(Sin); KX_EXPORT(Cos); KX_EXPORT(Tan); KX_EXPORT(SinCos); KX_EXPORT(ArcSin);
  KX_EXPORT(ArcCos); KX_EXPORT(ArcTan); KX_EXPORT(ArcTan2);
  // KX_EXPORT_AS also exports Sec, Csc and Cot under a second name each, so scripts can call
  // either spelling.
  KX_EXPORT(Sec); KX_EXPORT_AS("Secant", Sec); KX_EXPORT(Csc); KX_EXPORT_AS("Cosecant", Csc);
  KX_EXPORT(Cot); KX_EXPORT_AS("Cotan", Cot);
  KX_EXPORT(ArcSec); KX_EXPORT(ArcCsc); KX_EXPORT(ArcCot); KX_EXPORT(Sinh); KX_EXPORT(Cosh);
  KX_EXPORT(Tanh); KX_EXPORT(SecH); KX_EXPORT(CscH); KX_EXPORT(CotH); KX_EXPORT(ArcSinh);
  KX_EXPORT(ArcCosh); KX_EXPORT(ArcTanh); KX_EXPORT(ArcSecH); KX_EXPORT(ArcCscH); KX_EXPORT(ArcCotH);
  KX_EXPORT(DegToRad); KX_EXPORT(RadToDeg); KX_EXPORT(GradToRad); KX_EXPORT(RadToGrad);
  KX_EXPORT(CycleToRad); KX_EXPORT(RadToCycle); KX_EXPORT(DegToGrad); KX_EXPORT(GradToDeg);
  KX_EXPORT(CycleToDeg); KX_EXPORT(DegToCycle); KX_EXPORT(CycleToGrad); KX_EXPORT(GradToCycle);
  KX_EXPORT(IsZero); KX_EXPORT(SameValue); KX_EXPORT(CompareValue); KX_EXPORT(InRange);
  KX_EXPORT(EnsureRange); KX_EXPORT(RoundTo); KX_EXPORT(SimpleRoundTo); KX_EXPORT(Nan);
  KX_EXPORT(Infinity); KX_EXPORT(NegInfinity); KX_EXPORT(IsNan); KX_EXPORT(IsInfinite);
}

}  // namespace kx::runtime
