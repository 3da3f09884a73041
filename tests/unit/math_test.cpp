// Mathematics, statistics and finance: known values, the floating-point
// faults as error kinds, the integer rules, and the exports' cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "runtime/exports.h"
#include "runtime/fp_check.h"
#include "runtime/mathfuncs.h"
#include "runtime/random.h"
#include "tests/unit/native_harness.h"
#include "vm/heap.h"

namespace kx {
namespace {

using test::MachineVar;
using test::NativeHarness;

// Exercises the runtime's math, statistics, finance and random functions in two ways: directly
// through the rt functions, and by name through NativeHarness, which pushes arguments as machine
// cells and reports the call's kind and result. MachineList and MachineVar place inputs and
// out-parameters in machine memory, so functions that take open arrays or addresses read and write
// real machine addresses. Suites that call by name register the exports once in SetUpTestSuite,
// before any harness lookup. Faults are checked by the exception's class name, and finance domain
// errors also by a message naming the function.
constexpr double kPi = std::numbers::pi;

// A list of numbers in machine memory, handed over as an open array.
template <class T>
class MachineList {
 public:
  // Asks for the element bytes plus 8, so an empty list still requests a nonzero block. The
  // elements are then stored back to back at sizeof(T) strides, and the count is kept as a 32-bit
  // value for the open-array bound.
  explicit MachineList(std::vector<T> v) : n_(int32_t(v.size())), at_(mem::allocateZeroed(v.size() * sizeof(T) + 8)) {
    for (size_t i = 0; i < v.size(); ++i) mem::store<T>(at_ + Addr(i * sizeof(T)), v[i]);
  }
  // The block is released here, so every descriptor from open() or address() must be used while
  // the list is alive.
  ~MachineList() { mem::release(at_); }
  // An open array carries the address and the highest index, not the count. Three elements give a
  // high of 2, and an empty list gives -1.
  rt::OpenArray<T> open() const { return {at_, n_ - 1}; }
  Addr address() const { return at_; }
  // This is the same high bound as open(), for tests that push the address and bound as separate
  // cells.
  int32_t high() const { return n_ - 1; }

