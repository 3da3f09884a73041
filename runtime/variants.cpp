// The Variant functions: VarCast, VarAsType, VariantToString and Deref.
#include "runtime/variants.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "runtime/adapter.h"
#include "runtime/exports.h"
#include "runtime/value_text.h"
#include "vm/heap.h"
#include "vm/run_hooks.h"

namespace kx::runtime {
namespace {

// Null until the class library installs its handler; atomic because it is set and read without the
// text mutex.
std::atomic<ObjectText> g_objectText{nullptr};

// Texts made by VarAsType: freed when the outermost run ends.
std::mutex g_textMutex;
std::vector<Addr> g_runTexts;

// The list is swapped out under the lock and released after it, so str::release runs without the
// mutex and the next run starts with an empty list.
void releaseRunTexts() {
  std::vector<Addr> texts;
  {
    std::lock_guard lock(g_textMutex);
    texts.swap(g_runTexts);
  }
  for (Addr t : texts) str::release(t);
}

bool isReal(int32_t code) { return code == vtReal || code == vtDateTime; }
bool in(int32_t code, std::initializer_list<int32_t> set) {
  for (int32_t c : set)
    if (c == code) return true;
  return false;
}

// Zero-extends the 32-bit value into the 64-bit payload.
uint64_t ofInt(int32_t v) { return uint32_t(v); }
uint64_t ofReal(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return bits;
}

std::string_view textOf(const Variant& v) {
  Addr a = Addr(v.asInt());
  if (a == 0) return {};
  // A code-4 payload is the address of a NUL-terminated text; the bytes asked for include that
  // terminator.
  size_t len = mem::strlenChecked(a);
  return {reinterpret_cast<const char*>(mem::bytes(a, len + 1)), len};
}

// Round half to even, then to 32 bits; out-of-range values fail.
int32_t roundToInt(double d) {
  // 2.5 gives 2 and 3.5 gives 4; NaN fails the range test because both comparisons are false.
  double r = std::nearbyint(d);  // the default rounding mode: halves to even
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw EConvertError("");
  return int32_t(r);
}

}  // namespace

void setObjectText(ObjectText fn) { g_objectText.store(fn); }

Addr runText(std::string_view text) {
  // The static's initializer registers the release hook once, on the first call.
  static bool hooked = (addOutermostRunEndHook(releaseRunTexts), true);
  (void)hooked;
  String s(text);
  // An empty text is the nil address 0 and nothing is recorded for release.
  if (s.empty()) return 0;
  std::lock_guard lock(g_textMutex);
  // The address is recorded before detach, so the run-end hook can release it later.
  g_runTexts.push_back(s.ref());
  return s.detach();
}

std::string variantText(const Variant& v) {
  switch (v.VType) {
    case vtInteger: case vtByte: case vtWord: case vtEnum: return std::to_string(v.asInt());
    case vtChar: return std::string(1, char(v.Value[0]));
    case vtBoolean: return v.asInt() ? "True" : "False";
    case vtReal: return floatToText(v.asReal());
    case vtString: return std::string(textOf(v));
    case vtPointer: {
      char buf[16];
      // For example 255 becomes "$000000FF".
      std::snprintf(buf, sizeof buf, "$%08X", uint32_t(v.asInt()));
      return buf;
    }
    case vtObject: {
      ObjectText fn = g_objectText.load();
      // A nil object, or no installed handler, gives the empty text.
      return v.asInt() && fn ? fn(uint32_t(v.asInt())) : std::string();
    }
    case vtDateTime: return dateTimeToText(v.asReal());
    default: return {};
  }
}

uint64_t variantPayload(const Variant& v, int32_t t) {
  const int32_t s = v.VType;
  // A text source is parsed; its parse errors propagate, and any target the parsers do not cover
  // fails.
  if (s == vtString) {
    std::string_view text = textOf(v);
    if (in(t, {vtInteger, vtChar, vtByte, vtWord})) return ofInt(textToInt(text));
    if (t == vtBoolean) return ofInt(textToBool(text) ? -1 : 0);
    if (t == vtReal) return ofReal(textToFloat(text));
    if (t == vtDateTime) return ofReal(textToDateTime(text));
    throw EConvertError("");
  }
  if (isReal(s) && isReal(t)) return ofReal(v.asReal());
  // This comes before the same-code test, so Boolean to Boolean also normalizes: a payload of 5
  // becomes -1.
  if (t == vtBoolean) return ofInt((isReal(s) ? v.asReal() != 0.0 : v.asInt() != 0) ? -1 : 0);
  if (t == s) return ofInt(v.asInt());
  if (in(t, {vtInteger, vtChar, vtByte, vtWord}) && in(s, {vtInteger, vtChar, vtBoolean, vtByte, vtWord, vtEnum}))
    return ofInt(v.asInt());
  // An Object converts only to Integer or Pointer, and a Pointer converts to Integer or stays a
  // Pointer.
  if (in(t, {vtInteger, vtPointer}) && in(s, {vtPointer, vtObject})) return ofInt(v.asInt());
  if (isReal(t) && in(s, {vtInteger, vtChar, vtBoolean, vtByte, vtWord, vtPointer, vtObject, vtEnum}))
    return ofReal(double(v.asInt()));
  // Real to an integer kind rounds half to even, so 2.5 stores 2; Real to Pointer, Object or Enum
  // fails.
  if (isReal(s) && in(t, {vtInteger, vtChar, vtByte, vtWord})) return ofInt(roundToInt(v.asReal()));
  throw EConvertError("");
}

void storeVariant(const Variant& v, int32_t t, Addr dest, int width) {
  if (t == vtString) {
    mem::check(dest, 4);
    String text(variantText(v));
    str::assignAt(dest, text.ref());
    return;
  }
  uint64_t bits = variantPayload(v, t);
  // Real and TDateTime payloads are always 8 bytes, whatever width the caller passed.
  if (isReal(t)) width = 8;
  std::memcpy(mem::bytes(dest, size_t(width)), &bits, size_t(width));
}

// --- the exported functions ---------------------------------------------

void VarCast(Var<Variant> v, Addr dest, int32_t target) { storeVariant(v.get(), target, dest); }

Variant VarAsType(Variant v, int32_t target) {
  Variant r;
  r.VType = target;
  if (target == vtString) {
    // The text must outlive this call, so it is held until the outermost run ends; an empty one is
    // nil.
    r.setInt(int32_t(runText(variantText(v))));
  } else {
    uint64_t bits = variantPayload(v, target);
    std::memcpy(r.Value, &bits, isReal(target) ? 8 : 4);
  }
  return r;
}

String VariantToString(Variant v) { return String(variantText(v)); }

Variant Deref(Addr p, int32_t code) {
  Variant r;
  r.VType = code;
  switch (code) {
    case vtInteger: case vtEnum: r.setInt(mem::load<int32_t>(p)); break;
    case vtChar: r.Value[0] = mem::load<uint8_t>(p); break;
    case vtBoolean: r.setInt(mem::load<int32_t>(p) ? -1 : 0); break;
    case vtReal: case vtDateTime: r.setReal(mem::load<double>(p)); break;
    // For these codes the Variant holds the address p itself; nothing is read from it.
    case vtString: case vtPointer: case vtObject: r.setInt(int32_t(p)); break;
    // Byte and Word read a whole 4-byte cell and keep only the low 8 or 16 bits.
    case vtByte: r.setInt(mem::load<int32_t>(p) & 0xFF); break;
    case vtWord: r.setInt(mem::load<int32_t>(p) & 0xFFFF); break;
    // An unknown code gives a Variant of that code with the default payload.
    default: break;
  }
  return r;
}

void registerVariantExports() {
  KX_EXPORT(VarCast);
  KX_EXPORT(VarAsType);
  KX_EXPORT(VariantToString);
  KX_EXPORT(Deref);
}

}  // namespace kx::runtime
