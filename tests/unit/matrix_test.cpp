// Complex numbers and matrices: formulas, texts, determinants and inverses
// within a tolerance, the order of the checks, and operands that are also
// destinations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "runtime/complexfuncs.h"
#include "runtime/exports.h"
#include "tests/unit/native_harness.h"
#include "vm/heap.h"

namespace kx {
namespace {

using test::MachineVar;
using test::NativeHarness;

// A Real or complex matrix in machine memory and its descriptor.
class Matrix {
 public:
  // Tests the complex-number and matrix exports. Matrix builds a TArray descriptor over zeroed
  // machine memory, packing rows into the high 16 bits of Dims and columns into the low 16, with
  // 8-byte Real or 16-byte TComplex elements chosen by ElemType and stored row-major. Tests pass
  // these descriptors to the rt functions directly, or push them as records through NativeHarness
  // and read results from slots or cells. mathMessage turns any thrown error into a comparable
  // string: a bare message for EKXMathError, and class:message for other Exceptions. This lets the
  // tests assert which check fires first and then confirm that destinations still hold their old
  // values.
  Matrix(uint32_t rows, uint32_t cols, std::vector<double> values)
      : Matrix(rows, cols, vtReal, values.size()) {
    // Element i of a Real matrix is at Data + 8i. For 2x2 {1, 2, 3, 4}, row 0 is 1 2 and row 1 is
    // 3 4.
    for (size_t i = 0; i < values.size(); ++i) mem::store<double>(d_.Data + Addr(8 * i), values[i]);
  }
  Matrix(uint32_t rows, uint32_t cols, std::vector<TComplex> values) : Matrix(rows, cols, vtRecord, values.size()) {
    // Complex elements are 16 bytes apart, holding the real part then the imaginary part as one
    // TComplex.
    for (size_t i = 0; i < values.size(); ++i) mem::store<TComplex>(d_.Data + Addr(16 * i), values[i]);
  }
  ~Matrix() { mem::release(d_.Data); }
  // The destructor releases Data, so a copy would release the same block twice. Tests that need a
  // changed descriptor copy the TArray from d() instead.
  Matrix(const Matrix&) = delete;

  // Returning the descriptor lets tests copy it and alter Dims, Count or Data to build malformed
  // inputs without touching the block.
  const TArray& d() const { return d_; }
  TArray& d() { return d_; }
  double at(size_t i) const { return mem::load<double>(d_.Data + Addr(8 * i)); }
  TComplex cx(size_t i) const { return mem::load<TComplex>(d_.Data + Addr(16 * i)); }
  std::vector<double> reals() const {
    std::vector<double> v(size_t(d_.Count));
    for (size_t i = 0; i < v.size(); ++i) v[i] = at(i);
    return v;
  }

 private:
  // Dims for 2 rows and 3 columns is 0x00020003, and Count holds elements rather than bytes. Tests
  // also use rows 0 with nonzero columns as a single row, the shape that the 1x3 by 3x2 product
  // relies on.
  Matrix(uint32_t rows, uint32_t cols, int32_t type, size_t n) {
    d_.ElemType = type;
    d_.Dims = (rows << 16) | cols;
    d_.Count = int32_t(n);
    // Sixteen spare bytes are added beyond the elements, so even zero elements request a nonzero
    // block.
    d_.Data = mem::allocateZeroed(n * (type == vtReal ? 8 : 16) + 16);
  }
  TArray d_{};
};

void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what) {
  // A size mismatch stops this helper before the loop, so it never indexes past the shorter
  // vector.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " element " << i;
}

// Returns "no error" when f completes, so a test expecting a failure sees an ordinary string
// mismatch rather than an uncaught throw.
std::string mathMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKXMathError& e) {
    return e.message();
  } catch (const Exception& e) {
    return std::string(e.className()) + ":" + e.message();
  }
  return "no error";
}

// Tests compare these strings exactly, or compare a prefix of their length, against what
// mathMessage returns.
constexpr const char* kNotMatrix = "Argument is not a correct matrix";
constexpr const char* kSizes = "Cannot perform this operation - sizes of matrices are not correct";
constexpr const char* kSquare = "Expected square matrix";
constexpr const char* kSingular = "Cannot invert the given matrix - the matrix is sinular";

class ComplexExports : public ::testing::Test {
 protected:
  // The exports are registered once for the suite, before any harness call by name.
  static void SetUpTestSuite() { runtime::registerExports(); }
};

