// Class registry, object handles, LiveObjects and CObject itself.
#include "classes/object_model.h"

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <stdexcept>

#include "vm/machine.h"

namespace kx::classes {

void destroyObject(CObject* object);

// --- class descriptions and the registry ---------------------------------

void ClassInfo::addMethod(std::string_view name, uint32_t entryPoint) {
  for (auto& m : methods_)
    if (sameName(m.first, name)) {
      m.second = entryPoint;
      return;
    }
  methods_.emplace_back(std::string(name), entryPoint);
}

uint32_t ClassInfo::findMethod(std::string_view name) const {
  for (const ClassInfo* c = this; c; c = c->parent_)
    for (const auto& m : c->methods_)
      if (sameName(m.first, name)) return m.second;
  return 0;
}

bool ClassInfo::inheritsFrom(const ClassInfo& other) const noexcept {
  for (const ClassInfo* c = this; c; c = c->parent_)
    if (c == &other) return true;
  return false;
}

namespace {

struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return compareNames(a, b) < 0; }
};

std::shared_mutex g_registryMutex;
std::map<std::string, const ClassInfo*, NameLess> g_registry;
std::vector<const ClassInfo*> g_registryOrder;

}  // namespace

void registerClass(const ClassInfo& info) {
  std::unique_lock lock(g_registryMutex);
  if (!g_registry.emplace(info.name(), &info).second)
    throw std::logic_error("class registered twice: " + info.name());
  g_registryOrder.push_back(&info);
}

const ClassInfo* findClass(std::string_view name) {
  std::shared_lock lock(g_registryMutex);
  auto it = g_registry.find(name);
  return it == g_registry.end() ? nullptr : it->second;
}

std::vector<const ClassInfo*> registeredClasses() {
  std::shared_lock lock(g_registryMutex);
  return g_registryOrder;
}

// --- the handle table and LiveObjects ------------------------------------

namespace {

constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationMask = (1u << (32 - kIndexBits)) - 1;
constexpr uint32_t kChunkBits = 12;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kChunks = (1u << kIndexBits) / kChunkSize;
constexpr size_t kReuseAfter = 256;  // free slots that wait before one is reused
constexpr int32_t kNone = -1;

struct Slot {
  std::atomic<CObject*> object{nullptr};
  std::atomic<uint32_t> generation{1};
  int32_t prev = kNone, next = kNone;  // LiveObjects, in creation order
};

// Slots live in chunks that are never moved or freed, so a lookup needs no
// lock; every change of the list happens under g_mutex.
std::array<std::atomic<Slot*>, kChunks> g_chunks{};
std::mutex g_mutex;
uint32_t g_slotCount = 0;
std::deque<uint32_t> g_free;
int32_t g_oldest = kNone, g_newest = kNone;
size_t g_liveCount = 0;
std::atomic<int> g_tearingDown{0};

Slot& slotAt(uint32_t index) { return g_chunks[index >> kChunkBits].load(std::memory_order_acquire)[index & (kChunkSize - 1)]; }

uint32_t handleFor(uint32_t index, uint32_t generation) { return generation << kIndexBits | index; }

// Enters an object; g_mutex held.
uint32_t enter(CObject* object) {
  uint32_t index;
  if (g_free.size() > kReuseAfter) {
    index = g_free.front();
    g_free.pop_front();
  } else {
    if (g_slotCount > kIndexMask) throwOutOfMemory();
    index = g_slotCount++;
    auto& chunk = g_chunks[index >> kChunkBits];
    if (!chunk.load(std::memory_order_relaxed)) chunk.store(new Slot[kChunkSize], std::memory_order_release);
  }
  Slot& s = slotAt(index);
  s.prev = g_newest;
  s.next = kNone;
  if (g_newest != kNone) slotAt(uint32_t(g_newest)).next = int32_t(index);
  else g_oldest = int32_t(index);
  g_newest = int32_t(index);
  s.object.store(object, std::memory_order_release);
  ++g_liveCount;
  return handleFor(index, s.generation.load(std::memory_order_relaxed));
}

// Removes the object of a handle from the list; g_mutex held.  Returns the
// object, or nullptr when the handle names no live object.
CObject* leave(uint32_t handle) {
  uint32_t index = handle & kIndexMask;
  if (handle == 0 || index >= g_slotCount) return nullptr;
  Slot& s = slotAt(index);
  CObject* object = s.object.load(std::memory_order_relaxed);
  if (!object || s.generation.load(std::memory_order_relaxed) != handle >> kIndexBits) return nullptr;
  if (s.prev != kNone) slotAt(uint32_t(s.prev)).next = s.next;
  else g_oldest = s.next;
  if (s.next != kNone) slotAt(uint32_t(s.next)).prev = s.prev;
  else g_newest = s.prev;
  s.prev = s.next = kNone;
  s.object.store(nullptr, std::memory_order_release);
  uint32_t generation = (s.generation.load(std::memory_order_relaxed) + 1) & kGenerationMask;
  s.generation.store(generation ? generation : 1, std::memory_order_release);
  g_free.push_back(index);
  --g_liveCount;
  return object;
}

}  // namespace

