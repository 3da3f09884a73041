// textListOf: the string-list side of a script object.
#include "classes/text_list.h"

#include "classes/object_model.h"

namespace kx::classes {

TextList* textListOf(CObject* object) {
  if (!object) return nullptr;
  auto* list = dynamic_cast<TextList*>(object);
  if (!list) throwAccessViolation();
  return list;
}

}  // namespace kx::classes
