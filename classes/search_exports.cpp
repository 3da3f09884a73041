// FindFirst, FindNext and FindClose: the file-search functions, each driving
// a CSearchRec object that the script's variable holds.
#include "classes/search_exports.h"

#include "classes/search_rec.h"
#include "runtime/exports.h"

namespace kx::classes {
namespace {

using runtime::Str;
using runtime::Var;

// The search object in a script variable: nullptr for nil; anything else
// that is not a live CSearchRec is an access violation.
CSearchRec* searchIn(Var<uint32_t> rec) {
  auto* object = objectFromHandle(rec.get());
  if (!object) return nullptr;
  auto* search = dynamic_cast<CSearchRec*>(object);
  if (!search) throwAccessViolation();
  return search;
}

// The object is stored even when nothing matches, so FindClose frees it.
bool FindFirst(Str path, int32_t attr, Var<uint32_t> rec) {
  mem::check(rec.address(), 4);  // before the object exists
  auto* search = new CSearchRec;
  rec.set(search->handle());
  return search->findFirst(path.view(), attr);
}

bool FindNext(Var<uint32_t> rec) {
  CSearchRec* search = searchIn(rec);
  return search && search->findNext();
}

void FindClose(Var<uint32_t> rec) {
  if (CSearchRec* search = searchIn(rec)) freeObject(search);
  rec.set(0);
}

}  // namespace

void registerSearchExports() {
  KX_EXPORT(FindFirst);
  KX_EXPORT(FindNext);
  KX_EXPORT(FindClose);
}

}  // namespace kx::classes
