// Mathematics, statistics and finance of the runtime library, as plain C++.
//
// Each function carries its script name and argument order; the export
// table adapts them to the machine's cells.  Lists are open arrays in
// machine memory, var parameters addresses of the caller's variables.
// Floating-point faults raise EZeroDivide, EOverflow or EInvalidOp, the
// finance functions EInvalidArgument (runtime/fp_check.h).
#pragma once

#include <cstdint>

#include "runtime/adapter.h"

namespace kx::rt {

using runtime::OpenArray;
using runtime::Var;
using RealList = OpenArray<double>;
using IntList = OpenArray<int32_t>;

// math_basic.cpp: rounding, powers, logarithms, trigonometry, angles,
// comparison and special values.
double Int(double x);
// Ceil and Floor, like Int, return double, so results outside the int32_t range are kept.
double Ceil(double x);
double Floor(double x);
double Abs(double x);
// AbsInt, MinInt and MaxInt take and return int32_t, leaving Abs, Min and Max for doubles.
int32_t AbsInt(int32_t value);
double Min(double a, double b);
double Max(double a, double b);
int32_t MinInt(int32_t a, int32_t b);
int32_t MaxInt(int32_t a, int32_t b);
int32_t Sign(double x);
// Takes a 32-bit dividend but a 16-bit divisor, and writes both results as uint16_t.
void DivMod(uint32_t dividend, uint16_t divisor, Var<uint16_t> quotient, Var<uint16_t> remainder);
double Sqrt(double x);
double Exp(double x);
double Ln(double x);
double Log10(double x);
double Log2(double x);
double LnXP1(double x);
// The base comes first, then the value.
double LogN(double base, double x);
// IntPower takes an int32_t exponent, and Power takes a real one.
double IntPower(double base, int32_t exponent);
double Power(double base, double exponent);
double Hypot(double x, double y);
// Returns nothing: the mantissa and exponent both come back through the Var parameters, which
// Ldexp takes in the same order.
void Frexp(double x, Var<double> mantissa, Var<int32_t> exponent);
double Ldexp(double x, int32_t exponent);
double Sin(double x);
double Cos(double x);
double Tan(double x);
// Sine and cosine both come back through Var parameters, sine first.
void SinCos(double x, Var<double> sine, Var<double> cosine);
double ArcSin(double x);
double ArcCos(double x);
double ArcTan(double x);
// y comes before x.
double ArcTan2(double y, double x);
double Sec(double x);
double Csc(double x);
double Cot(double x);
double ArcSec(double x);
double ArcCsc(double x);
double ArcCot(double x);
double Sinh(double x);
double Cosh(double x);
double Tanh(double x);
double SecH(double x);
double CscH(double x);
double CotH(double x);
double ArcSinh(double x);
double ArcCosh(double x);
double ArcTanh(double x);
double ArcSecH(double x);
double ArcCscH(double x);
double ArcCotH(double x);
// Four units (degrees, radians, grads and cycles) with a function for each direction of each of
// the six pairs, twelve in all.
double DegToRad(double x);
double RadToDeg(double x);
double GradToRad(double x);
double RadToGrad(double x);
double CycleToRad(double x);
double RadToCycle(double x);
double DegToGrad(double x);
double GradToDeg(double x);
double CycleToDeg(double x);
double DegToCycle(double x);
double CycleToGrad(double x);
double GradToCycle(double x);
bool IsZero(double x);
// Both take an explicit epsilon as the last argument.
bool SameValue(double a, double b, double epsilon);
int32_t CompareValue(double a, double b, double epsilon);
bool InRange(double value, double low, double high);
double EnsureRange(double value, double low, double high);
// digit is a signed int32_t in both rounding functions.
double RoundTo(double x, int32_t digit);
double SimpleRoundTo(double x, int32_t digit);
double Nan();
double Infinity();
double NegInfinity();
bool IsNan(double x);
bool IsInfinite(double x);

// math_stats.cpp: random choices, statistics, finance.
int32_t RandomRange(int32_t from, int32_t to);
double RandomFrom(RealList values);
int32_t RandomFromInt(IntList values);
double RandG(double mean, double deviation);
double Sum(RealList values);
double SumOfSquares(RealList values);
// Both totals come back through Var parameters in one call.
void SumsAndSquares(RealList values, Var<double> sum, Var<double> squares);
double Mean(RealList values);
double TotalVariance(RealList values);
double Variance(RealList values);
double StdDev(RealList values);
double PopnVariance(RealList values);
double PopnStdDev(RealList values);
void MeanAndStdDev(RealList values, Var<double> mean, Var<double> deviation);
// Six results come back through Var parameters, in the order m1 to m4, skew, kurtosis.
void MomentSkewKurtosis(RealList values, Var<double> m1, Var<double> m2, Var<double> m3, Var<double> m4, Var<double> skew, Var<double> kurtosis);
double Norm(RealList values);
double MinValue(RealList values);
double MaxValue(RealList values);
// x comes first, then the coefficient list.
double Poly(double x, RealList coefficients);
int32_t SumInt(IntList values);
int32_t MaxIntValue(IntList values);
double MinIntValue(IntList values);
// Each of these five functions drops the quantity it computes from the common order rate, periods,
// pay, present, future, and always keeps timing last.
double FutureValue(double rate, int32_t periods, double pay, double present, int32_t timing);
double PresentValue(double rate, int32_t periods, double pay, double future, int32_t timing);
double Payment(double rate, int32_t periods, double present, double future, int32_t timing);
double NumberOfPeriods(double rate, double pay, double present, double future, int32_t timing);
double InterestRate(int32_t periods, double pay, double present, double future, int32_t timing);
// period, a single period, comes before periods, the count; both are int32_t.
double InterestPayment(double rate, int32_t period, int32_t periods, double present, double future, int32_t timing);
double PeriodPayment(double rate, int32_t period, int32_t periods, double present, double future, int32_t timing);
double NetPresentValue(double rate, RealList flows, int32_t timing);
// The starting guess comes before the cash flows.
double InternalRateOfReturn(double guess, RealList flows);
double SLNDepreciation(double cost, double salvage, int32_t life);
// The period to evaluate follows life.
double SYDDepreciation(double cost, double salvage, int32_t life, int32_t period);
double DoubleDecliningBalance(double cost, double salvage, int32_t life, int32_t period);

}  // namespace kx::rt
