// registerClasses: the class library's table of groups, and its start-up.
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
#include "classes/thread.h"
#include "runtime/exports.h"
#include "runtime/variants.h"
#include "vm/link.h"
#include "vm/run_hooks.h"

namespace kx::classes {
namespace {

// Resolver installed by registerClasses through setMethodResolver. A missing class gives
// UnknownClass and leaves entryPoint untouched. For a known class, entryPoint is always
// overwritten, and an entry point of 0 means UnknownMethod, so 0 can never be the address of a
// found method.
MethodLookup resolveMethod(std::string_view className, std::string_view methodName, uint32_t& entryPoint) {
  const ClassInfo* info = findClass(className);
  if (!info) return MethodLookup::UnknownClass;
  entryPoint = info->findMethod(methodName);
  return entryPoint ? MethodLookup::Found : MethodLookup::UnknownMethod;
}

// Read only when kGroups runs inside the first registerClasses call. A group handed over after
// that call is never registered.
void (*g_windowClassGroup)() = nullptr;
bool g_windowClassesRegistered = false;

// The flag turns true only after a handed-over group has actually run; with no group it stays
// false.
void registerWindowClassGroup() {
  if (!g_windowClassGroup) return;
  g_windowClassGroup();
  g_windowClassesRegistered = true;
}

void (*g_databaseClassGroup)() = nullptr;

void registerDatabaseClassGroup() {
  if (g_databaseClassGroup) g_databaseClassGroup();
}

// Installed as the runtime's object-text hook. A handle that names no live object gives an empty
// string instead of an error.
std::string objectText(uint32_t handle) {
  CObject* object = objectFromHandle(handle);
  return object ? object->ToString("") : std::string();
}

// The class groups, each registering its classes in the order scripts
// expect.  The database group joins before the regular expressions, which
// come last.
constexpr runtime::LibraryGroup kGroups[] = {
    {"CObject", registerObjectClass},
    {"CTextFile", registerTextFileClass},
    {"streams", registerStreamClasses},
    {"CStrings", registerStringsClass},
    {"lists", registerListClasses},
    {"CRegistry", registerRegistryClasses},
    {"CSearchRec", registerSearchRecClass},
    {"file search", registerSearchExports},
    {"automation", registerAutomationClasses},
    {"window classes", registerWindowClassGroup},
    {"threads", registerThreadClasses},
    {"database classes", registerDatabaseClassGroup},
    {"CRegEx", registerRegExClass},
};

}  // namespace

void setWindowClassGroup(void (*registerGroup)()) { g_windowClassGroup = registerGroup; }
bool windowClassesRegistered() { return g_windowClassesRegistered; }
void setDatabaseClassGroup(void (*registerGroup)()) { g_databaseClassGroup = registerGroup; }

void registerClasses() {
  static std::once_flag once;
  // call_once runs this block a single time: concurrent first callers wait for it, and later calls
  // skip it. The exports, the object-text hook, the resolver and the end-of-run hook are all in
  // place before any group in kGroups registers its classes.
  std::call_once(once, [] {
    runtime::registerExports();
    runtime::setObjectText(objectText);
    setMethodResolver(resolveMethod);
    addOutermostRunEndHook(FreeAllObjects);
    runtime::registerGroups(kGroups);
  });
}

}  // namespace kx::classes
