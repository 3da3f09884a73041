// registerClasses: the one place that lists the class groups, in order.
#include "classes/registry.h"

#include <mutex>

#include "classes/clist.h"
#include "classes/cstream.h"
#include "classes/cstrings.h"
#include "classes/object_model.h"
#include "classes/regex.h"
#include "classes/registry_classes.h"
#include "classes/search_exports.h"
#include "classes/search_rec.h"
#include "classes/text_file.h"
#include "runtime/exports.h"
#include "runtime/files.h"
#include "runtime/variants.h"
#include "vm/link.h"
#include "vm/run_hooks.h"

namespace kx::classes {
namespace {

MethodLookup resolveMethod(std::string_view className, std::string_view methodName, uint32_t& entryPoint) {
  const ClassInfo* info = findClass(className);
  if (!info) return MethodLookup::UnknownClass;
  entryPoint = info->findMethod(methodName);
  return entryPoint ? MethodLookup::Found : MethodLookup::UnknownMethod;
}

std::string objectText(uint32_t handle) {
  CObject* object = objectFromHandle(handle);
  return object ? object->ToString("") : std::string();
}

}  // namespace

void registerClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    runtime::registerExports();
    runtime::registerFileExports();
    runtime::setObjectText(objectText);
    setMethodResolver(resolveMethod);
    addOutermostRunEndHook(FreeAllObjects);

    // Standard classes; window, thread, database and regular-expression
    // classes follow in that order as they are built.
    registerObjectClass();
    registerTextFileClass();
    registerStreamClasses();
    registerStringsClass();
    registerListClasses();
    registerRegistryClasses();
    registerSearchRecClass();
    registerSearchExports();
    registerAutomationClasses();
    // Regular expressions come last, after the window, thread and database groups.
    registerRegExClass();
  });
}

}  // namespace kx::classes
