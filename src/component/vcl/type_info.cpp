// Walking a class's published properties and typed access to them by name.
#include "vcl/type_info.h"

#include <algorithm>
#include <string>

#include "vcl/class_registry.h"
#include "vcl/exceptions.h"

// The walk starts at the class itself, so every class inherits from itself.
bool TMetaClass::InheritsFrom(const TMetaClass& ancestor) const noexcept {
  for (const TMetaClass* cls = this; cls != nullptr; cls = cls->Parent) {
    if (cls == &ancestor) {
      return true;
    }
  }
  return false;
}

// Collects the chain from `cls` up to the root, then reads it backwards; for C derived from B
// derived from A, A's properties come first, then B's, then C's. A hidden property and the one
// hiding it both appear.
std::vector<const TPropInfo*> PublishedProperties(const TMetaClass& cls) {
  std::vector<const TMetaClass*> chain;
  for (const TMetaClass* c = &cls; c != nullptr; c = c->Parent) {
    chain.push_back(c);
  }
  std::vector<const TPropInfo*> props;
  std::for_each(chain.rbegin(), chain.rend(), [&props](const TMetaClass* c) {
    for (const TPropInfo& prop : c->OwnProperties) {
      props.push_back(&prop);
    }
  });
  return props;
}

const TPropInfo* FindPublishedProperty(const TMetaClass& cls, std::string_view name) {
  // A derived class's property hides an inherited one of the same name, so search nearest first.
  for (const TMetaClass* c = &cls; c != nullptr; c = c->Parent) {
    // Within one class, the first property with the name wins.
    for (const TPropInfo& prop : c->OwnProperties) {
      if (prop.Name == name) {
        return &prop;
      }
    }
  }
  return nullptr;
}

namespace {

// Shared by the getter and setter: throws EPropertyError when the instance's class is unregistered
// or lacks the property.
const TPropInfo& RequireProperty(const TComponent& instance, std::string_view name) {
  const TMetaClass* cls = ClassOf(instance);
  if (cls == nullptr) {
    throw EPropertyError("the class of the instance is not registered");
  }
  const TPropInfo* prop = FindPublishedProperty(*cls, name);
  if (prop == nullptr) {
    throw EPropertyError(std::string(cls->ClassName) + " has no published property " + std::string(name));
  }
  return *prop;
}

}  // namespace

TPropValue GetPropValue(const TComponent& instance, std::string_view name) {
  const TPropInfo& prop = RequireProperty(instance, name);
  return prop.Get(instance);
}

void SetPropValue(TComponent& instance, std::string_view name, const TPropValue& value) {
  const TPropInfo& prop = RequireProperty(instance, name);
  // The value's type must equal the property's type exactly; no conversion is tried.
  if (TypeOf(value) != prop.Type) {
    throw EPropertyError("value of the wrong type for property " + std::string(name));
  }
  prop.Set(instance, value);
}
