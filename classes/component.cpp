// The published methods of CComponent.
#include "classes/component.h"

#include "classes/class_builder.h"

namespace kx::classes {
namespace {

// The view the component was inserted into (the only owners components have).
CObject* Owner(CComponent& self) { return self.owner(); }
int32_t GetTag(CComponent& self) { return self.Tag; }
void SetTag(int32_t tag, CComponent& self) { self.Tag = tag; }

}  // namespace

void registerComponentClass() {
  if (findClass(CComponent::staticClass().name())) return;
  auto c = publishClass<CComponent>();
  c.method<&Owner>("Owner");
  c.method<&GetTag>("GetTag");
  c.method<&SetTag>("SetTag");
}

}  // namespace kx::classes