 private:
  int32_t n_;
  Addr at_;
};
using Reals = MachineList<double>;
using Ints = MachineList<int32_t>;

class MathExports : public ::testing::Test {
 protected:
  // The exports are registered once for the suite, so every NativeHarness call by name in these
  // tests can find its function.
  static void SetUpTestSuite() { runtime::registerExports(); }
};

TEST_F(MathExports, OneArgumentFunctionsGiveKnownValues) {
  // Ceil and Floor results come back as whole numbers cut to 32 bits. Floor(4294967301.5) is
  // 4294967301, which leaves 5; Ceil(2^31) wraps to -2^31; and -2^63 leaves 0. LnXP1(1e-20) must
  // give 1e-20, where computing ln(1 + x) directly would lose x entirely.
  struct Case {
    const char* name;
    double x, expected;
  } cases[] = {
      {"Int", -2.7, -2},        {"Abs", -3.5, 3.5},        {"Sqrt", 2, std::sqrt(2.0)},
      {"Exp", 1, std::numbers::e}, {"Ln", std::numbers::e, 1}, {"Log10", 1000, 3},
      {"Log2", 1024, 10},       {"LnXP1", 1e-20, 1e-20},   {"Sin", kPi / 6, 0.5},
      {"Cos", kPi / 3, 0.5},    {"Tan", kPi / 4, 1},       {"ArcSin", 1, kPi / 2},
      {"ArcCos", -1, kPi},      {"ArcTan", 1, kPi / 4},    {"Sec", kPi / 3, 2},
      {"Secant", kPi / 3, 2},   {"Csc", kPi / 6, 2},       {"Cosecant", kPi / 6, 2},
      {"Cot", kPi / 4, 1},      {"Cotan", kPi / 4, 1},     {"ArcSec", 2, kPi / 3},
      {"ArcCsc", 2, kPi / 6},   {"ArcCot", 0, kPi / 2},    {"ArcCot", 1, kPi / 4},
      {"Sinh", 1, std::sinh(1.0)}, {"Cosh", 1, std::cosh(1.0)}, {"Tanh", 1, std::tanh(1.0)},
      {"SecH", 1, 1 / std::cosh(1.0)}, {"CscH", 1, 1 / std::sinh(1.0)}, {"CotH", 1, 1 / std::tanh(1.0)},
      {"ArcSinh", std::sinh(2.0), 2}, {"ArcCosh", std::cosh(2.0), 2}, {"ArcTanh", 0.5, std::atanh(0.5)},
      {"ArcSecH", 0.5, std::acosh(2.0)}, {"ArcCscH", 0.5, std::asinh(2.0)}, {"ArcCotH", 2, std::atanh(0.5)},
      {"DegToRad", 180, kPi},   {"RadToDeg", kPi, 180},    {"GradToRad", 200, kPi},
      {"RadToGrad", kPi, 200},  {"CycleToRad", 1, 2 * kPi}, {"RadToCycle", kPi, 0.5},
      {"DegToGrad", 90, 100},   {"GradToDeg", 100, 90},    {"CycleToDeg", 0.25, 90},
      {"DegToCycle", 90, 0.25}, {"CycleToGrad", 0.5, 200}, {"GradToCycle", 100, 0.25},
      {"Ceil", -0.5, 0},        {"Floor", -0.5, -1},       {"Ceil", 1.2, 2},
      {"Floor", 4294967296.0 + 5.5, 5}, {"Ceil", 2147483648.0, -2147483648.0},
      {"Floor", -9223372036854775808.0, 0},
  };
  NativeHarness h;
  for (const Case& c : cases) {
    h.pushReal(c.x);
    test::CallOutcome r = h.call(c.name);
    EXPECT_EQ(r.kind, CallKind::FFunc) << c.name;
    // The tolerance is relative above magnitude 1. An expected 180 allows 1.8e-12, and an expected
    // 0.5 keeps the floor of 1e-14.
    EXPECT_NEAR(r.real, c.expected, 1e-14 * std::max(1.0, std::fabs(c.expected))) << c.name << "(" << c.x << ")";
  }
}

TEST_F(MathExports, FaultsBecomeTheMachinesErrorKinds) {
  NativeHarness h;
  // Ln and Log10 separate a pole (0 gives EZeroDivide) from a domain error (-1 gives EInvalidOp).
  // The last Ceil case is 2^63, one past the largest signed 64-bit value.
  struct Case {
    const char* name;
    double x;
    const char* errorClass;
  } cases[] = {
      {"Sqrt", -1, "EInvalidOp"},  {"Ln", 0, "EZeroDivide"},    {"Ln", -1, "EInvalidOp"},
      {"Log10", 0, "EZeroDivide"}, {"Cot", 0, "EZeroDivide"},   {"ArcSin", 2, "EInvalidOp"},
      {"ArcCos", -1.5, "EInvalidOp"}, {"Exp", 1000, "EOverflow"}, {"Cosh", 1e4, "EOverflow"},
      {"ArcCosh", 0.5, "EInvalidOp"}, {"ArcTanh", 1, "EZeroDivide"}, {"Csc", 0, "EZeroDivide"},
      // Beyond 64 bits a whole number has no integer form to wrap.
      {"Ceil", 1e300, "EInvalidOp"}, {"Floor", -1e19, "EInvalidOp"}, {"Ceil", 9223372036854775808.0, "EInvalidOp"},
  };
  for (const Case& c : cases) {
    h.pushReal(c.x);
    try {
      h.call(c.name);
      // This is reached only when the call returns normally, so a silent non-fault fails the case
      // instead of passing it.
      ADD_FAILURE() << c.name << "(" << c.x << ") did not fail";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.className(), c.errorClass) << c.name << "(" << c.x << ")";
    }
  }
  // Results that are not faults pass whatever flags earlier code left.
  std::feraiseexcept(FE_OVERFLOW | FE_INVALID);
  // Sqrt(4) must succeed even with overflow and invalid flags already raised. A NaN argument must
  // come back as NaN without throwing, unlike Sqrt(-1) above.
  EXPECT_EQ(rt::Sqrt(4), 2);
  EXPECT_TRUE(std::isnan(rt::Sqrt(rt::Nan())));
}

TEST(MathLogic, PowersAndSplits) {
  // Power(0, 0) is defined as 1. A fractional exponent on a negative base, -8 to the 1/3, must
  // raise EInvalidOp rather than return a root.
  EXPECT_EQ(rt::Power(0, 0), 1);
  EXPECT_EQ(rt::Power(0, 3), 0);
  EXPECT_EQ(rt::Power(-2, 3), -8);  // whole exponents multiply, so negative bases work
  EXPECT_NEAR(rt::Power(2, 0.5), std::sqrt(2.0), 1e-15);
  EXPECT_THROW(rt::Power(-8, 1.0 / 3), EInvalidOp);
  EXPECT_EQ(rt::IntPower(2, -2), 0.25);
  EXPECT_EQ(rt::IntPower(3, 13), 1594323);
  // IntPower with a negative exponent divides, so 0 to the -1 is a division by zero. 10 to the 400
  // exceeds the double range and raises EOverflow.
  EXPECT_THROW(rt::IntPower(0, -1), EZeroDivide);
  EXPECT_THROW(rt::IntPower(10, 400), EOverflow);
  EXPECT_NEAR(rt::LogN(8, 64), 2, 1e-15);
  // The squares of these arguments overflow a double, yet the result must be exactly 5e300.
  EXPECT_EQ(rt::Hypot(3e300, 4e300), 5e300);
  EXPECT_EQ(rt::Ldexp(0.75, 4), 12);
  EXPECT_EQ(rt::Min(1, 2), 1);
  EXPECT_EQ(rt::MaxInt(-5, 3), 3);
  EXPECT_EQ(rt::AbsInt(-7), 7);
  // The positive of INT32_MIN does not fit 32 bits, so AbsInt returns the input unchanged.
  EXPECT_EQ(rt::AbsInt(INT32_MIN), INT32_MIN);
  EXPECT_EQ(rt::Sign(-0.1), -1);
  EXPECT_EQ(rt::Sign(0), 0);

  MachineVar<double> m;
  MachineVar<int32_t> e;
  struct {
    double x, mantissa;
    int32_t exponent;
  } frexps[] = {{12, 0.75, 4}, {-1, -0.5, 1}, {0, 0, 0}, {0.1, 0.8, -3}};
  for (auto c : frexps) {
    // The mantissa and exponent leave through addresses, so each call overwrites the same two
    // machine variables.
    rt::Frexp(c.x, {m.address()}, {e.address()});
    EXPECT_EQ(m.get(), c.mantissa) << c.x;
    EXPECT_EQ(e.get(), c.exponent) << c.x;
  }
}

TEST(MathLogic, RoundingToDigits) {
  // A positive digit rounds to that power of ten (1234 at 2 gives 1200), and a negative digit to
  // decimals. RoundTo sends a tie to the even neighbour (2.5 to 2, 1250 to 1200), while
  // SimpleRoundTo sends it away from zero (-2.5 to -3). 1.125 and 2.0625 are exact in binary, so
  // these are true ties.
  struct Case {
    double x;
    int32_t digit;
    double roundTo, simple;
  } cases[] = {
      {2.5, 0, 2, 3},          {3.5, 0, 4, 4},         {-2.5, 0, -2, -3},
      {1234, 2, 1200, 1200},   {1250, 2, 1200, 1300},  {1.125, -2, 1.12, 1.13},
      {-1.125, -2, -1.12, -1.13}, {2.0625, -3, 2.062, 2.063}, {0, -2, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(rt::RoundTo(c.x, c.digit), c.roundTo, 1e-12) << c.x << " " << c.digit;
    EXPECT_NEAR(rt::SimpleRoundTo(c.x, c.digit), c.simple, 1e-12) << c.x << " " << c.digit;
  }
}

TEST(MathLogic, ComparisonAndSpecialValues) {
  // With epsilon 0, SameValue picks a relative tolerance that accepts a 1e-13 difference at 1 but
  // rejects 1e-11. An explicit 0.5 accepts 1 against 1.5 at the boundary.
  EXPECT_TRUE(rt::SameValue(1, 1 + 1e-13, 0));
  EXPECT_FALSE(rt::SameValue(1, 1 + 1e-11, 0));
  EXPECT_TRUE(rt::SameValue(1e20, 1e20 + 1e7, 0));  // the tolerance grows with the values
  EXPECT_TRUE(rt::SameValue(1, 1.5, 0.5));
  EXPECT_EQ(rt::CompareValue(1, 2, 0), -1);
  EXPECT_EQ(rt::CompareValue(2, 1, 0), 1);
  EXPECT_EQ(rt::CompareValue(1, 1.05, 0.1), 0);
  // The default IsZero threshold lies between 1e-12 and 2e-12. InRange includes its upper bound,
  // and EnsureRange clamps to whichever end is passed.
  EXPECT_TRUE(rt::IsZero(1e-12));
  EXPECT_FALSE(rt::IsZero(2e-12));
  EXPECT_TRUE(rt::InRange(2, 1, 2));
  EXPECT_EQ(rt::EnsureRange(5, 1, 3), 3);
  EXPECT_EQ(rt::EnsureRange(-5, 1, 3), 1);
  double nan = rt::Nan();
  uint64_t bits;
  std::memcpy(&bits, &nan, 8);
  // The test pins the exact bit pattern of Nan, not only that it tests as NaN.
  EXPECT_EQ(bits, 0xFFF8000000000000ull);
  EXPECT_TRUE(rt::IsNan(nan));
  EXPECT_TRUE(rt::IsInfinite(rt::NegInfinity()));
  EXPECT_FALSE(rt::IsInfinite(nan));
}

TEST_F(MathExports, DivModWritesOnlySixteenBits) {
  NativeHarness h;
  // The targets are 32-bit cells with their upper halves already set. The expected values keep
  // those halves, so DivMod writes only the low 16 bits: 100000 / 7 gives 14285 remainder 5.
  MachineVar<uint32_t> q(0xAAAA0000u), r(0xBBBB0000u);
  h.push(100000).push(7).pushAddr(q.address()).pushAddr(r.address());
  EXPECT_EQ(h.call("DivMod").kind, CallKind::Proc);
  EXPECT_EQ(q.get(), 0xAAAA0000u + 14285);
  EXPECT_EQ(r.get(), 0xBBBB0000u + 5);

  // Only the low 16 bits of the divisor cell count; the dividend is unsigned.
  h.push(100000).push(0x70007).pushAddr(q.address()).pushAddr(r.address());
  h.call("DivMod");
  EXPECT_EQ(q.get(), 0xAAAA0000u + 14285);
  // -1 is read as the unsigned 4294967295 and 0xFFFF as 65535, giving a quotient of 65537.
  h.push(-1).push(0xFFFF).pushAddr(q.address()).pushAddr(r.address());
  EXPECT_THROW(h.call("DivMod"), EDivByZero);  // 4294967295 / 65535 does not fit 16 bits
}

TEST(MathLogic, DivModFaultsLeaveTheVariables) {
  MachineVar<uint16_t> q(1), r(2);
  struct {
    uint32_t dividend;
    uint16_t divisor;
  } faults[] = {{10, 0}, {65536u * 3, 3}, {0xFFFFFFFFu, 2}};
  for (auto f : faults) {
    EXPECT_THROW(rt::DivMod(f.dividend, f.divisor, {q.address()}, {r.address()}), EDivByZero) << f.dividend;
    EXPECT_EQ(q.get(), 1);
    EXPECT_EQ(r.get(), 2);
  }
  // 458751 / 7 gives 65535 remainder 6, the largest quotient that still fits 16 bits.
  rt::DivMod(65535u * 7 + 6, 7, {q.address()}, {r.address()});
  EXPECT_EQ(q.get(), 65535);
  EXPECT_EQ(r.get(), 6);
}

TEST(Statistics, KnownValuesOverLists) {
  Reals empty({}), one({4}), three({1, 2, 3}), data({2, 4, 4, 4, 5, 5, 7, 9});
  // An empty list yields 0 from Sum, Mean, Variance and MinValue instead of raising a division
  // error.
  EXPECT_EQ(rt::Sum(empty.open()), 0);
  EXPECT_EQ(rt::Mean(empty.open()), 0);
  EXPECT_EQ(rt::Variance(empty.open()), 0);
  EXPECT_EQ(rt::MinValue(empty.open()), 0);
  EXPECT_EQ(rt::Mean(three.open()), 2);
  // Variance is the sample variance: for 1, 2, 3 it is (1 + 0 + 1) / 2 = 1, and PopnVariance
  // divides by 3 instead. A single element therefore divides by n - 1 = 0 and raises EZeroDivide.
  EXPECT_EQ(rt::Variance(three.open()), 1);
  EXPECT_NEAR(rt::PopnVariance(three.open()), 2.0 / 3, 1e-15);
  EXPECT_EQ(rt::SumOfSquares(three.open()), 14);
  // The data has mean 5, and its squared deviations sum to 9+1+1+1+0+0+4+16 = 32. That gives
  // PopnStdDev sqrt(32/8) = 2 and StdDev sqrt(32/7).
  EXPECT_EQ(rt::TotalVariance(data.open()), 32);
  EXPECT_EQ(rt::PopnStdDev(data.open()), 2);
  EXPECT_NEAR(rt::StdDev(data.open()), std::sqrt(32.0 / 7), 1e-15);
  EXPECT_NEAR(rt::Norm(three.open()), std::sqrt(14.0), 1e-15);
  EXPECT_EQ(rt::MinValue(data.open()), 2);
  EXPECT_EQ(rt::MaxValue(data.open()), 9);
  // Coefficients are in ascending powers, so Poly(2, [1, 2, 3]) is 1 + 2x + 3x^2 at x = 2, which
  // is 17.
  EXPECT_EQ(rt::Poly(2, three.open()), 1 + 2 * 2 + 3 * 4);
  EXPECT_THROW(rt::Variance(one.open()), EZeroDivide);
  EXPECT_THROW(rt::StdDev(one.open()), EZeroDivide);

  MachineVar<double> out[6];
  rt::MomentSkewKurtosis(data.open(), {out[0].address()}, {out[1].address()}, {out[2].address()},
                         {out[3].address()}, {out[4].address()}, {out[5].address()});
  // Deviations -3 -1 -1 -1 0 0 2 4: moments 4, 42/8, 356/8.
  EXPECT_EQ(out[0].get(), 5);
  EXPECT_EQ(out[1].get(), 4);
  EXPECT_EQ(out[2].get(), 42.0 / 8);
  EXPECT_EQ(out[3].get(), 356.0 / 8);
  // Skew divides the third moment by 4^1.5 = 8, and kurtosis divides the fourth moment by 4^2 =
  // 16, where 4 is the second moment.
  EXPECT_NEAR(out[4].get(), 42.0 / 8 / 8, 1e-15);
  EXPECT_NEAR(out[5].get(), 356.0 / 8 / 16, 1e-15);

  Ints ints({3, -7, 5}), none({}), wraps({INT32_MAX, 1});
  EXPECT_EQ(rt::SumInt(ints.open()), 1);
  // SumInt wraps at 32 bits: INT32_MAX + 1 becomes INT32_MIN.
  EXPECT_EQ(rt::SumInt(wraps.open()), INT32_MIN);
  EXPECT_EQ(rt::MaxIntValue(ints.open()), 5);
  EXPECT_EQ(rt::MinIntValue(ints.open()), -7.0);
  EXPECT_EQ(rt::MaxIntValue(none.open()), 0);
}

TEST_F(MathExports, ListsArriveAsOpenArrays) {
  NativeHarness h;
  Reals three({1, 2, 3});
  // Both out variables start at -1, so a passing check proves that the procedure wrote through
  // each address.
  MachineVar<double> mean(-1), dev(-1);
  h.pushOpenArray(three.address(), three.high()).pushAddr(mean.address()).pushAddr(dev.address());
  EXPECT_EQ(h.call("MeanAndStdDev").kind, CallKind::Proc);
  EXPECT_EQ(mean.get(), 2);
  EXPECT_EQ(dev.get(), 1);

  Ints ints({3, -7, 5});
  h.pushOpenArray(ints.address(), ints.high());
  // Through the export, MinIntValue reports a real result, while MaxIntValue below is read from
  // the result cell.
  test::CallOutcome r = h.call("MinIntValue");
  EXPECT_EQ(r.kind, CallKind::FFunc);
  EXPECT_EQ(r.real, -7);
  h.pushOpenArray(ints.address(), ints.high());
  EXPECT_EQ(h.call("MaxIntValue").cell, 5);

  // A list whose elements lie outside the address space fails before it is read.
  h.pushOpenArray(0x10, 3);
  EXPECT_THROW(h.call("Sum"), EAccessViolation);
}

TEST(Finance, SpreadsheetVectors) {
  struct Case {
    const char* what;
    double value, expected, tolerance;
  } cases[] = {
      {"Payment", rt::Payment(0.01, 12, 1000, 0, 0), -88.848788, 1e-6},
      {"Payment start", rt::Payment(0.08 / 12, 10, 10000, 0, 1), -1030.164327, 1e-6},
      {"Payment rate 0", rt::Payment(0, 10, 1000, 0, 0), -100, 1e-12},
      {"FutureValue", rt::FutureValue(0.06 / 12, 10, -200, -500, 1), 2581.403374, 1e-6},
      {"FutureValue end", rt::FutureValue(0.005, 12, -100, 0, 0), 1233.556237, 1e-6},
      {"PresentValue", rt::PresentValue(0.08 / 12, 240, 500, 0, 0), -59777.145851, 1e-6},
      {"NumberOfPeriods", rt::NumberOfPeriods(0.01, -100, -1000, 10000, 1), 59.673866, 1e-6},
      {"NumberOfPeriods rate 0", rt::NumberOfPeriods(0, -100, 1000, 0, 0), 10, 1e-12},
      {"InterestRate", rt::InterestRate(48, -200, 8000, 0, 0), 0.0077014725, 1e-9},
      {"InterestRate start", rt::InterestRate(10, -1030.164327, 10000, 0, 1), 0.08 / 12, 1e-9},
      {"InterestRate 30 years", rt::InterestRate(360, -1073.64, 200000, 0, 0), 0.0041666445, 1e-9},
      {"InterestRate savings", rt::InterestRate(120, -5000, 0, 1000000, 1), 0.0078693266, 1e-9},
      {"InterestRate lump sum", rt::InterestRate(10, 0, -1000, 2000, 0), 0.0717734625, 1e-9},
      {"InterestRate below zero", rt::InterestRate(360, -500, 200000, 0, 0), -0.0005737014, 1e-9},
      {"InterestPayment", rt::InterestPayment(0.1 / 12, 1, 36, 8000, 0, 0), -66.666667, 1e-6},
      {"InterestPayment last", rt::InterestPayment(0.1, 3, 3, 8000, 0, 0), -292.447129, 1e-6},
      {"InterestPayment start", rt::InterestPayment(0.1, 1, 3, 8000, 0, 1), 0, 1e-12},
      {"PeriodPayment", rt::PeriodPayment(0.1 / 12, 1, 24, 2000, 0, 0), -75.623186, 1e-6},
      {"SLNDepreciation", rt::SLNDepreciation(30000, 7500, 10), 2250, 1e-12},
      {"SYDDepreciation first", rt::SYDDepreciation(30000, 7500, 10, 1), 4090.909091, 1e-6},
      {"SYDDepreciation last", rt::SYDDepreciation(30000, 7500, 10, 10), 409.090909, 1e-6},
      {"DoubleDecliningBalance 1", rt::DoubleDecliningBalance(2400, 300, 10, 1), 480, 1e-9},
      {"DoubleDecliningBalance 2", rt::DoubleDecliningBalance(2400, 300, 10, 2), 384, 1e-9},
      {"DoubleDecliningBalance 10", rt::DoubleDecliningBalance(2400, 300, 10, 10), 22.122547, 1e-6},
      {"DoubleDecliningBalance floor", rt::DoubleDecliningBalance(1000, 900, 4, 1), 100, 1e-9},
      {"DoubleDecliningBalance after", rt::DoubleDecliningBalance(1000, 900, 4, 2), 0, 1e-9},
      {"DoubleDecliningBalance one period", rt::DoubleDecliningBalance(1000, 100, 1, 1), 900, 1e-9},
      {"DoubleDecliningBalance outside", rt::DoubleDecliningBalance(1000, 100, 5, 6), 0, 0},
      {"DoubleDecliningBalance long life", rt::DoubleDecliningBalance(1e6, 0, INT32_MAX, INT32_MAX), 0, 1e-3},
  };
  // Each value is computed when the array is built, and each case then carries its own tolerance.
  for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, c.tolerance) << c.what;

  Reals flows({-10000, 3000, 4200, 6800});
  // NetPresentValue discounts the first flow by one period with timing 0. Timing 1 discounts one
  // period less, which multiplies the result by 1.1.
  EXPECT_NEAR(rt::NetPresentValue(0.1, flows.open(), 0), 1188.443412, 1e-6);
  EXPECT_NEAR(rt::NetPresentValue(0.1, flows.open(), 1), 1188.443412 * 1.1, 1e-6);
  Reals irr1({-70000, 12000, 15000, 18000, 21000}), irr2({-70000, 12000, 15000, 18000, 21000, 26000});
  EXPECT_NEAR(rt::InternalRateOfReturn(0.1, irr1.open()), -0.021244848, 1e-8);
  EXPECT_NEAR(rt::InternalRateOfReturn(0.1, irr2.open()), 0.086630948, 1e-8);
  Reals simple({-100, 110}), noChange({100, 200}), none({});
  // From a guess of 0, flows -100 and 110 give exactly 10 percent. Flows with no sign change
  // return -1, and an empty list returns 0.
  EXPECT_NEAR(rt::InternalRateOfReturn(0, simple.open()), 0.1, 1e-12);
  EXPECT_EQ(rt::InternalRateOfReturn(0.1, noChange.open()), -1);
  EXPECT_EQ(rt::InternalRateOfReturn(0.1, none.open()), 0);

  // Interest and principal parts add up to the payment.
  for (int k = 1; k <= 12; ++k)
    EXPECT_NEAR(rt::InterestPayment(0.01, k, 12, 1000, 0, 0) + rt::PeriodPayment(0.01, k, 12, 1000, 0, 0),
                rt::Payment(0.01, 12, 1000, 0, 0), 1e-9);
}

// Each domain error raises EInvalidArgument whose message is the function's name. Rate -1 makes 1
// + rate zero, and periods 0 or 4 of 3 fall outside 1 to n.
TEST_F(MathExports, FinanceArgumentsOutsideTheirDomainNameTheFunction) {
  Reals flows({-100, 110});
  struct Case {
    const char* name;
    std::function<double()> call;
  } cases[] = {
      {"FutureValue", [] { return rt::FutureValue(-1, 10, -100, 0, 0); }},
      {"PresentValue", [] { return rt::PresentValue(-1.5, 10, -100, 0, 0); }},
      {"Payment", [] { return rt::Payment(-1, 10, 1000, 0, 0); }},
      {"Payment", [] { return rt::Payment(10, 100, 1000, 0, 0); }},  // compound factor above 1e16
      {"NumberOfPeriods", [] { return rt::NumberOfPeriods(-1, -100, 1000, 0, 0); }},
      {"InterestPayment", [] { return rt::InterestPayment(0.1, 0, 3, 1000, 0, 0); }},
      {"PeriodPayment", [] { return rt::PeriodPayment(0.1, 4, 3, 1000, 0, 0); }},
      {"NetPresentValue", [&] { return rt::NetPresentValue(-1, flows.open(), 0); }},
      {"InterestRate", [] { return rt::InterestRate(10, 100, 1000, 0, 0); }},  // no rate pays this back
  };
  for (auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.name << " did not fail";
    } catch (const rt::EInvalidArgument& e) {
      EXPECT_EQ(e.message(), c.name);
      EXPECT_STREQ(e.className(), "EInvalidArgument");
    }
  }
  NativeHarness h;
  // FutureValue is pushed as rate real, period count cell, payment real, present value real and
  // timing cell, so the domain check also fires through the export.
  h.pushReal(-1).push(10).pushReal(-100).pushReal(0).push(0);
  EXPECT_THROW(h.call("FutureValue"), rt::EInvalidArgument);
}

