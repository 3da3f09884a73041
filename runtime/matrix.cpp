// Matrices of Real or TComplex elements, reached through TArray
// descriptors.
//
// Every function checks its descriptors completely (shape, element count
// against rows times columns, element types, memory) before it writes, and
// computes into a temporary, so a destination that is also an operand gets
// the right result.  Failures: EKXMathError with the texts below,
// EConvertError with an empty message for element types that differ.
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/complexfuncs.h"
#include "runtime/exports.h"
#include "runtime/fp_check.h"
#include "runtime/line_break.h"
#include "runtime/strfuncs.h"

namespace kx::rt {
namespace {

using LD = long double;

// Messages raised with EKXMathError: a descriptor that fails shapeOf, shapes that do not fit the
// operation, a non-square operand where one is required, and a zero pivot met while inverting.
constexpr const char* kNotMatrix = "Argument is not a correct matrix";
constexpr const char* kBadSizes = "Cannot perform this operation - sizes of matrices are not correct";
constexpr const char* kNotSquare = "Expected square matrix";
constexpr const char* kSingular = "Cannot invert the given matrix - the matrix is sinular";

// A complex number in extended precision for the working copies.
struct Cx {
  // The parts are long double, so the sums and products in the working copies keep more precision
  // than the double elements they were loaded from.
  LD re = 0, im = 0;
};
Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
Cx operator-(Cx a) { return {-a.re, -a.im}; }
Cx operator*(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im}; }
bool isZero(Cx a) { return a.re == 0 && a.im == 0; }
// The pivot searches rank entries by |re| + |im|, which needs no square root and is zero only for
// 0 + 0i.
LD magnitude(Cx a) { return std::fabs(a.re) + std::fabs(a.im); }
LD magnitude(LD a) { return std::fabs(a); }
bool isZero(LD a) { return a == 0; }

// a / b by the scaled method: divide by the larger part of b first.
Cx operator/(Cx a, Cx b) {
  // Never forms re² + im², which could overflow even when the quotient would not. Example: 1 / (3
  // + 4i) takes the second branch with r = 0.75 and d = 4 + 0.75·3 = 6.25, giving 0.75/6.25 −
  // (1/6.25)i = 0.12 − 0.16i.
  if (std::fabs(b.re) >= std::fabs(b.im)) {
    LD r = b.im / b.re, d = b.re + r * b.im;
    return {(a.re + a.im * r) / d, (a.im - a.re * r) / d};
  }
  LD r = b.re / b.im, d = b.im + r * b.re;
  return {(a.re * r + a.im) / d, (a.im * r - a.re) / d};
}

// A checked view of one descriptor.
struct Shape {
  // The descriptor is a member copy, so later loads and stores read Data and ElemType from the
  // same checked values.
  TArray d{};
  uint32_t rows = 0, cols = 0;
  // Record elements are read as TComplex, which is two doubles, hence 16 bytes against 8 for Real.
  bool complex() const { return d.ElemType == vtRecord; }
  size_t elemSize() const { return complex() ? 16 : 8; }
  // Widened to size_t before the multiplication, so rows × cols cannot wrap in 32 bits.
  size_t count() const { return size_t(rows) * cols; }
};

// Zero Dims, or a shape whose element count the descriptor does not hold,
// is not a matrix.
Shape shapeOf(const TArray& a) {
  if (a.Dims == 0) throw EKXMathError(kNotMatrix);
  // Dims carries the rows in its high 16 bits and the columns in its low 16 bits; for example
  // 0x00030004 is 3 × 4 and needs Count 12.
  Shape s{a, a.Dims >> 16, a.Dims & 0xFFFF};
  // Zero rows is read as one row, so Dims 5 is a single row of 5 elements.
  if (s.rows == 0) s.rows = 1;
  // A negative Count is rejected before the cast, and the product is compared in 64 bits.
  if (a.Count < 0 || uint64_t(s.rows) * s.cols != uint64_t(uint32_t(a.Count))) throw EKXMathError(kNotMatrix);
  return s;
}

void checkType(const Shape& s) {
  // Only Real and record (complex) elements form matrices here; any other element type raises
  // EConvertError with an empty text.
  if (s.d.ElemType != vtReal && s.d.ElemType != vtRecord) throw EConvertError("");
}
void sameType(const Shape& a, const Shape& b) {
  // a must have a valid element type and b must match it exactly, so a Real matrix never combines
  // with a complex one.
  checkType(a);
  if (a.d.ElemType != b.d.ElemType) throw EConvertError("");
}
// Verifies the whole data block, count × element size bytes, before any load or store touches it.
void checkMemory(const Shape& s) { mem::check(s.d.Data, s.count() * s.elemSize()); }

// Elements as extended complex numbers (Real elements with im 0).
std::vector<Cx> load(const Shape& s) {
  // Real and complex matrices share the same Cx arithmetic. A Real element gets im 0, and the Real
  // store path later drops it.
  checkMemory(s);
  std::vector<Cx> v(s.count());
  for (size_t i = 0; i < v.size(); ++i) {
    if (s.complex()) {
      TComplex c = mem::load<TComplex>(s.d.Data + Addr(i * 16));
      v[i] = {c.Re, c.Im};
    } else {
      v[i] = {mem::load<double>(s.d.Data + Addr(i * 8)), 0};
    }
  }
  return v;
}

// Reads every element as a double, so callers must first establish that ElemType is vtReal. Used
// where imaginary parts would only add work.
std::vector<LD> loadReal(const Shape& s) {
  checkMemory(s);
  std::vector<LD> v(s.count());
  for (size_t i = 0; i < v.size(); ++i) v[i] = mem::load<double>(s.d.Data + Addr(i * 8));
  return v;
}

// Rounds the results to doubles (an overflow raises), then writes them.
void storeAll(const Shape& s, const std::vector<Cx>& v) {
  // Checked again here because MxSetIdentity reaches storeAll without any earlier memory check.
  checkMemory(s);
  std::vector<TComplex> out(v.size());
  // All narrowing happens in this pass, before the first store, so an overflow raised through
  // fpChecked leaves the destination unchanged.
  fpChecked([&] {
    for (size_t i = 0; i < v.size(); ++i) out[i] = {double(v[i].re), double(v[i].im)};
    return 0;
  });
  for (size_t i = 0; i < out.size(); ++i) {
    // A Real destination takes only the real parts.
    if (s.complex())
      mem::store<TComplex>(s.d.Data + Addr(i * 16), out[i]);
    else
      mem::store<double>(s.d.Data + Addr(i * 8), out[i].Re);
  }
}

// A nil destination stands for the first operand.
TArray orFirst(const TArray& dest, const TArray& a) { return dest.Data == 0 ? a : dest; }

TArray elementwise(TArray a, TArray b, TArray dest, bool subtract) {
  // Resolved before shapeOf, so a nil destination is validated exactly as a is.
  dest = orFirst(dest, a);
  Shape sa = shapeOf(a), sb = shapeOf(b), sd = shapeOf(dest);
  // The Dims words must be equal, not merely describe the same shape: Dims 5 and 0x00010005 both
  // mean 1 × 5, yet together they raise kBadSizes.
  if (a.Dims != b.Dims || a.Dims != dest.Dims) throw EKXMathError(kBadSizes);
  sameType(sa, sb);
  sameType(sa, sd);
  // Both operands are read in full before anything is written, so dest may be a or b.
  std::vector<Cx> x = load(sa), y = load(sb);
  // The destination is checked before the arithmetic, so a bad destination raises before any
  // floating-point fault can.
  checkMemory(sd);
  fpChecked([&] {
    for (size_t i = 0; i < x.size(); ++i) x[i] = subtract ? x[i] - y[i] : x[i] + y[i];
    return 0;
  });
  storeAll(sd, x);
  return dest;
}

// Determinant of a Real matrix: Gaussian elimination with complete pivoting.
LD realDeterminant(std::vector<LD> m, uint32_t n) {
  // Row-major indexing into the local copy. m is taken by value, so the caller's vector is left as
  // it was.
  auto at = [&](uint32_t r, uint32_t c) -> LD& { return m[size_t(r) * n + c]; };
  // A 1 × 1 matrix is its own determinant.
  if (n == 1) return m[0];
  int sign = 1;
  // Searches the whole remaining submatrix for the largest magnitude and swaps it to (s, s); each
  // row swap and each column swap flips the sign. Example [[1,2],[3,4]]: 4 is the pivot, both
  // swaps happen (the sign returns to +1) giving [[4,3],[2,1]], then (1,1) becomes 1 − 0.5·3 =
  // −0.5, and det = 4 · −0.5 = −2.
  for (uint32_t s = 0; s + 1 < n; ++s) {
    uint32_t pr = s, pc = s;
    LD best = std::fabs(at(s, s));
    for (uint32_t r = s; r < n; ++r)
      for (uint32_t c = s; c < n; ++c)
        if (std::fabs(at(r, c)) > best) best = std::fabs(at(r, c)), pr = r, pc = c;
    // The remaining submatrix is all zeros, so the determinant is exactly 0.
    if (best == 0) return 0;
    if (pr != s) {
      for (uint32_t c = s; c < n; ++c) std::swap(at(s, c), at(pr, c));
      sign = -sign;
    }
    if (pc != s) {
      for (uint32_t r = s; r < n; ++r) std::swap(at(r, s), at(r, pc));
      sign = -sign;
    }
    for (uint32_t j = s + 1; j < n; ++j) {
      LD f = at(j, s) / at(s, s);
      // Column s below the pivot is never read again, so only the columns after s are updated.
      for (uint32_t k = s + 1; k < n; ++k) at(j, k) -= f * at(s, k);
    }
  }
  // The loop never examines the last pivot; a zero there returns +0 rather than a product whose
  // sign could make it −0.
  if (at(n - 1, n - 1) == 0) return 0;
  LD det = sign;
  for (uint32_t i = 0; i < n; ++i) det *= at(i, i);
  return det;
}

// Determinant of a complex matrix: partial pivoting on |re| + |im|.
Cx complexDeterminant(std::vector<Cx> m, uint32_t n) {
  auto at = [&](uint32_t r, uint32_t c) -> Cx& { return m[size_t(r) * n + c]; };
  // det accumulates the pivots as the elimination proceeds instead of multiplying a diagonal at
  // the end.
  Cx det{1, 0};
  // Pivoting is partial: only column s is searched and only rows are swapped, each swap negating
  // det. The loop also runs for s = n − 1, so a 1 × 1 matrix needs no special case.
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t pr = s;
    LD best = magnitude(at(s, s));
    for (uint32_t r = s + 1; r < n; ++r)
      if (magnitude(at(r, s)) > best) best = magnitude(at(r, s)), pr = r;
    // A column that is zero from the diagonal down makes the determinant 0 + 0i.
    if (best == 0) return {};
    if (pr != s) {
      for (uint32_t c = s; c < n; ++c) std::swap(at(s, c), at(pr, c));
      det = -det;
    }
    Cx pivot = at(s, s);
    det = det * pivot;
    // The pivot is nonzero here, so a zero product can only come from underflow; the rest is
    // skipped and 0 + 0i returned.
    if (isZero(det)) return {};
    for (uint32_t j = s + 1; j < n; ++j) {
      Cx f = at(j, s) / pivot;
      for (uint32_t k = s + 1; k < n; ++k) at(j, k) = at(j, k) - f * at(s, k);
    }
  }
  return det;
}

