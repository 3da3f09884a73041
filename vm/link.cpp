// Link: binding of external names to native entries.
//
// Three name forms: a plain name (an export of the runtime library), a class
// name, a point and a method name (a published method), and a module name, a
// line feed and a function name (a function of a native module, optionally
// followed by a second line feed and the declaration's signature letters).
#include <atomic>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "vm/link.h"
#include "vm/machine.h"
#include "vm/module_call.h"

namespace kx {
namespace {

std::shared_mutex g_exportMutex;
std::map<std::string, uint32_t, std::less<>>& exports() {
  static std::map<std::string, uint32_t, std::less<>> table;
  return table;
}
std::atomic<MethodResolver> g_methodResolver{nullptr};

constexpr size_t kMaxMethodName = 255;

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

uint32_t bindMethod(std::string_view name, size_t point) {
  std::string_view cls = name.substr(0, point), method = name.substr(point + 1);
  uint32_t entry = 0;
  MethodResolver resolve = g_methodResolver.load();
  MethodLookup found = resolve ? resolve(cls, method, entry) : MethodLookup::UnknownClass;
  if (found == MethodLookup::Found && method.size() > kMaxMethodName) found = MethodLookup::UnknownMethod;
  if (found == MethodLookup::UnknownClass) throw EKXVMError("Undefined external class " + quoted(cls));
  if (found == MethodLookup::UnknownMethod || entry == 0)
    throw EKXVMError("Undefined method " + quoted(method) + " in class " + quoted(cls));
  return entry;
}

}  // namespace

void registerExport(std::string_view name, uint32_t entryPoint) {
  std::unique_lock lock(g_exportMutex);
  auto [it, added] = exports().try_emplace(std::string(name), entryPoint);
  if (!added && it->second != entryPoint)
    throw std::logic_error("export registered twice with different entries: " + std::string(name));
}

uint32_t findExport(std::string_view name) {
  std::shared_lock lock(g_exportMutex);
  auto it = exports().find(name);
  return it == exports().end() ? 0 : it->second;
}

std::vector<std::pair<std::string, uint32_t>> exportedNames() {
  std::shared_lock lock(g_exportMutex);
  return {exports().begin(), exports().end()};
}

void setMethodResolver(MethodResolver resolver) { g_methodResolver.store(resolver); }

uint32_t bindExternalName(std::string_view name) {
  size_t lineFeed = name.find('\n');
  size_t point = lineFeed == name.npos ? name.find('.') : name.npos;
  if (lineFeed != name.npos) return bindModuleFunction(name.substr(0, lineFeed), name.substr(lineFeed + 1));
  if (point != name.npos) return bindMethod(name, point);
  uint32_t entry = findExport(name);
  if (entry == 0) throw EKXVMError("Undefined external function " + quoted(name));
  return entry;
}

void TKXVM::Link() {
  TKXVMExternalSymbol* ext = externals();
  for (int32_t i = 0; i < ExternalCount; ++i) ext[i].EntryPoint = 0;
  for (int32_t i = 0; i < ExternalCount; ++i) ext[i].EntryPoint = bindExternalName(str::view(ext[i].Name));
}

}  // namespace kx
