// Mathematics: random choices, statistics over lists and the
// time-value-of-money functions.
//
// Sums run in long double.  The finance functions keep the sign convention
// of money paid out negative and received positive, and raise
// EInvalidArgument named after the function for arguments outside their
// domain.
#include <cmath>

#include "runtime/exports.h"
#include "runtime/fp_check.h"
#include "runtime/mathfuncs.h"
#include "runtime/random.h"

namespace kx::rt {
namespace {

using LD = long double;

template <class F>
double ext(F&& f) {
  return fpChecked([&] { return double(f()); });
}

LD sumOf(const RealList& v) {
  LD s = 0;
  for (int32_t i = 0; i < v.size(); ++i) s += v[i];
  return s;
}

LD totalVariance(const RealList& v) {
  const int32_t n = v.size();
  if (n == 0) return 0;
  LD mean = sumOf(v) / n, t = 0;
  for (int32_t i = 0; i < n; ++i) {
    LD d = v[i] - mean;
    t += d * d;
  }
  return t;
}

// Sample variance: total variance / (n - 1); one value divides by zero.
LD sampleVariance(const RealList& v) {
  if (v.size() == 0) return 0;
  if (v.size() == 1) raiseZeroDivide();
  return totalVariance(v) / (v.size() - 1);
}

[[noreturn]] void invalidArgument(const char* function) { throw EInvalidArgument(function); }

// (1 + r)^n, refusing a rate of -1 or less and a factor above 1e16.
LD compound(LD r, int32_t n, const char* function) {
  if (r <= -1) invalidArgument(function);
  LD c = std::pow(1 + r, LD(n));
  if (c > 1e16L) invalidArgument(function);
  return c;
}

// The annuity factor (c - 1) / r * (1 + r * timing), n when r is 0.
LD annuity(LD r, int32_t n, LD c, int32_t timing) {
  if (r == 0) return n;
  return (c - 1) / r * (1 + r * (timing != 0 ? 1 : 0));
}

LD payment(LD r, int32_t n, LD present, LD future, int32_t timing, const char* function) {
  LD c = compound(r, n, function);
  return -(future + present * c) / annuity(r, n, c, timing);
}

LD futureValue(LD r, int32_t n, LD pay, LD present, int32_t timing, const char* function) {
  LD c = compound(r, n, function);
  return -(pay * annuity(r, n, c, timing) + present * c);
}

}  // namespace

// ---- Random values ------------------------------------------------------------

int32_t RandomRange(int32_t from, int32_t to) {
  int32_t low = from < to ? from : to, high = from < to ? to : from;
  return int32_t(uint32_t(low) + randomBelow(uint32_t(high) - uint32_t(low)));
}
double RandomFrom(RealList values) { return values.size() == 0 ? 0 : values[int32_t(randomBelow(uint32_t(values.size())))]; }
int32_t RandomFromInt(IntList values) { return values.size() == 0 ? 0 : values[int32_t(randomBelow(uint32_t(values.size())))]; }

double RandG(double mean, double deviation) {
  return ext([&] {
    LD u, v, s;
    do {
      u = 2 * LD(randomUniform()) - 1;
      v = 2 * LD(randomUniform()) - 1;
      s = u * u + v * v;
    } while (s >= 1 || s == 0);
    return u * std::sqrt(-2 * std::log(s) / s) * deviation + mean;
  });
}

// ---- Statistics -----------------------------------------------------------------

double Sum(RealList values) { return ext([&] { return sumOf(values); }); }
double SumOfSquares(RealList values) {
  return ext([&] {
    LD s = 0;
    for (int32_t i = 0; i < values.size(); ++i) s += LD(values[i]) * values[i];
    return s;
  });
}
void SumsAndSquares(RealList values, Var<double> sum, Var<double> squares) {
  double s = Sum(values), q = SumOfSquares(values);
  mem::check(sum.address(), 8);
  mem::check(squares.address(), 8);
  sum.set(s);
  squares.set(q);
}
double Mean(RealList values) { return values.size() == 0 ? 0 : ext([&] { return sumOf(values) / values.size(); }); }
double TotalVariance(RealList values) { return ext([&] { return totalVariance(values); }); }
double Variance(RealList values) { return ext([&] { return sampleVariance(values); }); }
double StdDev(RealList values) { return ext([&] { return std::sqrt(sampleVariance(values)); }); }
double PopnVariance(RealList values) {
  return values.size() == 0 ? 0 : ext([&] { return totalVariance(values) / values.size(); });
}
double PopnStdDev(RealList values) {
  return values.size() == 0 ? 0 : ext([&] { return std::sqrt(totalVariance(values) / values.size()); });
}
void MeanAndStdDev(RealList values, Var<double> mean, Var<double> deviation) {
  double m = Mean(values), d = StdDev(values);
  mem::check(mean.address(), 8);
  mem::check(deviation.address(), 8);
  mean.set(m);
  deviation.set(d);
}

void MomentSkewKurtosis(RealList values, Var<double> m1, Var<double> m2, Var<double> m3, Var<double> m4,
                        Var<double> skew, Var<double> kurtosis) {
  double r[6] = {0, 0, 0, 0, 0, 0};
  const int32_t n = values.size();
  if (n > 0) {
    fpChecked([&] {
      LD mean = sumOf(values) / n, s2 = 0, s3 = 0, s4 = 0;
      for (int32_t i = 0; i < n; ++i) {
        LD d = values[i] - mean, d2 = d * d;
        s2 += d2;
        s3 += d2 * d;
        s4 += d2 * d2;
      }
      LD c2 = s2 / n, c3 = s3 / n, c4 = s4 / n;
      r[0] = double(mean);
      r[1] = double(c2);
      r[2] = double(c3);
      r[3] = double(c4);
      r[4] = double(c3 / std::pow(c2, 1.5L));
      r[5] = double(c4 / (c2 * c2));
      return 0;
    });
  }
  const Var<double>* out[6] = {&m1, &m2, &m3, &m4, &skew, &kurtosis};
  for (auto* v : out) mem::check(v->address(), 8);
  for (int k = 0; k < 6; ++k) out[k]->set(r[k]);
}

double Norm(RealList values) { return ext([&] { return std::sqrt(LD(SumOfSquares(values))); }); }
double MinValue(RealList values) {
  if (values.size() == 0) return 0;
  double m = values[0];
  for (int32_t i = 1; i < values.size(); ++i)
    if (values[i] < m) m = values[i];
  return m;
}
double MaxValue(RealList values) {
  if (values.size() == 0) return 0;
  double m = values[0];
  for (int32_t i = 1; i < values.size(); ++i)
    if (values[i] > m) m = values[i];
  return m;
}
double Poly(double x, RealList coefficients) {
  return ext([&] {
    LD r = 0;
    for (int32_t i = coefficients.size(); i-- > 0;) r = r * x + coefficients[i];
    return r;
  });
}

int32_t SumInt(IntList values) {
  uint32_t s = 0;
  for (int32_t i = 0; i < values.size(); ++i) s += uint32_t(values[i]);
  return int32_t(s);
}
int32_t MaxIntValue(IntList values) {
  if (values.size() == 0) return 0;
  int32_t m = values[0];
  for (int32_t i = 1; i < values.size(); ++i)
    if (values[i] > m) m = values[i];
  return m;
}
double MinIntValue(IntList values) {
  if (values.size() == 0) return 0;
  int32_t m = values[0];
  for (int32_t i = 1; i < values.size(); ++i)
    if (values[i] < m) m = values[i];
  return m;
}

// ---- Finance ------------------------------------------------------------------------

double FutureValue(double rate, int32_t periods, double pay, double present, int32_t timing) {
  return ext([&] { return futureValue(rate, periods, pay, present, timing, "FutureValue"); });
}

double PresentValue(double rate, int32_t periods, double pay, double future, int32_t timing) {
  return ext([&] {
    LD c = compound(rate, periods, "PresentValue");
    return -(future + pay * annuity(rate, periods, c, timing)) / c;
  });
}

double Payment(double rate, int32_t periods, double present, double future, int32_t timing) {
  return ext([&] { return payment(rate, periods, present, future, timing, "Payment"); });
}

double NumberOfPeriods(double rate, double pay, double present, double future, int32_t timing) {
  return ext([&]() -> LD {
    LD r = rate, t = timing != 0 ? 1 : 0;
    if (r <= -1) invalidArgument("NumberOfPeriods");
    if (std::fabs(r) < 6.1e-5L) return -(LD(future) + present) / (pay * (1 + r * t) + present * r);
    // future + present c + k (c - 1) = 0 with k = payment (1 + r t) / r.
    LD k = pay * (1 + r * t) / r;
    return std::log((k - future) / (present + k)) / std::log1p(r);
  });
}

// Newton's method on y = ln(1 + r) for future + present c + payment a = 0,
// divided by c so that long terms do not make the function grow like c
// (from a start of 10% a 30-year monthly loan would need far more than 15
// steps).  The start is the rate at which the interest paid over the term,
// spread over half the principal, would be earned.
double InterestRate(int32_t periods, double pay, double present, double future, int32_t timing) {
  return ext([&]() -> LD {
    const LD n = periods, t = timing != 0 ? 1 : 0;
    LD start = 0.1L;
    const LD principal = present != 0 ? LD(present) : -LD(future);
    if (principal != 0 && n > 0) {
      LD estimate = -2 * (LD(pay) * n + present + future) / (principal * n);
      if (std::isfinite(estimate) && estimate > -0.9L && estimate < 10) start = estimate;
    }
    LD y = std::log1p(start);
    for (int step = 0; step < 15; ++step) {
      // A compound factor above 1e16 (or its reciprocal) ends the search.
      if (std::fabs(n * y) > std::log(1e16L)) break;
      LD r = std::expm1(y), d = std::exp(-n * y);
      LD q, dq;  // (1 - d) / r and its derivative by r
      if (std::fabs(r) < 1e-9L) {
        q = n - n * (n + 1) / 2 * r;
        dq = -n * (n + 1) / 2;
      } else {
        q = (1 - d) / r;
        dq = (n * d / (1 + r) * r - (1 - d)) / (r * r);
      }
      LD a = q * (1 + r * t), da = dq * (1 + r * t) + q * t;
      LD g = present + pay * a + future * d;
      LD dgdy = (pay * da - future * n * d / (1 + r)) * (1 + r);
      if (dgdy == 0 || !std::isfinite(dgdy)) break;
      LD next = y - g / dgdy;
      if (!std::isfinite(next)) break;
      if (std::fabs(next - y) <= 1e-14L * (1 + std::fabs(y))) return std::expm1(next);
      y = next;
    }
    invalidArgument("InterestRate");
  });
}

// The interest part of the payment of period k: the interest on the balance
// left after k - 1 payments (nothing in the first period when payments come
// at the start).
static LD interestPart(LD r, int32_t period, int32_t periods, LD present, LD future, int32_t timing,
                       const char* function) {
  if (period < 1 || period > periods) invalidArgument(function);
  LD pay = payment(r, periods, present, future, timing, function);
  if (timing != 0 && period == 1) return 0;
  LD balance = futureValue(r, period - 1, pay, present, timing, function);
  LD interest = balance * r;
  if (timing != 0) interest /= 1 + r;
  return interest;
}

double InterestPayment(double rate, int32_t period, int32_t periods, double present, double future,
                       int32_t timing) {
  return ext([&] { return interestPart(rate, period, periods, present, future, timing, "InterestPayment"); });
}

double PeriodPayment(double rate, int32_t period, int32_t periods, double present, double future,
                     int32_t timing) {
  return ext([&] {
    LD interest = interestPart(rate, period, periods, present, future, timing, "PeriodPayment");
    return payment(rate, periods, present, future, timing, "PeriodPayment") - interest;
  });
}

double NetPresentValue(double rate, RealList flows, int32_t timing) {
  return ext([&] {
    if (rate <= -1) invalidArgument("NetPresentValue");
    LD r = 1 + LD(rate), discount = timing != 0 ? 1 : 1 / r, total = 0;
    for (int32_t i = 0; i < flows.size(); ++i) {
      total += flows[i] * discount;
      discount /= r;
    }
    return total;
  });
}

// Newton's method on y = ln(1 + r) for the sum of flow_i (1 + r)^-i = 0.
double InternalRateOfReturn(double guess, RealList flows) {
  const int32_t n = flows.size();
  if (n == 0) return 0;
  bool positive = false, negative = false;
  for (int32_t i = 0; i < n; ++i) {
    if (flows[i] > 0) positive = true;
    if (flows[i] < 0) negative = true;
  }
  if (!positive || !negative) return -1;
  if (guess <= -1) throw EInvalidArgument("InternalRateOfReturn");
  return ext([&]() -> LD {
    LD y = std::log1p(LD(guess));
    for (int step = 0; step < 15; ++step) {
      LD f = 0, df = 0;
      for (int32_t i = 0; i < n; ++i) {
        LD term = flows[i] * std::exp(-i * y);
        f += term;
        df -= i * term;
      }
      if (df == 0 || !std::isfinite(df) || !std::isfinite(f)) break;
      LD next = y - f / df;
      if (!std::isfinite(next)) break;
      if (std::fabs(next - y) <= 1e-14L * (1 + std::fabs(y))) return std::expm1(next);
      y = next;
    }
    invalidArgument("InternalRateOfReturn");
  });
}

double SLNDepreciation(double cost, double salvage, int32_t life) {
  return ext([&] { return (LD(cost) - salvage) / life; });
}

double SYDDepreciation(double cost, double salvage, int32_t life, int32_t period) {
  return ext([&] { return (LD(cost) - salvage) * (LD(life) - period + 1) * 2 / (LD(life) * (LD(life) + 1)); });
}

// Constant rate 2 / life on the declining book value, which never falls
// below salvage.  The book value after k periods is therefore
// max(cost (1 - rate)^k, salvage), and the depreciation of a period is the
// drop across it; a period outside 1..life depreciates nothing.
double DoubleDecliningBalance(double cost, double salvage, int32_t life, int32_t period) {
  return ext([&]() -> LD {
    if (period < 1 || period > life || cost <= salvage) return 0;
    const LD keep = 1 - LD(2) / life;
    auto book = [&](int32_t k) { return std::max(LD(cost) * std::pow(keep, LD(k)), LD(salvage)); };
    return book(period - 1) - book(period);
  });
}

}  // namespace kx::rt