TEST_F(MathExports, RandomChoicesUseTheSharedGenerator) {
  NativeHarness h;
  // The seed is fixed, so the 200 draws are the same on every run. Arguments (10, 5) are given
  // high first, and the results must still lie in [5, 10).
  rt::setRandomSeed(12345);
  for (int i = 0; i < 200; ++i) {
    h.push(10).push(5);
    int32_t v = h.call("RandomRange").cell;
    EXPECT_GE(v, 5);
    EXPECT_LT(v, 10);
  }
  // An empty range returns its bound. The range from INT32_MIN of width 1 must return INT32_MIN
  // without overflowing the width.
  EXPECT_EQ(rt::RandomRange(-3, -3), -3);
  EXPECT_EQ(rt::RandomRange(INT32_MIN, INT32_MIN + 1), INT32_MIN);
  Reals values({1.5, 2.5, 3.5}), none({});
  for (int i = 0; i < 50; ++i) {
    double v = rt::RandomFrom(values.open());
    EXPECT_TRUE(v == 1.5 || v == 2.5 || v == 3.5);
  }
  // Empty lists yield 0 from RandomFrom and RandomFromInt.
  EXPECT_EQ(rt::RandomFrom(none.open()), 0);
  Ints ints({7}), noInts({});
  EXPECT_EQ(rt::RandomFromInt(ints.open()), 7);
  EXPECT_EQ(rt::RandomFromInt(noInts.open()), 0);

  // The same seed gives the same sequence; the mean and spread match.
  rt::setRandomSeed(1);
  double first = rt::RandG(10, 2);
  rt::setRandomSeed(1);
  EXPECT_EQ(rt::RandG(10, 2), first);
  double sum = 0, squares = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    double v = rt::RandG(10, 2);
    sum += v;
    squares += v * v;
  }
  // The variance is computed as the mean of squares minus the squared mean. Over 20000 draws, both
  // the mean and the spread must fall within 0.1 of the requested 10 and 2.
  double mean = sum / n, var = squares / n - mean * mean;
  EXPECT_NEAR(mean, 10, 0.1);
  EXPECT_NEAR(std::sqrt(var), 2, 0.1);
}

}  // namespace
}  // namespace kx