CObject* findObject(uint32_t handle) noexcept {
  uint32_t index = handle & kIndexMask;
  if (handle == 0 || (index >> kChunkBits) >= kChunks) return nullptr;
  Slot* chunk = g_chunks[index >> kChunkBits].load(std::memory_order_acquire);
  if (!chunk) return nullptr;
  Slot& s = chunk[index & (kChunkSize - 1)];
  const uint32_t generation = handle >> kIndexBits;
  if (s.generation.load(std::memory_order_acquire) != generation) return nullptr;
  CObject* object = s.object.load(std::memory_order_acquire);
  // A slot freed and reused meanwhile has moved on to another generation.
  if (s.generation.load(std::memory_order_acquire) != generation) return nullptr;
  return object;
}

CObject* objectFromHandle(uint32_t handle) {
  if (handle == 0) return nullptr;
  CObject* object = findObject(handle);
  if (!object) throwAccessViolation();
  return object;
}

void destroyObject(CObject* object) { delete object; }

// Freeing happens in two steps: the object is claimed under the lock (so
// one caller frees it), prepared while its handle still resolves, then
// taken out of the list and destroyed.
bool freeObject(uint32_t handle) {
  CObject* object;
  {
    std::lock_guard lock(g_mutex);
    object = findObject(handle);
    if (!object || object->freeing_) return false;
    object->freeing_ = true;
  }
  object->beforeFree();
  {
    std::lock_guard lock(g_mutex);
    object = leave(handle);
  }
  if (!object) return false;
  destroyObject(object);
  return true;
}

bool freeObject(CObject* object) { return object && freeObject(object->handle()); }

void FreeAllObjects() {
  g_tearingDown.fetch_add(1);
  struct Done {
    ~Done() { g_tearingDown.fetch_sub(1); }
  } done;
  for (;;) {
    uint32_t handle = 0;
    {
      std::lock_guard lock(g_mutex);
      if (g_newest == kNone) return;
      // The newest object that no other thread is freeing already.
      for (int32_t i = g_newest; i != kNone && !handle; i = slotAt(uint32_t(i)).prev) {
        Slot& s = slotAt(uint32_t(i));
        CObject* object = s.object.load(std::memory_order_relaxed);
        if (object && !object->freeing_) handle = handleFor(uint32_t(i), s.generation.load(std::memory_order_relaxed));
      }
    }
    if (!handle) {
      std::this_thread::yield();  // the rest are on their way out
      continue;
    }
    freeObject(handle);
  }
}

bool objectsTearingDown() noexcept { return g_tearingDown.load() > 0; }

std::vector<uint32_t> liveObjects() {
  std::lock_guard lock(g_mutex);
  std::vector<uint32_t> out;
  out.reserve(g_liveCount);
  for (int32_t i = g_oldest; i != kNone; i = slotAt(uint32_t(i)).next)
    out.push_back(handleFor(uint32_t(i), slotAt(uint32_t(i)).generation.load(std::memory_order_relaxed)));
  return out;
}

size_t liveObjectCount() {
  std::lock_guard lock(g_mutex);
  return g_liveCount;
}

// --- CObject -------------------------------------------------------------

ClassInfo& CObject::staticClass() {
  static ClassInfo info("CObject", nullptr);
  return info;
}

CObject::CObject() {
  std::lock_guard lock(g_mutex);
  handle_ = enter(this);
}

CObject::~CObject() {
  freeOwnedObjects();
  setOwner(nullptr);
  std::lock_guard lock(g_mutex);
  leave(handle_);  // a no-op unless the object is destroyed without freeObject
}

std::string CObject::ToString(std::string_view) { return classInfo().name(); }

void CObject::setOwner(CObject* owner) {
  if (owner_ == owner) return;
  if (owner_) {
    auto& list = owner_->owned_;
    for (size_t i = list.size(); i-- > 0;)
      if (list[i] == this) {
        list.erase(list.begin() + std::ptrdiff_t(i));
        break;
      }
  }
  owner_ = owner;
  if (owner) owner->owned_.push_back(this);
}

void CObject::freeOwnedObjects() {
  while (!owned_.empty()) {
    CObject* child = owned_.back();
    freeObject(child);
    // A child that was not alive any more did not detach itself.
    if (!owned_.empty() && owned_.back() == child) {
      owned_.pop_back();
      child->owner_ = nullptr;
    }
  }
}

}  // namespace kx::classes
