// Creation, clearing and the symbol table of TKXVM.
#include "vm/machine.h"

#include "vm/app_title.h"
#include "vm/errors.h"
#include "vm/heap.h"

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
}  // namespace

int compareNames(std::string_view a, std::string_view b) noexcept {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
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
  Clear();
  mem::release(Memory);
  mem::release(Strings);
  mem::release(Externals);
  mem::release(Symbols);
  TKXVM* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

TKXVM* TKXVM::current() noexcept { return g_current.load(std::memory_order_acquire); }

void TKXVM::setError(std::string_view name, std::string_view message, int32_t address) {
  std::lock_guard lock(errorMutex_);
  ErrorName = name;
  ErrorMessage = message;
  ErrorAddress = address;
}

TKXVM::ErrorRecord TKXVM::error() const {
  std::lock_guard lock(errorMutex_);
  return {ErrorName, ErrorMessage, ErrorAddress};
}

void TKXVM::Clear() {
  Addr* slots = strings();
  for (int32_t i = 0; i < StringCapacity; ++i)
    if (slots[i]) {
      releaseQuietly(slots[i]);
      slots[i] = 0;
    }
  TKXVMExternalSymbol* ext = externals();
  for (int32_t i = 0; i < ExternalCount; ++i) releaseQuietly(ext[i].Name);
  TKXVMPublicSymbol* sym = symbols();
  for (int32_t i = 0; i < SymbolCount; ++i) {
    releaseQuietly(sym[i].Name);
    releaseQuietly(sym[i].TypeName);
  }
  std::memset(memory(), 0, MemoryCapacity);
  std::memset(ext, 0, sizeof(TKXVMExternalSymbol) * ExternalCapacity);
  std::memset(sym, 0, sizeof(TKXVMPublicSymbol) * SymbolCapacity);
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