// These overloads let the inverse template run unchanged on long double and on Cx elements.
LD reciprocal(LD x) { return 1 / x; }
Cx reciprocal(Cx x) { return Cx{1, 0} / x; }
LD unit(LD) { return 1; }
Cx unit(Cx) { return {1, 0}; }

// Inverse by LU decomposition with partial pivoting, then the inverses of
// the factors; the columns of U^-1 L^-1 go to their places under the row
// permutation.  Throws the singular error on a zero pivot.
template <class T>
std::vector<T> inverse(std::vector<T> m, uint32_t n) {
  auto at = [&](std::vector<T>& v, uint32_t r, uint32_t c) -> T& { return v[size_t(r) * n + c]; };
  // A single element inverts to its reciprocal, and zero raises the singular error.
  if (n == 1) {
    if (isZero(m[0])) throw EKXMathError(kSingular);
    return {reciprocal(m[0])};
  }
  std::vector<uint32_t> perm(n);
  for (uint32_t i = 0; i < n; ++i) perm[i] = i;
  // Elimination in place: the multipliers of L overwrite the entries below the diagonal that
  // elimination would zero, and U stays on and above it.
  for (uint32_t s = 0; s + 1 < n; ++s) {
    uint32_t pr = s;
    LD best = magnitude(at(m, s, s));
    for (uint32_t r = s + 1; r < n; ++r)
      if (magnitude(at(m, r, s)) > best) best = magnitude(at(m, r, s)), pr = r;
    if (best == 0) throw EKXMathError(kSingular);
    if (pr != s) {
      // Whole rows are swapped from column 0, so the multipliers already stored move with their
      // rows and the factors describe the permuted matrix. perm records which original row each
      // position now holds.
      for (uint32_t c = 0; c < n; ++c) std::swap(at(m, s, c), at(m, pr, c));
      std::swap(perm[s], perm[pr]);
    }
    T pivot = at(m, s, s);
    for (uint32_t j = s + 1; j < n; ++j) {
      T f = at(m, j, s) / pivot;
      at(m, j, s) = f;
      for (uint32_t k = s + 1; k < n; ++k) at(m, j, k) = at(m, j, k) - f * at(m, s, k);
    }
  }
  // The loop stops at s = n − 2, so the last pivot is checked here separately.
  if (isZero(at(m, n - 1, n - 1))) throw EKXMathError(kSingular);

  // unit picks 1 or 1 + 0i to match T.
  const T zero{}, one = unit(zero);
  // U^-1, upper triangular: column by column, from the bottom up.
  std::vector<T> ui(size_t(n) * n, zero), li(size_t(n) * n, zero);
  // For column c the diagonal of U^-1 is 1/U(c,c). The entries above it are found bottom-up, r
  // running from c − 1 down to 0, and each uses the entries below it in the same column, which are
  // already computed.
  for (uint32_t c = 0; c < n; ++c) {
    at(ui, c, c) = reciprocal(at(m, c, c));
    // The r-- > 0 test ends after r = 0 without wrapping the unsigned counter.
    for (uint32_t r = c; r-- > 0;) {
      T s = zero;
      for (uint32_t k = r + 1; k <= c; ++k) s = s + at(m, r, k) * at(ui, k, c);
      at(ui, r, c) = -(s / at(m, r, r));
    }
  }
  // L^-1, unit lower triangular.
  for (uint32_t c = 0; c < n; ++c) {
    // The unit diagonal of L is implicit, because the diagonal of m holds U.
    at(li, c, c) = one;
    for (uint32_t r = c + 1; r < n; ++r) {
      T s = zero;
      for (uint32_t k = c; k < r; ++k) s = s + at(m, r, k) * at(li, k, c);
      at(li, r, c) = -s;
    }
  }
  std::vector<T> result(size_t(n) * n, zero);
  for (uint32_t r = 0; r < n; ++r)
    for (uint32_t c = 0; c < n; ++c) {
      T s = zero;
      // k starts at max(r, c) because U^-1 is zero below its diagonal and L^-1 is zero above its
      // own.
      for (uint32_t k = (r > c ? r : c); k < n; ++k) s = s + at(ui, r, k) * at(li, k, c);
      // U^-1 L^-1 is the inverse of the row-permuted matrix PA, and A^-1 = (PA)^-1 P, which moves
      // column c to column perm[c].
      at(result, r, perm[c]) = s;
    }
  return result;
}

}  // namespace

