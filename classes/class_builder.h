// Publishing script classes: object arguments and results for the adapter,
// and the builder through which a class publishes its methods.
//
// A method is an ordinary function whose last parameter is the object (the
// cell nearest the top of the stack); everything else is as for library
// functions (runtime/adapter.h):
//
//   String CStrings_GetStrings(int32_t index, CStrings& self);
//   void registerStringsClass() {
//     auto c = publishClass<CStrings>();      // enters the class registry
//     c.constructor<>();                       // __Create
//     c.method<&CStrings_GetStrings>("GetStrings");
//   }
//
// Object parameters: T& (nil or a freed object raises EAccessViolation), T*
// (nil allowed), ObjectHandle (the raw handle, never checked), NoObject (the
// ignored object slot of constructors and of service classes).  A result
// of type T* is returned as a handle (FUNC).  An object of another class than
// T is treated like a forged reference.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include "classes/object_model.h"
#include "runtime/adapter.h"

namespace kx::classes {

using runtime::OpenArray;
using runtime::Str;
using runtime::Var;

struct ObjectHandle {
  uint32_t value = 0;
};
struct NoObject {};

template <class T>
T* objectAs(uint32_t handle) {
  CObject* object = objectFromHandle(handle);
  if (!object) return nullptr;
  T* typed = dynamic_cast<T*>(object);
  if (!typed) throwAccessViolation();
  return typed;
}

}  // namespace kx::classes

namespace kx::runtime {

template <class T>
  requires std::derived_from<T, classes::CObject>
struct CellTraits<T*> {
  static constexpr int32_t cells = 1;
  static T* read(NativeCall&, Addr at) { return classes::objectAs<T>(mem::load<uint32_t>(at)); }
};
template <class T>
  requires std::derived_from<T, classes::CObject>
struct CellTraits<T&> {
  static constexpr int32_t cells = 1;
  static T& read(NativeCall&, Addr at) {
    T* object = classes::objectAs<T>(mem::load<uint32_t>(at));
    if (!object) throwAccessViolation();
    return *object;
  }
};
template <>
struct CellTraits<classes::ObjectHandle> {
  static constexpr int32_t cells = 1;
  static classes::ObjectHandle read(NativeCall&, Addr at) { return {mem::load<uint32_t>(at)}; }
};
template <>
struct CellTraits<classes::NoObject> {
  static constexpr int32_t cells = 1;
  static classes::NoObject read(NativeCall&, Addr) { return {}; }
};
template <class T>
  requires std::derived_from<T, classes::CObject>
struct ResultTraits<T*> {
  static constexpr CallKind kind = CallKind::Func;
  static constexpr int32_t slotCells = 0;
  static NativeResult give(T* object, Addr) { return NativeResult::ofInt(int32_t(object ? object->handle() : 0)); }
};

}  // namespace kx::runtime

namespace kx::classes {

// __Create: builds a T from the script's arguments; the object slot is ignored.
template <class T, class... Args>
T* createObject(Args... args, NoObject) {
  return new T(args...);
}

// _Assign: copies the content of source (nil allowed) into self.
template <class T>
void assignObject(T* source, T& self) {
  self.assignFrom(source);
}

// The Get and Set methods of an event handler the object keeps: a procedure
// reference in a field (int32_t, or std::atomic<int32_t> where other threads
// read it) or in an element of an array of them.
template <class T, auto Field>
int32_t getHandlerField(T& self) {
  if constexpr (requires { (self.*Field).load(); }) return (self.*Field).load();
  else return self.*Field;
}
template <class T, auto Field>
void setHandlerField(int32_t proc, T& self) {
  if constexpr (requires { (self.*Field).store(proc); }) (self.*Field).store(proc);
  else self.*Field = proc;
}
template <class T, auto Array, size_t I>
int32_t getHandlerElement(T& self) {
  return (self.*Array)[I];
}
template <class T, auto Array, size_t I>
void setHandlerElement(int32_t proc, T& self) {
  (self.*Array)[I] = proc;
}

// Publishes the methods of one class.
template <class T>
class ClassBuilder {
 public:
  explicit ClassBuilder(ClassInfo& info) : info_(info) {}

  template <auto F>
  ClassBuilder& method(std::string_view name) {
    info_.addMethod(name, runtime::entryPointOf<F, true>());
    return *this;
  }
  // __Create with the constructor's parameter types.
  template <class... Args>
  ClassBuilder& constructor() {
    return method<&createObject<T, Args...>>("__Create");
  }
  // _Assign, through T::assignFrom(T* source).
  ClassBuilder& assign() { return method<&assignObject<T>>("_Assign"); }

  // GetNAME and SetNAME of a handler kept in a field of T.
  template <auto Field>
  ClassBuilder& handler(std::string_view name) {
    method<&getHandlerField<T, Field>>("Get" + std::string(name));
    return method<&setHandlerField<T, Field>>("Set" + std::string(name));
  }
  // The same for element I of an array of handlers.
  template <auto Array, size_t I>
  ClassBuilder& handler(std::string_view name) {
    method<&getHandlerElement<T, Array, I>>("Get" + std::string(name));
    return method<&setHandlerElement<T, Array, I>>("Set" + std::string(name));
  }

  ClassInfo& info() { return info_; }

 private:
  ClassInfo& info_;
};

// A class whose methods are reached by its own name: registered.
template <class T>
ClassBuilder<T> publishClass() {
  registerClass(T::staticClass());
  return ClassBuilder<T>(T::staticClass());
}

// A class reached only through its descendants (not registered).
template <class T>
ClassBuilder<T> describeClass() {
  return ClassBuilder<T>(T::staticClass());
}

}  // namespace kx::classes
