// Script strings: reference-counted, length-prefixed, zero-terminated byte
// strings with copy-on-write, living in the machine address space.
//
// A string reference is the machine address of the first character; nil (0)
// is the empty string.  Below the characters sit two 32-bit fields:
//
//   ref - 8: reference count (atomic; negative means "never freed")
//   ref - 4: length in bytes
//
// and a zero byte follows the last character.  Counts are atomic because
// worker threads share strings with the main thread.  References on the
// value stack are borrowed; slots and variables own theirs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vm/address_space.h"

namespace kx::str {

inline constexpr int32_t kMaxLength = 0x7FFFFFF0 - 16;

// A new string with refcount 1 holding text; "" gives nil.
Addr make(std::string_view text);

// A new string of len bytes (contents undefined, terminator set), refcount 1.
// len 0 gives nil.
Addr allocate(size_t len);

void retain(Addr s);
void release(Addr s);

int32_t length(Addr s);
int32_t refCount(Addr s);
std::string_view view(Addr s);
inline std::string copy(Addr s) { return std::string(view(s)); }

// Characters of a string that the caller may write: copies it first when it
// is shared (copy-on-write).  *slot is updated to the private copy.
char* mutableChars(Addr* slot);

// Counted assignment: *slot takes s (retained), the old string is released.
void assign(Addr* slot, Addr s);
// The same for a slot that lives at a machine address.
void assignAt(Addr slotAddr, Addr s);

// Shortens or lengthens a private copy in place where possible.
void setLength(Addr* slot, size_t len);

}  // namespace kx::str

namespace kx {

// Owning handle for native code: one reference, released on destruction.
class String {
 public:
  String() = default;
  explicit String(std::string_view text) : ref_(str::make(text)) {}
  static String adopt(Addr ref) { String s; s.ref_ = ref; return s; }    // takes the caller's count
  static String borrow(Addr ref) { str::retain(ref); return adopt(ref); }  // adds one
  String(const String& o) : ref_(o.ref_) { str::retain(ref_); }
  String(String&& o) noexcept : ref_(o.ref_) { o.ref_ = 0; }
  String& operator=(const String& o) { str::assign(&ref_, o.ref_); return *this; }
  String& operator=(String&& o) noexcept { std::swap(ref_, o.ref_); return *this; }
  ~String() { if (ref_) str::release(ref_); }

  Addr ref() const { return ref_; }
  Addr detach() { Addr r = ref_; ref_ = 0; return r; }  // hands the count to the caller
  bool empty() const { return ref_ == 0; }
  int32_t size() const { return str::length(ref_); }
  std::string_view view() const { return str::view(ref_); }
  std::string toStd() const { return std::string(view()); }
  char* data() { return str::mutableChars(&ref_); }  // private copy, writable

  friend bool operator==(const String& a, const String& b) { return a.view() == b.view(); }

 private:
  Addr ref_ = 0;
};

}  // namespace kx
