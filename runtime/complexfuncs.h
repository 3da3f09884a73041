// Complex numbers and matrices of the runtime library, as plain C++.
//
// Complex arguments come by address (Var<TComplex>) except in CxToStr;
// matrices are TArray descriptors of script arrays of Real or TComplex,
// whose Dims word gives the shape (columns in the low 16 bits, rows in the
// high 16, 0 rows meaning one).  Every check runs before any element is
// written; element memory is reached only through checked accessors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/adapter.h"

namespace kx::rt {

using runtime::Var;
using CxRef = Var<TComplex>;

// complex.cpp
TComplex Complex(double re, double im);
TComplex CxAdd(CxRef a, CxRef b);
TComplex CxSub(CxRef a, CxRef b);
TComplex CxMul(CxRef a, CxRef b);
TComplex CxDiv(CxRef a, CxRef b);
TComplex CxNeg(CxRef a);
bool CxEqual(CxRef a, CxRef b);
TComplex CxConj(CxRef a);
double CxAbs(CxRef a);
double CxArg(CxRef a);
std::string CxToStr(TComplex a);

// matrix.cpp
TArray MxAdd(TArray a, TArray b, TArray dest);
TArray MxSub(TArray a, TArray b, TArray dest);
TArray MxMul(TArray a, TArray b, TArray dest);
TArray MxMulByScalar(TArray a, double x, TArray dest);
TArray MxTrans(TArray a, TArray dest);
TArray MxInv(TArray a, TArray dest);
double MxDet(TArray a);
TComplex MxDetCx(TArray a);
bool MxEqual(TArray a, TArray b);
void MxClear(TArray a);
void MxSetIdentity(TArray a);
std::string MxToStr(TArray a, std::string_view separator, bool rightAlign);

}  // namespace kx::rt
