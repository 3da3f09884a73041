// The argument cells and the call instruction of an external call, computed
// by the same rules the call compiler follows (compiler/designators.cpp).
#include "compiler/external_shape.h"

#include "vm/machine.h"

namespace kx {

int32_t ArgumentBytes(const TValueDesc& p, TKXScopes& scopes) {
  const bool isTArray = p.BaseType == btRecord && p.IsScalar() && sameName(TextOf(p.TypeName), "TArray");
  const bool isSafePointer = p.BaseType == btRecord && p.IsScalar() && sameName(TextOf(p.TypeName), "TSafePointer");
  if (p.OpenArray) return 8;  // address and highest index
  if (PassedByAddress(p)) return 4;
  if (isTArray) return 16;      // address, count, dimensions word, element code
  if (isSafePointer) return 8;  // address and size
  return int32_t(AlignedSize(scopes.SizeOf(p)));
}

TExternalShape ExternalShape(const TKXIdentifier& f, TKXScopes& scopes) {
  TExternalShape shape;
  if (f.Kind == ikExternalMethod && sameName(f.ShortName(), "__Exec")) {
    // Late-bound automation members: the member name, the argument block
    // (address and highest index) and the put flag.
    shape.Cells = 4;
  } else {
    for (const TValueDesc& p : f.ParamTypes) shape.Cells += ArgumentBytes(p, scopes) / 4;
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
