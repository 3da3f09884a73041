// The argument cells and the call instruction of an external call, computed
// by the same rules the call compiler follows (compiler/designators.cpp).
#include "compiler/external_shape.h"

#include "vm/machine.h"

namespace kx {

TExternalShape ExternalShape(const TKXIdentifier& f, TKXScopes& scopes) {
  TExternalShape shape;
  for (const TValueDesc& p : f.ParamTypes) {
    const bool isTArray = p.BaseType == btRecord && p.IsScalar() && sameName(TextOf(p.TypeName), "TArray");
    const bool isSafePointer = p.BaseType == btRecord && p.IsScalar() && sameName(TextOf(p.TypeName), "TSafePointer");
    if (p.OpenArray) shape.Cells += 2;
    else if (PassedByAddress(p)) shape.Cells += 1;
    else if (isTArray) shape.Cells += 4;
    else if (isSafePointer) shape.Cells += 2;
    else shape.Cells += int32_t(AlignedSize(scopes.SizeOf(p)) / 4);
  }
  const TValueDesc& r = f.Desc;
  shape.ResultSlot = r.BaseType != btVoid && (r.BaseType == btString || r.IsArray() || r.IsRecordLike());
  if (shape.ResultSlot) ++shape.Cells;
  if (f.Kind == ikExternalMethod) ++shape.Cells;  // the object, nearest the top
  if (r.BaseType == btVoid || shape.ResultSlot) shape.CallOp = Op::PROC;
  else if (r.BaseType == btReal) shape.CallOp = Op::FFUNC;
  else if (r.BaseType == btBoolean) shape.CallOp = Op::BFUNC;
  else shape.CallOp = Op::FUNC;
  return shape;
}

}  // namespace kx
