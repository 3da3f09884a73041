// Binding and calling functions of native modules (dlopen, dlsym, libffi).
#include "vm/module_call.h"

#include <dlfcn.h>
#include <ffi.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "vm/errors.h"
#include "vm/native.h"
#include "vm/strings.h"

namespace kx {
namespace {

// How one parameter's cells become one or two native arguments.
enum class ArgKind : uint8_t {
  Int,        // one cell, sint32
  Real,       // two cells, double
  Text,       // one cell, string reference -> const char*
  Pointer,    // one cell, address -> host pointer (nil -> NULL)
  ByAddress,  // one cell, address of checkSize bytes -> host pointer
  OpenArray,  // two cells: address and highest index -> host pointer, sint32
};

enum class ResultKind : uint8_t { Void, Int, Char, Byte, Word, Bool, Real, Pointer, Text };

struct Param {
  ArgKind kind;
  uint32_t checkSize;  // bytes that must be addressable (ByAddress), element size (OpenArray)
};

// Everything a call of one module function needs; lives for the process.
struct ModuleFunction {
  void* fn = nullptr;
  std::vector<Param> params;
  ResultKind result = ResultKind::Int;
  int32_t argCells = 0;  // without the result slot
  bool reversed = false;  // stdcall: the first argument on top, the result slot deepest
  std::vector<ffi_type*> types;
  ffi_cif cif{};
};

constexpr size_t kMaxNativeArgs = 64;

[[noreturn]] void unsupported(std::string_view fn) {
  throw EKXVMError("Unsupported parameter or result type of external function \"" + std::string(fn) + "\"");
}

uint32_t letterSize(char c) {
  switch (c) {
    case 'c': case 'n': return 1;
    case 'w': return 2;
    case 'f': return 8;
    case 'i': case 'b': case 's': case 'p': case 'o': return 4;
    default: return 1;  // records, unions: at least one byte must be there
  }
}

bool isBaseLetter(char c) { return std::string_view("icbfsnwporuv").find(c) != std::string_view::npos; }

// Parses "x", the result letters and the parameter letters.
void parseSignature(std::string_view sig, std::string_view fnName, ModuleFunction& f) {
  size_t i = 0;
  if (!sig.empty() && sig[0] == 'r') f.reversed = true, ++i;
  if (i >= sig.size() || sig[i++] != 'x') unsupported(fnName);
  if (i >= sig.size()) unsupported(fnName);
  switch (sig[i++]) {
    case 'v': f.result = ResultKind::Void; break;
    case 'i': case 'o': f.result = ResultKind::Int; break;
    case 'c': f.result = ResultKind::Char; break;
    case 'n': f.result = ResultKind::Byte; break;
    case 'w': f.result = ResultKind::Word; break;
    case 'b': f.result = ResultKind::Bool; break;
    case 'f': f.result = ResultKind::Real; break;
    case 'p': f.result = ResultKind::Pointer; break;
    case 's': f.result = ResultKind::Text; break;
    default: unsupported(fnName);
  }
  if (i < sig.size() && sig[i] >= '0' && sig[i] <= '9') unsupported(fnName);  // array result
  while (i < sig.size()) {
    bool byAddress = sig[i] == 'a';
    if (byAddress) ++i;
    if (i >= sig.size() || !isBaseLetter(sig[i])) unsupported(fnName);
    char base = sig[i++];
    uint64_t count = 0;
    bool open = false;
    if (byAddress && i < sig.size() && sig[i] == 'i') {
      // An open array; "a", letter, "i" reads the same as a var parameter
      // followed by an Integer, and both are passed as (pointer, integer).
      open = true;
      ++i;
    } else {
      while (i < sig.size() && sig[i] >= '0' && sig[i] <= '9') count = std::min<uint64_t>(count * 10 + (sig[i++] - '0'), 1u << 30);
    }
    if (open) {
      f.params.push_back({ArgKind::OpenArray, letterSize(base)});
      f.argCells += 2;
    } else if (byAddress) {
      f.params.push_back({ArgKind::ByAddress, uint32_t(std::min<uint64_t>(letterSize(base) * std::max<uint64_t>(count, 1), 1u << 30))});
      f.argCells += 1;
    } else if (count > 0) {
      unsupported(fnName);  // a fixed array by value
    } else {
      switch (base) {
        case 'f': f.params.push_back({ArgKind::Real, 8}); f.argCells += 2; break;
        case 's': f.params.push_back({ArgKind::Text, 0}); f.argCells += 1; break;
        case 'p': f.params.push_back({ArgKind::Pointer, 0}); f.argCells += 1; break;
        case 'r': case 'u': case 'v': unsupported(fnName);
        default: f.params.push_back({ArgKind::Int, 4}); f.argCells += 1; break;
      }
    }
  }
}

void* hostPointer(Addr a, size_t len) {
  if (a == 0) return nullptr;
  return mem::bytes(a, len ? len : 1);
}

NativeResult callModuleFunction(NativeCall& call, const void* data) {
  const auto& f = *static_cast<const ModuleFunction*>(data);
  static const char kEmpty[] = "";
  const size_t n = f.types.size();
  uint64_t values[kMaxNativeArgs];
  void* ptrs[kMaxNativeArgs];
  const int32_t slotCells = f.result == ResultKind::Text ? 1 : 0;
  // Each argument's cells form one block.  In declaration order the first
  // block lies deepest, just below the result slot; in stdcall order it
  // lies on top and the slot deepest.
  Addr next = f.reversed ? call.sp : call.sp + 4 * Addr(slotCells + f.argCells);
  auto block = [&](Addr bytes) {
    if (f.reversed) return (next += bytes) - bytes;
    return next -= bytes;
  };
  Addr at = 0;
  size_t k = 0;
  for (const Param& p : f.params) {
    switch (p.kind) {
      case ArgKind::Int:
        at = block(4);
        values[k] = uint32_t(mem::load<int32_t>(at));
        break;
      case ArgKind::Real: {
        at = block(8);
        double d = mem::load<double>(at);
        std::memcpy(&values[k], &d, 8);
        break;
      }
      case ArgKind::Text: {
        at = block(4);
        Addr s = mem::load<Addr>(at);
        const char* text = s ? reinterpret_cast<const char*>(mem::bytes(s, size_t(str::length(s)) + 1)) : kEmpty;
        std::memcpy(&values[k], &text, sizeof text);
        break;
      }
      case ArgKind::Pointer:
      case ArgKind::ByAddress: {
        at = block(4);
        void* host = hostPointer(mem::load<Addr>(at), p.checkSize);
        std::memcpy(&values[k], &host, sizeof host);
        break;
      }
      case ArgKind::OpenArray: {
        at = block(8);
        int32_t high = mem::load<int32_t>(at);
        Addr first = mem::load<Addr>(at + 4);
        size_t len = high >= 0 ? (size_t(high) + 1) * p.checkSize : 0;
        void* host = len ? hostPointer(first, len) : (first ? mem::hostUnchecked(first) : nullptr);
        if (!len && first) mem::check(first, 0);
        std::memcpy(&values[k], &host, sizeof host);
        values[k + 1] = uint32_t(high);
        ptrs[k + 1] = &values[k + 1];
        ptrs[k] = &values[k];
        k += 2;
        continue;
      }
    }
    ptrs[k] = &values[k];
    ++k;
  }
  Addr slot = slotCells ? mem::load<Addr>(f.reversed ? call.sp + 4 * Addr(f.argCells) : call.sp) : 0;
  if (slotCells) mem::check(slot, 4);

  union {
    ffi_arg i;
    double d;
    void* p;
  } r{};
  ffi_call(const_cast<ffi_cif*>(&f.cif), FFI_FN(f.fn), &r, n ? ptrs : nullptr);

  call.sp += 4 * Addr(slotCells + f.argCells);
  switch (f.result) {
    case ResultKind::Void: return {};
    case ResultKind::Int: return NativeResult::ofInt(int32_t(r.i));
    case ResultKind::Char:
    case ResultKind::Byte: return NativeResult::ofInt(int32_t(uint8_t(r.i)));
    case ResultKind::Word: return NativeResult::ofInt(int32_t(uint16_t(r.i)));
    case ResultKind::Bool: return NativeResult::ofInt(int32_t(r.i) ? -1 : 0);
    case ResultKind::Real: return NativeResult::ofReal(r.d);
    case ResultKind::Pointer: return NativeResult::ofInt(int32_t(r.p ? mem::addressOf(r.p) : 0));
    case ResultKind::Text: {
      String text(r.p ? std::string_view(static_cast<const char*>(r.p)) : std::string_view());
      str::assignAt(slot, text.ref());
      return {};
    }
  }
  return {};
}

void prepare(ModuleFunction& f, std::string_view fnName) {
  for (const Param& p : f.params) {
    switch (p.kind) {
      case ArgKind::Int: f.types.push_back(&ffi_type_sint32); break;
      case ArgKind::Real: f.types.push_back(&ffi_type_double); break;
      case ArgKind::OpenArray:
        f.types.push_back(&ffi_type_pointer);
        f.types.push_back(&ffi_type_sint32);
        break;
      default: f.types.push_back(&ffi_type_pointer); break;
    }
  }
  if (f.types.size() > kMaxNativeArgs) unsupported(fnName);
  ffi_type* rtype;
  switch (f.result) {
    case ResultKind::Void: rtype = &ffi_type_void; break;
    case ResultKind::Real: rtype = &ffi_type_double; break;
    case ResultKind::Pointer:
    case ResultKind::Text: rtype = &ffi_type_pointer; break;
    default: rtype = &ffi_type_sint32; break;
  }
  if (ffi_prep_cif(&f.cif, FFI_DEFAULT_ABI, unsigned(f.types.size()), rtype, f.types.data()) != FFI_OK)
    unsupported(fnName);
}

CallKind callKindOf(ResultKind r) {
  switch (r) {
    case ResultKind::Void: return CallKind::Proc;
    case ResultKind::Real: return CallKind::FFunc;
    case ResultKind::Bool: return CallKind::BFunc;
    case ResultKind::Text: return CallKind::ResultSlot;
    default: return CallKind::Func;
  }
}

std::atomic<bool> g_modulesAllowed{true};
std::mutex g_mutex;
std::map<std::string, void*, std::less<>> g_modules;
std::vector<std::unique_ptr<ModuleFunction>> g_functions;  // what the entries' data point at
std::map<std::tuple<void*, std::string>, uint32_t> g_entries;  // (symbol, signature) -> EntryPoint

bool endsWithNoCase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

// Loads a module by name through the dynamic loader's search.  A bare name
// written for another platform ("name.dll", "name") also finds "name.so" and
// "libname.so".
void* loadModule(std::string_view module) {
  if (auto it = g_modules.find(module); it != g_modules.end()) return it->second;
  std::string name(module);
  if (name.empty() || name.find('\0') != name.npos) return nullptr;
  std::vector<std::string> candidates{name};
  if (name.find('/') == name.npos) {
    std::string base = endsWithNoCase(name, ".dll") ? name.substr(0, name.size() - 4) : name;
    if (base.find(".so") == base.npos) {
      candidates.push_back(base + ".so");
      if (base.rfind("lib", 0) != 0) candidates.push_back("lib" + base + ".so");
    }
  }
  for (const auto& c : candidates) {
    if (void* h = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      g_modules.emplace(name, h);
      return h;
    }
  }
  return nullptr;
}

}  // namespace

void setModuleFunctionsAllowed(bool allowed) { g_modulesAllowed.store(allowed); }

uint32_t bindModuleFunction(std::string_view module, std::string_view rest) {
  // Refused before the loader runs: no module code (constructors included)
  // and no entry of an earlier binding is reachable.
  if (!g_modulesAllowed.load()) throw EKXVMError("Cannot load module \"" + std::string(module) + "\"");
  size_t lineFeed = rest.find('\n');
  std::string fnName(rest.substr(0, lineFeed));
  std::string_view signature = lineFeed == rest.npos ? std::string_view() : rest.substr(lineFeed + 1);
  if (size_t point = fnName.find('.'); point != fnName.npos) fnName[point] = '_';

  std::lock_guard lock(g_mutex);
  void* handle = loadModule(module);
  if (!handle) throw EKXVMError("Cannot load module \"" + std::string(module) + "\"");
  void* fn = fnName.empty() || fnName.find('\0') != fnName.npos ? nullptr : dlsym(handle, fnName.c_str());
  if (!fn) throw EKXVMError("Undefined external function \"" + fnName + "\"");

  auto key = std::make_tuple(fn, std::string(signature));
  if (auto it = g_entries.find(key); it != g_entries.end()) return it->second;

  auto f = std::make_unique<ModuleFunction>();
  f->fn = fn;
  bool digits = !signature.empty() && signature.find_first_not_of("0123456789") == signature.npos;
  if (signature.empty() || digits) {
    int64_t cells = 0;
    for (char c : signature) cells = std::min<int64_t>(cells * 10 + (c - '0'), kMaxNativeArgs + 1);
    for (int64_t c = 0; c < cells; ++c) f->params.push_back({ArgKind::Int, 4});
    f->argCells = int32_t(cells);
    f->result = ResultKind::Int;
  } else {
    parseSignature(signature, fnName, *f);
  }
  prepare(*f, fnName);
  NativeEntry entry;
  entry.fn = callModuleFunction;
  entry.data = f.get();
  entry.cells = f->argCells + (f->result == ResultKind::Text ? 1 : 0);
  entry.kind = callKindOf(f->result);
  uint32_t ep = registerNativeEntry(entry);
  g_functions.push_back(std::move(f));
  g_entries.emplace(std::move(key), ep);
  return ep;
}

}  // namespace kx
