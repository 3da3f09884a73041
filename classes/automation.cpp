// COleObject and COleControl: the classes through which scripts drive
// automation servers and host automation controls.  The compiler turns
// members that the declarations do not name into calls of __Exec.
//
// This system has no automation servers, so creating such an object or
// invoking a member raises EOleSysError.  Scripts that use the classes
// still compile and link, and fail at the first use with an error they
// can catch.
#include "classes/class_builder.h"
#include "classes/registry.h"

namespace kx::classes {
namespace {

KX_DECLARE_EXCEPTION(EOleSysError, Exception);

class COleObject : public CObject {
  KX_SCRIPT_CLASS(COleObject, CObject)
};

class COleControl : public CObject {
  KX_SCRIPT_CLASS(COleControl, CObject)
};

constexpr const char* kUnavailable = "Automation objects are not available on this system";

COleObject* CreateOleObject(Str, NoObject) { throw EOleSysError(kUnavailable); }

COleControl* CreateOleControl(Str, int32_t, int32_t, int32_t, int32_t, NoObject) { throw EOleSysError(kUnavailable); }

// __Exec(Name, Args, IsPut): Args[0] is the last argument (for a put, the value).
Variant Exec(Str, OpenArray<Variant>, bool, ObjectHandle) { throw EOleSysError(kUnavailable); }

}  // namespace

void registerAutomationClasses() {
  publishClass<COleObject>().method<&CreateOleObject>("__Create").method<&Exec>("__Exec");
  publishClass<COleControl>().method<&CreateOleControl>("__Create").method<&Exec>("__Exec");
}

}  // namespace kx::classes
