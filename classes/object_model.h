// The script object model: class descriptions, the class registry, CObject,
// object handles and the list of live objects.
//
// Scripts hold objects as 32-bit handles: a slot index in the low 20 bits
// and the slot's generation in the high 12.  Freeing an object bumps the
// generation of its slot, so a freed or forged handle no longer resolves and
// a call through it raises EAccessViolation instead of touching freed
// memory.  Freed slots are reused first-in first-out, and only once enough
// of them wait, so an old handle stays invalid for a long time.
//
// LiveObjects is the list of every CObject in creation order; it owns them.
// A CObject enters it when its construction begins (so an object whose own
// construction fails leaves it again) and leaves it when it is freed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vm/errors.h"

namespace kx::classes {

KX_DECLARE_EXCEPTION(EClassNotFound, Exception);

// A script class: its name, parent and published methods.
class ClassInfo {
 public:
  ClassInfo(std::string name, const ClassInfo* parent) : name_(std::move(name)), parent_(parent) {}
  ClassInfo(const ClassInfo&) = delete;
  ClassInfo& operator=(const ClassInfo&) = delete;

  const std::string& name() const noexcept { return name_; }
  const ClassInfo* parent() const noexcept { return parent_; }

  // Publishes a method; a later method of the same name (ignoring case)
  // replaces the earlier one.
  void addMethod(std::string_view name, uint32_t entryPoint);

  // The method's EntryPoint, looked up in this class and then its
  // ancestors (ignoring case); 0 when none publishes it.
  uint32_t findMethod(std::string_view name) const;

  const std::vector<std::pair<std::string, uint32_t>>& methods() const noexcept { return methods_; }

  // This class or one of its ancestors is other.
  bool inheritsFrom(const ClassInfo& other) const noexcept;

 private:
  std::string name_;
  const ClassInfo* parent_;
  std::vector<std::pair<std::string, uint32_t>> methods_;
};

// The class registry: written once at start-up, then only read.
void registerClass(const ClassInfo& info);           // an already registered name is a logic_error
const ClassInfo* findClass(std::string_view name);   // ignoring case; nullptr when not registered
std::vector<const ClassInfo*> registeredClasses();   // in registration order

// Declares the class description of a CObject descendant inside its body:
//   class CStrings : public CObject { KX_SCRIPT_CLASS(CStrings, CObject) ... };
#define KX_SCRIPT_CLASS(Name, Parent)                                              \
 public:                                                                           \
  static ::kx::classes::ClassInfo& staticClass() {                                 \
    static ::kx::classes::ClassInfo info(#Name, &Parent::staticClass());           \
    return info;                                                                   \
  }                                                                                \
  const ::kx::classes::ClassInfo& classInfo() const noexcept override { return staticClass(); } \
                                                                                   \
 private:

// The root of the script classes.  Objects are created with new and are
// freed only through freeObject (or FreeAllObjects); the destructor is
// protected so that no object lives on the stack.
class CObject {
 public:
  static ClassInfo& staticClass();
  virtual const ClassInfo& classInfo() const noexcept { return staticClass(); }

  CObject();  // enters LiveObjects
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;

  // The text of the object; the root answers its class name.
  virtual std::string ToString(std::string_view arg);

  uint32_t handle() const noexcept { return handle_; }

  int32_t RefCount = 1;

  // Ownership: an owner keeps an ordered list of the objects it holds (the
  // children of a container, the sub-objects of an automation object); the
  // list does not own them.  Freeing the owner frees them through
  // LiveObjects, and a freed child leaves its owner's list.
  CObject* owner() const noexcept { return owner_; }
  void setOwner(CObject* owner);  // nullptr detaches
  const std::vector<CObject*>& ownedObjects() const noexcept { return owned_; }
  // Frees every owned object, newest first.  Destructors that must release
  // their children before their own resources call it first; ~CObject calls
  // it in any case.
  void freeOwnedObjects();

 protected:
  virtual ~CObject();  // frees owned objects, leaves the owner, leaves LiveObjects

  // Called by freeObject and FreeAllObjects before the object leaves
  // LiveObjects, so that its handle still works meanwhile (a thread object
  // waits here for its work, which may still call it).  Only one caller
  // frees an object: a second free in the meantime does nothing.
  virtual void beforeFree() noexcept {}

 private:
  friend void destroyObject(CObject*);
  friend bool freeObject(uint32_t);
  friend void FreeAllObjects();
  bool freeing_ = false;  // claimed by a freeObject or FreeAllObjects; guarded by the list's lock
  uint32_t handle_ = 0;
  CObject* owner_ = nullptr;
  std::vector<CObject*> owned_;
};

// The object behind a handle: nullptr for 0, EAccessViolation for a handle
// that names no live object.
CObject* objectFromHandle(uint32_t handle);
// The same without raising: nullptr for 0 and for stale handles.
CObject* findObject(uint32_t handle) noexcept;

// Frees an object: removes it from LiveObjects and destroys it.  Returns
// false (and does nothing) for nil and for an object that is not alive.
bool freeObject(uint32_t handle);
bool freeObject(CObject* object);

// Frees every live object, newest first, each exactly once, continuing with
// whatever is newest until the list is empty (destroying one object may free
// others).  Safe to call again from a destructor.  No event reaches script
// code while it runs.
void FreeAllObjects();
bool objectsTearingDown() noexcept;

// Handles of the live objects in creation order, and their number.
std::vector<uint32_t> liveObjects();
size_t liveObjectCount();

}  // namespace kx::classes