TEST_F(ComplexExports, ArithmeticByAddressWithResultSlot) {
  NativeHarness h;
  MachineVar<TComplex> a({1, 2}), b({3, -4}), out({9, 9});
  struct Case {
    const char* name;
    TComplex expected;
  } cases[] = {
      {"CxAdd", {4, -2}},
      {"CxSub", {-2, 6}},
      {"CxMul", {11, 2}},
      {"CxDiv", {-0.2, 0.4}},
  };
  for (const Case& c : cases) {
    h.pushAddr(a.address()).pushAddr(b.address()).pushAddr(out.address());
    // Each arithmetic export writes its TComplex to the last pushed address and reports the
    // ResultSlot kind, rather than returning a value.
    EXPECT_EQ(h.call(c.name).kind, CallKind::ResultSlot);
    EXPECT_NEAR(out.get().Re, c.expected.Re, 1e-15) << c.name;
    EXPECT_NEAR(out.get().Im, c.expected.Im, 1e-15) << c.name;
  }
  h.pushAddr(a.address()).pushAddr(out.address());
  h.call("CxNeg");
  EXPECT_EQ(out.get().Re, -1);
  EXPECT_EQ(out.get().Im, -2);
  h.pushAddr(a.address()).pushAddr(out.address());
  h.call("CxConj");
  EXPECT_EQ(out.get().Im, -2);
  h.pushReal(5).pushReal(-6).pushAddr(out.address());
  h.call("Complex");
  EXPECT_EQ(out.get().Re, 5);
  EXPECT_EQ(out.get().Im, -6);

  // The result slot may be an operand.
  h.pushAddr(a.address()).pushAddr(a.address()).pushAddr(a.address());
  // (1+2i) squared is -3+4i, which matches only if both parts of the operands are read before the
  // slot is written.
  h.call("CxMul");
  EXPECT_EQ(a.get().Re, -3);
  EXPECT_EQ(a.get().Im, 4);

  MachineVar<TComplex> zero({0, 0});
  h.pushAddr(b.address()).pushAddr(zero.address()).pushAddr(out.address());
  EXPECT_THROW(h.call("CxDiv"), EZeroDivide);
  MachineVar<TComplex> huge({1e300, 1e300});
  // Squaring 1e300+1e300i exceeds the double range and raises EOverflow, while division by 0+0i
  // raises EZeroDivide.
  EXPECT_THROW(rt::CxMul({huge.address()}, {huge.address()}), EOverflow);
}

TEST_F(ComplexExports, EqualIsAComparisonOfItsOwn) {
  NativeHarness h;
  MachineVar<TComplex> a({1, 2}), same({1, 2}), other({1, -2}), negZero({-0.0, 0}), zero({0, 0});
  struct Case {
    Addr x, y;
    int32_t expected;
  } cases[] = {{a.address(), same.address(), -1}, {a.address(), other.address(), 0},
               {negZero.address(), zero.address(), -1}};
  for (const Case& c : cases) {
    h.pushAddr(c.x).pushAddr(c.y);
    test::CallOutcome r = h.call("CxEqual");
    EXPECT_EQ(r.kind, CallKind::BFunc);
    EXPECT_EQ(r.cell, c.expected);
  }
  EXPECT_EQ(a.get().Re, 1);  // nothing is written
}

TEST_F(ComplexExports, AbsArgAndText) {
  MachineVar<TComplex> v({3, 4});
  EXPECT_EQ(rt::CxAbs({v.address()}), 5);
  struct {
    TComplex z;
    double arg;
  } args[] = {{{-1, 0}, std::numbers::pi}, {{0, 1}, std::numbers::pi / 2}, {{1, -1}, -std::numbers::pi / 4}};
  for (auto c : args) {
    v.set(c.z);
    EXPECT_NEAR(rt::CxArg({v.address()}), c.arg, 1e-15);
  }
  struct {
    TComplex z;
    const char* text;
  } texts[] = {{{1, -2}, "1-2i"}, {{3, 0}, "3+0i"}, {{0, 0}, "0+0i"}, {{1.5, 2.25}, "1.5+2.25i"}, {{-0.0, -0.0}, "0+0i"}};
  NativeHarness h;
  test::StringVar out;
  for (auto c : texts) {
    h.pushRecord(c.z).pushAddr(out.address());
    h.call("CxToStr");
    EXPECT_EQ(out.view(), c.text);
  }
}