namespace kx::runtime {

void registerStatisticsExports() {
  using namespace kx::rt;
  KX_EXPORT(RandomRange); KX_EXPORT(RandomFrom); KX_EXPORT(RandomFromInt); KX_EXPORT(RandG);
  KX_EXPORT(Sum); KX_EXPORT(SumOfSquares); KX_EXPORT(SumsAndSquares); KX_EXPORT(Mean);
  KX_EXPORT(TotalVariance); KX_EXPORT(Variance); KX_EXPORT(StdDev); KX_EXPORT(PopnVariance);
  KX_EXPORT(PopnStdDev); KX_EXPORT(MeanAndStdDev); KX_EXPORT(MomentSkewKurtosis); KX_EXPORT(Norm);
  KX_EXPORT(MinValue); KX_EXPORT(MaxValue); KX_EXPORT(Poly); KX_EXPORT(SumInt);
  KX_EXPORT(MaxIntValue); KX_EXPORT(MinIntValue);
  KX_EXPORT(FutureValue); KX_EXPORT(PresentValue); KX_EXPORT(Payment); KX_EXPORT(NumberOfPeriods);
  KX_EXPORT(InterestRate); KX_EXPORT(InterestPayment); KX_EXPORT(PeriodPayment);
  KX_EXPORT(NetPresentValue); KX_EXPORT(InternalRateOfReturn); KX_EXPORT(SLNDepreciation);
  KX_EXPORT(SYDDepreciation); KX_EXPORT(DoubleDecliningBalance);
}

}  // namespace kx::runtime
