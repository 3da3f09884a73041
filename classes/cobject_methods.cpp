// The published methods of CObject.
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "classes/class_builder.h"
#include "classes/registry.h"
#include "runtime/io_errors.h"

namespace kx::classes {
namespace {

String ClassName(CObject& self) { return String(self.classInfo().name()); }

bool ClassNameIs(Str name, CObject& self) {
  const std::string& own = self.classInfo().name();
  if (sameName(name.view(), own)) return true;
  auto a = icu::UnicodeString::fromUTF8(icu::StringPiece(name.view().data(), int32_t(name.view().size())));
  auto b = icu::UnicodeString::fromUTF8(icu::StringPiece(own.data(), int32_t(own.size())));
  return a.caseCompare(b, U_FOLD_CASE_DEFAULT) == 0;
}

bool InheritsFrom(Str className, CObject& self) {
  const ClassInfo* other = findClass(className.view());
  if (!other) throw EClassNotFound("Class " + std::string(className.view()) + " not found");
  return self.classInfo().inheritsFrom(*other);
}

String ToString(Str arg, CObject& self) { return String(self.ToString(arg.view())); }

// Nil and freed objects are ignored by all three.
void AddRef(ObjectHandle self) {
  if (CObject* object = findObject(self.value)) ++object->RefCount;
}

// Output that an object could not write out as it went (a text file's last
// lines) is the error of the call that freed it.
void Release(ObjectHandle self) {
  CObject* object = findObject(self.value);
  size_t lost = runtime::lostOutputMark();
  if (object && --object->RefCount <= 0) freeObject(object);
  runtime::raiseLostOutputSince(lost);
}

// A destructor is declared with its class as result type, so a call inside
// an expression reads one cell: nil, since the object is gone.
CObject* Free(ObjectHandle self) {
  size_t lost = runtime::lostOutputMark();
  freeObject(self.value);
  runtime::raiseLostOutputSince(lost);
  return nullptr;
}

}  // namespace

void registerObjectClass() {
  auto c = publishClass<CObject>();
  c.constructor<>();
  c.method<&ClassName>("ClassName");
  c.method<&ClassNameIs>("ClassNameIs");
  c.method<&InheritsFrom>("InheritsFrom");
  c.method<&ToString>("ToString");
  c.method<&AddRef>("__AddRef");
  c.method<&Release>("__Release");
  c.method<&Free>("__Free");
}

}  // namespace kx::classes
