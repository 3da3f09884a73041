// What Link binds external names to, filled by the libraries above the
// machine at start-up.
//
// The machine knows neither the runtime library nor the class library.  The
// runtime library registers each export under its exact script name
// (kx::runtime::registerExports), and the class library installs a method
// resolver (kx::classes::registerClasses); the runners call both before they
// link.  Module functions (a module name, a line feed, a function name) are
// bound by the machine itself (vm/module_call.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx {

// Adds an export: name (exact, case-sensitive, every character significant)
// to an EntryPoint value of the native entry table.  Registering a name again
// with the same entry is allowed (a routine listed twice); with another entry
// it is a programming error (std::logic_error).
void registerExport(std::string_view name, uint32_t entryPoint);

// The EntryPoint of an export, 0 when there is none.
uint32_t findExport(std::string_view name);

// Every export, sorted by name (for checks of the declarations against the
// table).
std::vector<std::pair<std::string, uint32_t>> exportedNames();

// The EntryPoint that Link binds one external name to, by the name's form;
// EKXVMError with Link's message when it cannot be bound.
uint32_t bindExternalName(std::string_view name);

// Class methods.  The resolver looks className up in the class registry and
// methodName among the published methods of the class and its ancestors,
// both without regard to case.
enum class MethodLookup { Found, UnknownClass, UnknownMethod };
using MethodResolver = MethodLookup (*)(std::string_view className, std::string_view methodName,
                                        uint32_t& entryPoint);
void setMethodResolver(MethodResolver resolver);

}  // namespace kx
