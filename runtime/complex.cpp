// Complex arithmetic on TComplex records, with the plain textbook formulas.
#include <cmath>

#include "runtime/complexfuncs.h"
#include "runtime/exports.h"
#include "runtime/fp_check.h"
#include "runtime/strfuncs.h"

namespace kx::rt {

TComplex Complex(double re, double im) { return {re, im}; }

TComplex CxAdd(CxRef a, CxRef b) {
  TComplex x = a.get(), y = b.get();
  return {fpChecked([&] { return x.Re + y.Re; }), fpChecked([&] { return x.Im + y.Im; })};
}

TComplex CxSub(CxRef a, CxRef b) {
  TComplex x = a.get(), y = b.get();
  return {fpChecked([&] { return x.Re - y.Re; }), fpChecked([&] { return x.Im - y.Im; })};
}

TComplex CxMul(CxRef a, CxRef b) {
  TComplex x = a.get(), y = b.get();
  // (a + bi)(c + di) = (ac - bd) + (bc + ad)i; for example (1 + 2i)(3 + 4i) = -5 + 10i.
  return {fpChecked([&] { return x.Re * y.Re - x.Im * y.Im; }),
          fpChecked([&] { return x.Im * y.Re + x.Re * y.Im; })};
}

// With d = |b|^2; a zero divisor is a division by zero, not 0/0.
TComplex CxDiv(CxRef a, CxRef b) {
  TComplex x = a.get(), y = b.get();
  // Multiplying a by the conjugate of b and dividing by d: (1 + 2i) / (1 + i) gives d = 2, real
  // part 3 / 2 = 1.5, imaginary part 1 / 2 = 0.5.
  double d = fpChecked([&] { return y.Re * y.Re + y.Im * y.Im; });
  if (d == 0) raiseZeroDivide();
  return {fpChecked([&] { return (x.Re * y.Re + x.Im * y.Im) / d; }),
          fpChecked([&] { return (x.Im * y.Re - x.Re * y.Im) / d; })};
}

TComplex CxNeg(CxRef a) {
  TComplex x = a.get();
  return {-x.Re, -x.Im};
}

// Equal when both parts compare equal as numbers (so 0 equals -0).
bool CxEqual(CxRef a, CxRef b) {
  TComplex x = a.get(), y = b.get();
  return x.Re == y.Re && x.Im == y.Im;
}

TComplex CxConj(CxRef a) {
  TComplex x = a.get();
  return {x.Re, -x.Im};
}

double CxAbs(CxRef a) {
  TComplex x = a.get();
  return fpChecked([&] {
    // Where long double has a wider range than double, squares of large parts do not overflow
    // before the root brings the result back.
    long double re = x.Re, im = x.Im;
    return double(std::sqrt(re * re + im * im));
  });
}

double CxArg(CxRef a) {
  TComplex x = a.get();
  // atan2 picks the quadrant from the signs of both parts, so -1 + 0i gives pi, not 0.
  return std::atan2(x.Im, x.Re);
}

// A "+" joins the parts only when Im is not negative (-0 included); otherwise the text of
// FloatToStr for Im follows the real part directly.
std::string CxToStr(TComplex a) { return FloatToStr(a.Re) + (a.Im >= 0 ? "+" : "") + FloatToStr(a.Im) + "i"; }

}  // namespace kx::rt

namespace kx::runtime {

void registerComplexExports() {
  using namespace kx::rt;
  KX_EXPORT(Complex); KX_EXPORT(CxAdd); KX_EXPORT(CxSub); KX_EXPORT(CxMul); KX_EXPORT(CxDiv);
  KX_EXPORT(CxNeg); KX_EXPORT(CxEqual); KX_EXPORT(CxConj); KX_EXPORT(CxAbs); KX_EXPORT(CxArg);
  KX_EXPORT(CxToStr);
}

}  // namespace kx::runtime