TArray MxAdd(TArray a, TArray b, TArray dest) { return elementwise(a, b, dest, false); }
TArray MxSub(TArray a, TArray b, TArray dest) { return elementwise(a, b, dest, true); }

// The scalar is real, so it scales both parts of complex elements; dest is either nil, meaning a,
// or a matrix with the same Dims and element type.
TArray MxMulByScalar(TArray a, double x, TArray dest) {
  dest = orFirst(dest, a);
  Shape sa = shapeOf(a), sd = shapeOf(dest);
  if (a.Dims != dest.Dims) throw EKXMathError(kBadSizes);
  sameType(sa, sd);
  std::vector<Cx> v = load(sa);
  checkMemory(sd);
  fpChecked([&] {
    for (Cx& e : v) e = {e.re * x, e.im * x};
    return 0;
  });
  storeAll(sd, v);
  return dest;
}

// Any product whose inner sizes agree: columns of a = rows of b, and dest
// has the rows of a and the columns of b.
TArray MxMul(TArray a, TArray b, TArray dest) {
  // There is no nil-destination default here, so dest is validated as given. It may still be a or
  // b, because the product goes into r before anything is stored.
  Shape sa = shapeOf(a), sb = shapeOf(b), sd = shapeOf(dest);
  sameType(sa, sb);
  sameType(sa, sd);
  // Example: a 2 × 3 matrix times a 3 × 4 matrix needs a 2 × 4 destination.
  if (sa.cols != sb.rows || sd.rows != sa.rows || sd.cols != sb.cols) throw EKXMathError(kBadSizes);
  std::vector<Cx> x = load(sa), y = load(sb), r(sd.count());
  checkMemory(sd);
  fpChecked([&] {
    for (uint32_t i = 0; i < sa.rows; ++i)
      for (uint32_t j = 0; j < sb.cols; ++j) {
        Cx s{};
        for (uint32_t k = 0; k < sa.cols; ++k) s = s + x[size_t(i) * sa.cols + k] * y[size_t(k) * sb.cols + j];
        r[size_t(i) * sd.cols + j] = s;
      }
    return 0;
  });
  storeAll(sd, r);
  return dest;
}