TEST_F(ComplexExports, MatrixArithmetic) {
  Matrix a(2, 2, {1, 2, 3, 4}), b(2, 2, {10, 20, 30, 40}), dest(2, 2, {0, 0, 0, 0});
  rt::MxAdd(a.d(), b.d(), dest.d());
  expectNear(dest.reals(), {11, 22, 33, 44}, 0, "add");
  rt::MxSub(b.d(), a.d(), dest.d());
  expectNear(dest.reals(), {9, 18, 27, 36}, 0, "sub");
  rt::MxMulByScalar(a.d(), 3, dest.d());
  expectNear(dest.reals(), {3, 6, 9, 12}, 0, "scalar");
  rt::MxMul(a.d(), b.d(), dest.d());
  // Row-major product: [1 2; 3 4] times [10 20; 30 40] gives 70, 100, 150, 220.
  expectNear(dest.reals(), {70, 100, 150, 220}, 0, "product");

  // A nil destination means the first operand; the result names it.
  TArray nil = dest.d();
  // Setting Data to 0 marks a nil destination. The sum then lands in a, and the returned
  // descriptor points at a's block.
  nil.Data = 0;
  TArray r = rt::MxAdd(a.d(), b.d(), nil);
  EXPECT_EQ(r.Data, a.d().Data);
  expectNear(a.reals(), {11, 22, 33, 44}, 0, "add into first");

  // Through the export: the result slot receives the destination's descriptor.
  NativeHarness h;
  MachineVar<TArray> slot;
  // A record, a real, a record and the result slot address are pushed in argument order. dest
  // receives a, now 11 22 33 44, times 0.5.
  h.pushRecord(a.d()).pushReal(0.5).pushRecord(dest.d()).pushAddr(slot.address());
  EXPECT_EQ(h.call("MxMulByScalar").kind, CallKind::ResultSlot);
  EXPECT_EQ(slot.get().Data, dest.d().Data);
  EXPECT_EQ(slot.get().Dims, dest.d().Dims);
  expectNear(dest.reals(), {5.5, 11, 16.5, 22}, 0, "scalar by export");

  // Complex elements: both parts scale, the operand stays as it was.
  Matrix c(1, 2, std::vector<TComplex>{{1, 2}, {-3, 4}}), cd(1, 2, std::vector<TComplex>{{0, 0}, {0, 0}});
  rt::MxMulByScalar(c.d(), 2, cd.d());
  EXPECT_EQ(cd.cx(1).Re, -6);
  EXPECT_EQ(cd.cx(1).Im, 8);
  // c is unchanged, so the scaled values went to cd only.
  EXPECT_EQ(c.cx(1).Im, 4);
}

TEST_F(ComplexExports, ProductsOfEveryValidShape) {
  Matrix a(2, 3, {1, 2, 3, 4, 5, 6}), b(3, 2, {7, 8, 9, 10, 11, 12});
  Matrix ab(2, 2, {0, 0, 0, 0}), ba(3, 3, std::vector<double>(9, 0));
  rt::MxMul(a.d(), b.d(), ab.d());
  // 2x3 times 3x2 gives 2x2, and the reversed order gives 3x3.
  expectNear(ab.reals(), {58, 64, 139, 154}, 0, "2x3 by 3x2");
  rt::MxMul(b.d(), a.d(), ba.d());
  expectNear(ba.reals(), {39, 54, 69, 49, 68, 87, 59, 82, 105}, 0, "3x2 by 2x3");

  // Non-square products pass: 2x3 by 3x1, 1x3 by 3x2.
  Matrix col(3, 1, {1, 0, -1}), out21(2, 1, {0, 0});
  rt::MxMul(a.d(), col.d(), out21.d());
  expectNear(out21.reals(), {-2, -2}, 0, "2x3 by 3x1");
  Matrix row(0, 3, {1, 1, 1}), out12(0, 2, {0, 0});
  rt::MxMul(row.d(), b.d(), out12.d());
  expectNear(out12.reals(), {27, 30}, 0, "1x3 by 3x2");

  Matrix wrong(3, 3, std::vector<double>(9, 0));
  // A 3x3 destination for a 2x2 product, or inner sizes 3 and 2 that differ, both give kSizes.
  EXPECT_EQ(mathMessage([&] { rt::MxMul(a.d(), b.d(), wrong.d()); }), kSizes);
  EXPECT_EQ(mathMessage([&] { rt::MxMul(a.d(), a.d(), ab.d()); }), kSizes);

  // The destination may be an operand: the product is formed first.
  Matrix sq(2, 2, {1, 2, 3, 4});
  // [1 2; 3 4] squared is [7 10; 15 22], which matches only if no destination element is written
  // while the operands are still being read.
  rt::MxMul(sq.d(), sq.d(), sq.d());
  expectNear(sq.reals(), {7, 10, 15, 22}, 0, "square in place");

  // Complex product.
  Matrix c(0, 2, std::vector<TComplex>{{1, 1}, {0, 2}}), d(2, 0 + 1, std::vector<TComplex>{{1, -1}, {3, 0}});
  Matrix cd(0, 1, std::vector<TComplex>{{0, 0}});
  rt::MxMul(c.d(), d.d(), cd.d());
  EXPECT_EQ(cd.cx(0).Re, 2);  // (1+i)(1-i) + 2i*3 = 2 + 6i
  EXPECT_EQ(cd.cx(0).Im, 6);
}

