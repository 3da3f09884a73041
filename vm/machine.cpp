// Creation, clearing and the symbol table of TKXVM.
#include "vm/machine.h"

#include <cstring>

#include "vm/app_title.h"
#include "vm/errors.h"
#include "vm/heap.h"
#include "vm/run_control.h"

namespace kx {
namespace {
std::atomic<TKXVM*> g_current{nullptr};

inline unsigned char lowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// A script may have stored a forged reference in a global slot; emptying
// the image (also from the destructor) must not fail on it.
void releaseQuietly(Addr s) noexcept {
  try {
    str::release(s);
  } catch (...) {
  }
}

// Releases the strings of one run of slots and empties those slots.
[[gnu::noinline]] void releaseSlots(Addr* slots, int32_t count) noexcept {
  for (int32_t k = 0; k < count; ++k)
    if (slots[k]) {
      releaseQuietly(slots[k]);
      slots[k] = 0;
    }
}

// Releases every string the image holds and empties the string slots that
// held one.  The slots are tested a run at a time, so the empty ones (nearly
// all of the 131,072) cost a few vector instructions and are never written:
// an untouched page of the area stays untouched.
void releaseImageStrings(TKXVM& vm) noexcept {
  // 16-byte lanes: plain SSE2 on x86-64, whatever the target has elsewhere.
  typedef uint64_t Lanes __attribute__((vector_size(16)));
  constexpr int32_t kRun = 64;
  constexpr size_t kLanes = kRun * sizeof(Addr) / sizeof(Lanes);
  static_assert(TKXVM::StringCapacity % kRun == 0);
  Addr* slots = vm.strings();
  for (int32_t i = 0; i < TKXVM::StringCapacity; i += kRun) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(slots + i);
    Lanes any{};
#pragma GCC unroll 16
    for (size_t k = 0; k < kLanes; ++k) {
      Lanes w;
      std::memcpy(&w, bytes + k * sizeof(Lanes), sizeof(Lanes));
      any |= w;
    }
    if (any[0] | any[1]) releaseSlots(slots + i, kRun);
  }
  TKXVMExternalSymbol* ext = vm.externals();
  for (int32_t i = 0; i < vm.ExternalCount; ++i) releaseQuietly(ext[i].Name);
  TKXVMPublicSymbol* sym = vm.symbols();
  for (int32_t i = 0; i < vm.SymbolCount; ++i) {
    releaseQuietly(sym[i].Name);
    releaseQuietly(sym[i].TypeName);
  }
}
}  // namespace

int compareNames(std::string_view a, std::string_view b) noexcept {
  size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  // Names of one table share long prefixes (Class.Member): skip the bytes
  // that are equal as they stand eight at a time.
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  for (; i < n; ++i) {
    if (a[i] == b[i]) continue;
    unsigned char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool sameName(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && compareNames(a, b) == 0;
}

TKXVM::TKXVM() {
  Memory = mem::allocateZeroed(MemoryCapacity);
  Strings = mem::allocateZeroed(sizeof(Addr) * StringCapacity);
  Externals = mem::allocateZeroed(sizeof(TKXVMExternalSymbol) * ExternalCapacity);
  Symbols = mem::allocateZeroed(sizeof(TKXVMPublicSymbol) * SymbolCapacity);
  TKXVM* none = nullptr;
  g_current.compare_exchange_strong(none, this);
}

TKXVM::~TKXVM() {
  // The areas go back to the heap as they are: whoever asks for zeroed
  // memory gets it zeroed then.
  releaseImageStrings(*this);
  if (!SavedTitle.empty()) setApplicationTitle(SavedTitle);
  mem::release(Memory);
  mem::release(Strings);
  mem::release(Externals);
  mem::release(Symbols);
  TKXVM* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

TKXVM* TKXVM::current() noexcept { return g_current.load(std::memory_order_acquire); }

namespace {
// The error record of a worker thread's runs: errors raised and handled on
// one thread never show through ErrMessage on another.
struct WorkerError {
  const TKXVM* vm = nullptr;
  TKXVM::ErrorRecord record;
};
thread_local WorkerError t_workerError;
}  // namespace

void TKXVM::setError(std::string_view name, std::string_view message, int32_t address) {
  if (isWorkerThread()) {
    t_workerError.vm = this;
    t_workerError.record = {std::string(name), std::string(message), address};
    return;
  }
  std::lock_guard lock(errorMutex_);
  ErrorName = name;
  ErrorMessage = message;
  ErrorAddress = address;
}

TKXVM::ErrorRecord TKXVM::error() const {
  if (isWorkerThread()) return t_workerError.vm == this ? t_workerError.record : ErrorRecord{};
  std::lock_guard lock(errorMutex_);
  return {ErrorName, ErrorMessage, ErrorAddress};
}

void TKXVM::Clear() {
  releaseImageStrings(*this);
  // A script may have written anywhere in these areas, so all of each is
  // cleared; mem::zero drops whole pages instead of writing them.
  mem::zero(Memory, MemoryCapacity);
  mem::zero(Externals, sizeof(TKXVMExternalSymbol) * ExternalCapacity);
  mem::zero(Symbols, sizeof(TKXVMPublicSymbol) * SymbolCapacity);
  CodeSize = DataSize = StringCount = SymbolCount = ExternalCount = 0;
  if (ResourceFiles) ResourceFiles->clear();
  FileName.clear();
  ResourceOffset = 0;
  if (!SavedTitle.empty()) setApplicationTitle(SavedTitle);
}

bool TKXVM::FindSymbol(std::string_view name, int32_t& index) const {
  const TKXVMPublicSymbol* sym = symbols();
  int32_t lo = 0, hi = SymbolCount - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int c = compareNames(str::view(sym[mid].Name), name);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid - 1;
    } else {
      // Report the first of equal names, so a new twin goes in front of it.
      while (mid > 0 && compareNames(str::view(sym[mid - 1].Name), name) == 0) --mid;
      index = mid;
      return true;
    }
  }
  index = lo;
  return false;
}

void TKXVM::AddSymbol(std::string_view name, int32_t value, std::string_view typeName) {
  if (SymbolCount >= SymbolCapacity) throw EKXVMError("Too many symbols");
  int32_t index;
  FindSymbol(name, index);
  TKXVMPublicSymbol entry{str::make(name), str::make(typeName), value};
  TKXVMPublicSymbol* sym = symbols();
  std::memmove(sym + index + 1, sym + index, sizeof(TKXVMPublicSymbol) * size_t(SymbolCount - index));
  sym[index] = entry;
  ++SymbolCount;
}

void TKXVM::AddResourceFile(const std::string& fileName) {
  if (!ResourceFiles) ResourceFiles = std::make_unique<std::vector<std::string>>();
  ResourceFiles->push_back(fileName);
}

int32_t TKXVM::AddExternal(std::string_view name) {
  if (ExternalCount >= ExternalCapacity) throw EKXVMError("Too many external functions");
  TKXVMExternalSymbol& e = externals()[ExternalCount];
  e.Name = str::make(name);
  e.EntryPoint = 0;
  return ExternalCount++;
}

}  // namespace kx
