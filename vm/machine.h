// TKXVM: the virtual machine object.
//
// A machine holds one program image in fixed areas that are allocated once,
// when the machine is created, inside the 32-bit address space:
//
//   Memory     1,048,576 bytes: code from offset 0, then the data area
//   Strings    131,072 string slots: global string variables and constants
//   Externals  4096 entries {Name, EntryPoint}: what the program calls
//   Symbols    4096 entries {Name, TypeName, Value}, sorted by name
//
// Loading, linking and running never allocate for the image itself.  The
// first machine created in a process becomes its current machine, which the
// runtime library reaches for the error record, file name and call-backs.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vm/address_space.h"
#include "vm/strings.h"

namespace kx {

// One entry of Externals, exactly as scripts address it: an instruction names
// the entry by 8 x index + 4, the offset of EntryPoint.
struct TKXVMExternalSymbol {
  Addr Name;            // string reference
  uint32_t EntryPoint;  // index into the native entry table + 1; 0 until linked
};
static_assert(sizeof(TKXVMExternalSymbol) == 8);

struct TKXVMPublicSymbol {
  Addr Name;      // string reference
  Addr TypeName;  // string reference: the signature letters
  int32_t Value;  // address or value, by kind
};
static_assert(sizeof(TKXVMPublicSymbol) == 12);

class TKXVM {
 public:
  static constexpr int32_t MemoryCapacity = 1048576;
  static constexpr int32_t StringCapacity = 131072;
  static constexpr int32_t ExternalCapacity = 4096;
  static constexpr int32_t SymbolCapacity = 4096;

  TKXVM();   // Create: an empty machine; becomes current if the process has none
  ~TKXVM();  // Destroy
  TKXVM(const TKXVM&) = delete;
  TKXVM& operator=(const TKXVM&) = delete;

  // The process's current machine, or nullptr.
  static TKXVM* current() noexcept;

  // Areas, as machine addresses and as host pointers.
  Addr Memory = 0;
  Addr Strings = 0;
  Addr Externals = 0;
  Addr Symbols = 0;
  uint8_t* memory() const noexcept { return mem::hostUnchecked(Memory); }
  Addr* strings() const noexcept { return reinterpret_cast<Addr*>(mem::hostUnchecked(Strings)); }
  TKXVMExternalSymbol* externals() const noexcept {
    return reinterpret_cast<TKXVMExternalSymbol*>(mem::hostUnchecked(Externals));
  }
  TKXVMPublicSymbol* symbols() const noexcept {
    return reinterpret_cast<TKXVMPublicSymbol*>(mem::hostUnchecked(Symbols));
  }
  Addr dataStart() const noexcept { return Memory + Addr(CodeSize); }

  int32_t CodeSize = 0;
  int32_t DataSize = 0;
  int32_t StringCount = 0;
  int32_t ExternalCount = 0;
  int32_t SymbolCount = 0;

  bool KeepSymbols = false;

  // The error record of the last run-time error raised or caught.  Runs on
  // the main thread (and other threads that are not worker threads) share
  // it under a lock; each worker thread's runs keep a record of their own
  // (vm/run_control.h).  Native code uses the accessors.
  std::string ErrorMessage;
  std::string ErrorName;
  int32_t ErrorAddress = 0;
  void setError(std::string_view name, std::string_view message, int32_t address);
  struct ErrorRecord {
    std::string name, message;
    int32_t address;
  };
  ErrorRecord error() const;

  std::string FileName;     // the file the image came from, or "S_KXVMCODE"
  std::string SavedTitle;   // application title before LoadFromFile replaced it
  int32_t ResourceOffset = 0;
  std::unique_ptr<std::vector<std::string>> ResourceFiles;  // created on first use

  // Runs in progress on every thread, nested ones included; the ones on
  // threads that are not worker threads (vm/run_control.h), whose end is
  // the end of the outermost run.
  std::atomic<int32_t> RunDepth{0};
  std::atomic<int32_t> ForegroundRuns{0};

  // Empties the image (see the implementation for what is kept).
  void Clear();

  // Binary search of Symbols by name, ignoring ASCII case.  Returns whether
  // found; index is the match or the insertion point.
  bool FindSymbol(std::string_view name, int32_t& index) const;

  // Inserts a symbol in order; "Too many symbols" when the table is full.
  void AddSymbol(std::string_view name, int32_t value, std::string_view typeName);

  void AddResourceFile(const std::string& fileName);

  // The image format (vm/image.cpp).
  void SaveToStream(std::ostream& stream);
  void LoadFromStream(std::istream& stream, bool FromResource);
  void SaveToFile(const std::string& fileName);
  void LoadFromFile(const std::string& fileName);  // ".kxx" added to a name without extension
  void LoadFromPath(const std::string& path);      // the file exactly as named

  // Binds every Externals entry to a native entry (vm/link.cpp).
  void Link();

  // Runs the interpreter from a code offset (vm/interpreter.cpp).  Args holds
  // argBytes bytes that end up on the value stack, the first byte on top.
  int64_t Execute(int32_t start, const void* args, int32_t argBytes);

  // Adds an external name and returns its index; "Too many external functions"
  // is the compiler's message, so the caller checks the capacity.
  int32_t AddExternal(std::string_view name);

 private:
  void loadFile(const std::string& name, const std::string& shownName);
  mutable std::mutex errorMutex_;
};

// Runs the script procedure at proc on machine with args[0..count] as its
// arguments (args[0] the first); 0 when the process has no current machine.
int32_t CallScriptProc(TKXVM* machine, int32_t proc, int32_t* args, int32_t count);

// Case-insensitive comparison of ASCII letters, the rule for script names.
int compareNames(std::string_view a, std::string_view b) noexcept;
bool sameName(std::string_view a, std::string_view b) noexcept;

}  // namespace kx