TArray MxTrans(TArray a, TArray dest) {
  Shape sa = shapeOf(a), sd = shapeOf(dest);
  sameType(sa, sd);
  if (sd.rows != sa.cols || sd.cols != sa.rows) throw EKXMathError(kBadSizes);
  std::vector<Cx> x = load(sa), r(sd.count());
  checkMemory(sd);
  // Only copies elements, so no fpChecked wrapper is needed. A square matrix may be its own
  // destination, since x is loaded in full first.
  for (uint32_t i = 0; i < sa.rows; ++i)
    for (uint32_t j = 0; j < sa.cols; ++j) r[size_t(j) * sd.cols + i] = x[size_t(i) * sa.cols + j];
  storeAll(sd, r);
  return dest;
}

TArray MxInv(TArray a, TArray dest) {
  dest = orFirst(dest, a);
  Shape sa = shapeOf(a), sd = shapeOf(dest);
  sameType(sa, sd);
  // Sizes are compared by rows and columns, not by the Dims word, and before squareness: a
  // non-square a with a matching dest raises kNotSquare.
  if (sa.rows != sd.rows || sa.cols != sd.cols) throw EKXMathError(kBadSizes);
  if (sa.rows != sa.cols) throw EKXMathError(kNotSquare);
  checkMemory(sd);
  std::vector<Cx> result;
  fpChecked([&] {
    // A Real matrix inverts in long double without imaginary parts and is widened to Cx only for
    // storeAll.
    if (sa.complex()) {
      result = inverse(load(sa), sa.rows);
    } else {
      std::vector<LD> r = inverse(loadReal(sa), sa.rows);
      result.resize(r.size());
      for (size_t i = 0; i < r.size(); ++i) result[i] = {r[i], 0};
    }
    return 0;
  });
  storeAll(sd, result);
  return dest;
}