TEST_F(ComplexExports, TransposeIntoAnotherOrTheSameArray) {
  Matrix a(2, 3, {1, 2, 3, 4, 5, 6}), t(3, 2, std::vector<double>(6, 0));
  rt::MxTrans(a.d(), t.d());
  expectNear(t.reals(), {1, 4, 2, 5, 3, 6}, 0, "2x3");
  Matrix sq(2, 2, {1, 2, 3, 4});
  rt::MxTrans(sq.d(), sq.d());
  expectNear(sq.reals(), {1, 3, 2, 4}, 0, "in place");
  // A 2x3 matrix transposed must go into a 3x2 destination, so a into itself gives kSizes. A
  // square matrix can be transposed in place.
  EXPECT_EQ(mathMessage([&] { rt::MxTrans(a.d(), a.d()); }), kSizes);
}

TEST_F(ComplexExports, DeterminantsWithinTolerance) {
  struct Case {
    uint32_t n;
    std::vector<double> m;
    double det;
  } cases[] = {
      {2, {1, 2, 3, 4}, -2},
      {1, {5}, 5},
      {2, {1, 2, 1, 2}, 0},
      {3, {2, 0, 1, 1, 3, 2, 1, 1, 2}, 6},
      {3, {0, 1, 2, 1, 0, 3, 4, -3, 8}, -2},
      {3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
      {4, {1, 0, 2, -1, 3, 0, 0, 5, 2, 1, 4, -3, 1, 0, 5, 0}, 30},
  };
  for (const Case& c : cases) {
    Matrix m(c.n, c.n, c.m);
    // Each case is computed both as a Real determinant and as a complex one. The imaginary part
    // must be exactly 0, and the operand must not change, so any elimination works on a copy.
    EXPECT_NEAR(rt::MxDet(m.d()), c.det, 1e-12) << c.n << "x" << c.n;
    TComplex cx = rt::MxDetCx(m.d());
    EXPECT_NEAR(cx.Re, c.det, 1e-12);
    EXPECT_EQ(cx.Im, 0);
    expectNear(m.reals(), c.m, 0, "operand unchanged");
  }
  // [[1+i, 2], [3, 4-i]]: (1+i)(4-i) - 6 = -1 + 3i.
  Matrix c(2, 2, std::vector<TComplex>{{1, 1}, {2, 0}, {3, 0}, {4, -1}});
  TComplex d = rt::MxDetCx(c.d());
  EXPECT_NEAR(d.Re, -1, 1e-14);
  EXPECT_NEAR(d.Im, 3, 1e-14);
  Matrix singular(2, 2, std::vector<TComplex>{{1, 1}, {2, 2}, {1, 1}, {2, 2}});
  d = rt::MxDetCx(singular.d());
  // Equal rows give an exactly zero complex determinant, not merely a small one.
  EXPECT_EQ(d.Re, 0);
  EXPECT_EQ(d.Im, 0);

  NativeHarness h;
  Matrix m(2, 2, {1, 2, 3, 4});
  h.pushRecord(m.d());
  // Through the export, MxDet takes the descriptor as a record and returns a real.
  test::CallOutcome r = h.call("MxDet");
  EXPECT_EQ(r.kind, CallKind::FFunc);
  EXPECT_NEAR(r.real, -2, 1e-15);
}

TEST_F(ComplexExports, InversesWithinTolerance) {
  struct Case {
    uint32_t n;
    std::vector<double> m, inverse;
  } cases[] = {
      {2, {4, 7, 2, 6}, {0.6, -0.7, -0.2, 0.4}},
      {1, {4}, {0.25}},
      {2, {0, 1, 1, 0}, {0, 1, 1, 0}},  // needs a row exchange
      {3, {2, 0, 1, 1, 3, 2, 1, 1, 2}, {2.0 / 3, 1.0 / 6, -0.5, 0, 0.5, -0.5, -1.0 / 3, -1.0 / 3, 1}},
      {4, {1, 0, 2, -1, 3, 0, 0, 5, 2, 1, 4, -3, 1, 0, 5, 0},
       {5.0 / 6, 1.0 / 6, 0, -1.0 / 3, -2.5, 0.1, 1, 0.2, -1.0 / 6, -1.0 / 30, 0, 4.0 / 15, -0.5, 0.1, 0, 0.2}},
      {3, {0, 1, 2, 1, 0, 3, 4, -3, 8}, {-4.5, 7, -1.5, -2, 4, -1, 1.5, -2, 0.5}},
  };
  for (const Case& c : cases) {
    Matrix a(c.n, c.n, c.m), dest(c.n, c.n, std::vector<double>(c.m.size(), 0));
    // Each inverse is computed both into a separate destination and in place over the operand. The
    // first case checks 1 / (24 - 14) times [6 -7; -2 4].
    rt::MxInv(a.d(), dest.d());
    expectNear(dest.reals(), c.inverse, 1e-14, "inverse");
    expectNear(a.reals(), c.m, 0, "operand unchanged");
    rt::MxInv(a.d(), a.d());
    expectNear(a.reals(), c.inverse, 1e-14, "inverse in place");
  }
  // A complex inverse times the matrix gives the identity.
  Matrix c(2, 2, std::vector<TComplex>{{1, 1}, {2, 0}, {3, 0}, {4, -1}});
  Matrix ci(2, 2, std::vector<TComplex>(4, TComplex{0, 0})), id(2, 2, std::vector<TComplex>(4, TComplex{0, 0}));
  rt::MxInv(c.d(), ci.d());
  // c times its inverse must be the identity in both parts within 1e-14, which checks the complex
  // inverse without listing its elements.
  rt::MxMul(c.d(), ci.d(), id.d());
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(id.cx(i).Re, i == 0 || i == 3 ? 1 : 0, 1e-14);
    EXPECT_NEAR(id.cx(i).Im, 0, 1e-14);
  }

  Matrix singular(2, 2, {1, 2, 2, 4}), dest(2, 2, {7, 7, 7, 7});
  // A singular matrix raises the error before the destination is written, so the 7s survive. A 1x1
  // zero is singular too.
  EXPECT_EQ(mathMessage([&] { rt::MxInv(singular.d(), dest.d()); }), kSingular);
  expectNear(dest.reals(), {7, 7, 7, 7}, 0, "dest kept");
  Matrix zero(1, 1, std::vector<double>{0}), one(1, 1, std::vector<double>{3});
  EXPECT_EQ(mathMessage([&] { rt::MxInv(zero.d(), one.d()); }), kSingular);
}

