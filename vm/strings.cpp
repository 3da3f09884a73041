// Reference counting and copy-on-write of script strings.
#include "vm/strings.h"

#include "vm/heap.h"

namespace kx::str {
namespace {

// The count sits at ref - 8 and the length at ref - 4, so a block begins kPrefix bytes before the
// reference it hands out.
constexpr uint32_t kPrefix = 8;  // refcount + length

std::atomic<int32_t>& countOf(Addr s) {
  if (s & 3) throwAccessViolation();  // every string starts on a cell boundary
  // The count is a plain int32 in script memory; treat it as atomic in place.
  return *reinterpret_cast<std::atomic<int32_t>*>(mem::ptr<int32_t>(s - kPrefix, 2));
}

}  // namespace

Addr allocate(size_t len) {
  if (len == 0) return 0;
  if (len > size_t(kMaxLength)) throwOutOfMemory();
  // The block holds the prefix, the characters and the terminator: len 5 takes 8 + 5 + 1 = 14
  // bytes, and the reference returned is block + 8.
  Addr block = mem::allocate(kPrefix + len + 1);
  int32_t head[2] = {1, int32_t(len)};
  std::memcpy(mem::hostUnchecked(block), head, sizeof head);
  mem::hostUnchecked(block)[kPrefix + len] = 0;
  return block + kPrefix;
}

Addr make(std::string_view text) {
  Addr s = allocate(text.size());
  if (s) std::memcpy(mem::hostUnchecked(s), text.data(), text.size());
  return s;
}

void retain(Addr s) {
  if (!s) return;
  auto& c = countOf(s);
  // A negative count marks a string that is never freed, so retain and release both leave it
  // unchanged.
  if (c.load(std::memory_order_relaxed) >= 0) c.fetch_add(1, std::memory_order_relaxed);
}

void release(Addr s) {
  if (!s) return;
  auto& c = countOf(s);
  if (c.load(std::memory_order_relaxed) < 0) return;
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference and
  // the whole block at s - 8 is freed.
  if (c.fetch_sub(1, std::memory_order_acq_rel) == 1) mem::release(s - kPrefix);
}

int32_t length(Addr s) { return s ? mem::load<int32_t>(s - 4) : 0; }

int32_t refCount(Addr s) { return s ? countOf(s).load(std::memory_order_relaxed) : 0; }

std::string_view view(Addr s) {
  if (!s) return {};
  int32_t len = mem::load<int32_t>(s - 4);
  if (len < 0) throwAccessViolation();
  return {reinterpret_cast<const char*>(mem::bytes(s, size_t(len) + 1)), size_t(len)};
}

char* mutableChars(Addr* slot) {
  Addr s = *slot;
  if (!s) return nullptr;
  // A negative (never freed) count also differs from 1, so such strings are copied too; the old
  // string is released only after its text has been copied.
  if (refCount(s) != 1) {
    Addr fresh = make(view(s));
    release(s);
    *slot = s = fresh;
  }
  return reinterpret_cast<char*>(mem::hostUnchecked(s));
}

void assign(Addr* slot, Addr s) {
  // Retaining s and storing it before releasing the old string means the slot never holds a freed
  // reference.
  if (*slot == s) return;
  retain(s);
  Addr old = *slot;
  *slot = s;
  release(old);
}

void assignAt(Addr slotAddr, Addr s) {
  Addr* slot = mem::ptr<Addr>(slotAddr);
  assign(slot, s);
}

void setLength(Addr* slot, size_t len) {
  Addr s = *slot;
  if (len == 0) {
    *slot = 0;
    release(s);
    return;
  }
  size_t old = size_t(length(s));
  // Only a private string shrinks in place: "hello" with count 1 cut to 3 gets length 3 and a zero
  // at index 3, giving "hel"; otherwise the text is copied and any growth is zero-filled.
  if (s && refCount(s) == 1 && len <= old) {
    mem::store<int32_t>(s - 4, int32_t(len));
    mem::hostUnchecked(s)[len] = 0;
    return;
  }
  Addr fresh = allocate(len);
  std::memcpy(mem::hostUnchecked(fresh), mem::hostUnchecked(s), std::min(old, len));
  if (len > old) std::memset(mem::hostUnchecked(fresh) + old, 0, len - old);
  *slot = fresh;
  release(s);
}

}  // namespace kx::str