double MxDet(TArray a) {
  Shape s = shapeOf(a);
  if (s.rows != s.cols) throw EKXMathError(kNotSquare);
  // Only Real elements are accepted here; complex matrices go through MxDetCx.
  if (s.d.ElemType != vtReal) throw EConvertError("");
  std::vector<LD> m = loadReal(s);
  // The long double determinant is narrowed inside fpChecked, so an overflow to double raises.
  return fpChecked([&] { return double(realDeterminant(std::move(m), s.rows)); });
}

TComplex MxDetCx(TArray a) {
  Shape s = shapeOf(a);
  if (s.rows != s.cols) throw EKXMathError(kNotSquare);
  checkType(s);
  // A Real matrix is handed to MxDet and returned with im 0.
  if (!s.complex()) return {MxDet(a), 0};
  std::vector<Cx> m = load(s);
  TComplex r{};
  fpChecked([&] {
    Cx d = complexDeterminant(std::move(m), s.rows);
    r = {double(d.re), double(d.im)};
    return 0;
  });
  return r;
}

bool MxEqual(TArray a, TArray b) {
  Shape sa = shapeOf(a), sb = shapeOf(b);
  // A different element type, Count or Dims gives false rather than an error, but malformed
  // descriptors have already raised in shapeOf.
  if (a.ElemType != b.ElemType || a.Count != b.Count) return false;
  if (a.Dims != b.Dims) return false;
  // The types are equal by now, so checking a covers b.
  checkType(sa);
  checkMemory(sa);
  checkMemory(sb);
  const size_t bytes = sa.count() * sa.elemSize();
  // Compares raw bytes, so 0.0 and −0.0 differ, while two NaNs with the same bits are equal.
  return std::memcmp(mem::bytes(a.Data, bytes), mem::bytes(b.Data, bytes), bytes) == 0;
}