TEST_F(ComplexExports, ChecksComeInOrderBeforeAnyWrite) {
  Matrix r22(2, 2, {1, 2, 3, 4}), r23(2, 3, std::vector<double>(6, 1)), r33(3, 3, std::vector<double>(9, 1));
  Matrix c22(2, 2, std::vector<TComplex>(4, TComplex{1, 0})), c23(2, 3, std::vector<TComplex>(6, TComplex{1, 0}));
  Matrix dest(2, 2, {7, 7, 7, 7});
  TArray flat = r22.d();
  // Dims 0 describes no matrix. shortCount claims three elements for a 2x2, and badData points
  // outside the address space.
  flat.Dims = 0;
  TArray shortCount = r22.d();
  shortCount.Count = 3;  // two rows of two need four elements
  TArray badData = r22.d();
  badData.Data = 0x10;

  struct Case {
    const char* what;
    std::function<void()> call;
    std::string expected;
  } cases[] = {
      {"zero dims first", [&] { rt::MxAdd(flat, c23.d(), dest.d()); }, kNotMatrix},
      {"count below rows x cols", [&] { rt::MxAdd(shortCount, r22.d(), dest.d()); }, kNotMatrix},
      {"add: shape before type", [&] { rt::MxAdd(r22.d(), c23.d(), dest.d()); }, kSizes},
      {"add: type", [&] { rt::MxAdd(r22.d(), c22.d(), dest.d()); }, "EConvertError:"},
      {"scalar: shape", [&] { rt::MxMulByScalar(r23.d(), 2, dest.d()); }, kSizes},
      {"mul: type before shape", [&] { rt::MxMul(r22.d(), c23.d(), dest.d()); }, "EConvertError:"},
      {"trans: type before shape", [&] { rt::MxTrans(c23.d(), dest.d()); }, "EConvertError:"},
      {"inv: type before shape", [&] { rt::MxInv(c23.d(), dest.d()); }, "EConvertError:"},
      {"inv: sizes before square", [&] { rt::MxInv(r23.d(), dest.d()); }, kSizes},
      {"inv: square", [&] { rt::MxInv(r23.d(), r23.d()); }, kSquare},
      {"det: square before type", [&] { rt::MxDet(c23.d()); }, kSquare},
      {"det: complex", [&] { rt::MxDet(c22.d()); }, "EConvertError:"},
      {"detcx: square", [&] { rt::MxDetCx(r23.d()); }, kSquare},
      {"identity: square", [&] { rt::MxSetIdentity(r23.d()); }, kSquare},
      {"equal: zero dims", [&] { rt::MxEqual(r22.d(), flat); }, kNotMatrix},
      {"bad data", [&] { rt::MxAdd(badData, r22.d(), dest.d()); }, "EAccessViolation:Memory access violation"},
      {"bad dest data", [&] { rt::MxMul(r22.d(), r22.d(), badData); }, "EAccessViolation:Memory access violation"},
  };
  // Only a prefix of each message is compared, so an EConvertError case checks the class alone.
  // Add checks shape before type, while Mul, Trans and Inv check type before shape. Inv checks
  // destination sizes before squareness, and Det checks squareness before type.
  for (auto& c : cases) EXPECT_EQ(mathMessage(c.call).substr(0, c.expected.size()), c.expected) << c.what;
  // After every failing case, dest and r23 must still hold their original values, so no check runs
  // after a write.
  expectNear(dest.reals(), {7, 7, 7, 7}, 0, "nothing written");
  expectNear(r23.reals(), std::vector<double>(6, 1), 0, "nothing written");
  (void)r33;
}

TEST_F(ComplexExports, EqualClearIdentityAndText) {
  Matrix a(2, 2, {1, 0, 3, 4}), b(2, 2, {1, 0, 3, 4}), negZero(2, 2, {1, -0.0, 3, 4}), row(0, 4, {1, 0, 3, 4});
  EXPECT_TRUE(rt::MxEqual(a.d(), b.d()));
  // MxEqual tells -0.0 from 0.0, unlike CxEqual. It also requires the same shape and element type,
  // so 1x4 with equal bytes is not equal to 2x2.
  EXPECT_FALSE(rt::MxEqual(a.d(), negZero.d()));
  EXPECT_FALSE(rt::MxEqual(a.d(), row.d()));  // same bytes, other shape
  Matrix c(2, 2, std::vector<TComplex>(4, TComplex{1, 0}));
  EXPECT_FALSE(rt::MxEqual(a.d(), c.d()));

  rt::MxSetIdentity(b.d());
  expectNear(b.reals(), {1, 0, 0, 1}, 0, "identity");
  rt::MxSetIdentity(c.d());
  // On a complex matrix the identity sets the real part of the diagonal to 1 and the off-diagonal
  // entries to 0.
  EXPECT_EQ(c.cx(3).Re, 1);
  EXPECT_EQ(c.cx(1).Re, 0);
  rt::MxClear(b.d());
  expectNear(b.reals(), {0, 0, 0, 0}, 0, "clear");

  Matrix t(2, 2, {1, 10, 100, 2});
  // Each column is padded to its widest entry, 3 then 2 here. The final flag chooses padding
  // before the number (true) or after it (false), and rows are joined by a newline with none at
  // the end.
  EXPECT_EQ(rt::MxToStr(t.d(), " ", true), "  1 10\n100  2");
  EXPECT_EQ(rt::MxToStr(t.d(), ", ", false), "1  , 10\n100, 2 ");
  Matrix ct(0, 2, std::vector<TComplex>{{1, -2}, {0.5, 0}});
  EXPECT_EQ(rt::MxToStr(ct.d(), "|", true), "1-2i|0.5+0i");

  NativeHarness h;
  test::StringVar out, sep(" ");
  // The separator goes in by its string reference, the flag as a boolean cell, and the text comes
  // back through out.
  h.pushRecord(t.d()).pushAddr(sep.ref()).pushBool(true).pushAddr(out.address());
  h.call("MxToStr");
  EXPECT_EQ(out.view(), "  1 10\n100  2");
}

}  // namespace
}  // namespace kx