void MxClear(TArray a) {
  Shape s = shapeOf(a);
  checkType(s);
  checkMemory(s);
  // All-zero bytes read as 0.0 for both element kinds.
  std::memset(mem::bytes(a.Data, s.count() * s.elemSize()), 0, s.count() * s.elemSize());
}

void MxSetIdentity(TArray a) {
  Shape s = shapeOf(a);
  if (s.rows != s.cols) throw EKXMathError(kNotSquare);
  checkType(s);
  // Builds the full matrix, zeros with ones on the diagonal, so every element is overwritten and
  // not only the diagonal.
  std::vector<Cx> v(s.count());
  for (uint32_t i = 0; i < s.rows; ++i) v[size_t(i) * s.cols + i] = {1, 0};
  storeAll(s, v);
}

std::string MxToStr(TArray a, std::string_view separator, bool rightAlign) {
  Shape s = shapeOf(a);
  checkType(s);
  checkMemory(s);
  std::vector<std::string> texts(s.count());
  std::vector<size_t> width(s.cols, 0);
  for (size_t i = 0; i < texts.size(); ++i) {
    texts[i] = s.complex() ? CxToStr(mem::load<TComplex>(a.Data + Addr(i * 16)))
                           : FloatToStr(mem::load<double>(a.Data + Addr(i * 8)));
    // Each column takes the width of its longest text over all rows.
    width[i % s.cols] = std::max(width[i % s.cols], texts[i].size());
  }
  std::string out;
  for (uint32_t r = 0; r < s.rows; ++r) {
    // Rows are joined by the line break, with none after the last row.
    if (r > 0) out += runtime::kLineBreak;
    for (uint32_t c = 0; c < s.cols; ++c) {
      if (c > 0) out += separator;
      const std::string& t = texts[size_t(r) * s.cols + c];
      // Pads with spaces to the column width; for example, the texts 1 and 10 in one column become
      // " 1" and "10" when right-aligned.
      std::string pad(width[c] - t.size(), ' ');
      out += rightAlign ? pad + t : t + pad;
    }
  }
  return out;
}

}  // namespace kx::rt

namespace kx::runtime {

// Enters all twelve Mx functions in the export table.
void registerMatrixExports() {
  using namespace kx::rt;
  KX_EXPORT(MxAdd); KX_EXPORT(MxSub); KX_EXPORT(MxMul); KX_EXPORT(MxMulByScalar); KX_EXPORT(MxTrans);
  KX_EXPORT(MxInv); KX_EXPORT(MxDet); KX_EXPORT(MxDetCx); KX_EXPORT(MxEqual); KX_EXPORT(MxClear);
  KX_EXPORT(MxSetIdentity); KX_EXPORT(MxToStr);
}

}  // namespace kx::runtime
