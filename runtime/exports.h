// The export table of the runtime library: script names to native entries.
//
// Adding a library function takes one line.  Write it as an ordinary C++
// function with typed parameters (runtime/adapter.h lists the types), then
// register it in its file's registration function:
//
//   String Trim(Str s) { ... }
//   void registerStringExports() {
//     KX_EXPORT(Trim);                      // script name = C++ name
//     KX_EXPORT_AS("RemoveDir ", RemoveDir);  // script name spelled otherwise
//   }
//
// Names are exact and case-sensitive.  Exporting the same function under a
// second name (or the same name twice) binds both to one entry.  A new
// library file declares its registration function below and adds a row to
// the library's table of groups (runtime/exports.cpp); registration is
// explicit, because objects of a static library that nothing references are
// dropped by the linker.
#pragma once

#include <span>
#include <string_view>

#include "runtime/adapter.h"
#include "vm/link.h"

namespace kx::runtime {

template <auto F>
void exportFunction(std::string_view name) {
  registerExport(name, entryPointOf<F>());
}

#define KX_EXPORT(fn) ::kx::runtime::exportFunction<&fn>(#fn)
#define KX_EXPORT_AS(name, fn) ::kx::runtime::exportFunction<&fn>(name)

// A group of a library: the exports or classes of one family, and the
// function that registers them.  Each library lists its groups in one
// table, in registration order: this library in runtime/exports.cpp, the
// class library in classes/registry.cpp.
struct LibraryGroup {
  std::string_view name;
  void (*registerGroup)();
};

// Registers the groups in their order.
void registerGroups(std::span<const LibraryGroup> groups);

// Registers every export of the library; the runners call it once before
// they link (later calls do nothing).
void registerExports();

// Registration functions of the library's files, in the order of the table.
void registerVariantExports();     // runtime/variants.cpp
void registerErrorExports();       // runtime/error_info.cpp
void registerStringExports();      // runtime/str_exports.cpp
void registerConsoleExports();     // runtime/console.cpp
void registerMemoryExports();      // runtime/memory_exports.cpp
void registerArrayExports();       // runtime/array_exports.cpp
void registerEncodingExports();    // runtime/encoding_exports.cpp
void registerMathExports();        // runtime/math_basic.cpp
void registerStatisticsExports();  // runtime/math_stats.cpp
void registerComplexExports();     // runtime/complex.cpp
void registerMatrixExports();      // runtime/matrix.cpp
void registerDateTimeExports();    // runtime/datetime.cpp
void registerDateTextExports();    // runtime/datetime_text.cpp
void registerFileNameExports();    // runtime/file_names.cpp
void registerFileOpExports();      // runtime/file_ops.cpp
void registerProcessExports();     // runtime/processes.cpp
void registerScreenValueExports(); // runtime/screen_values.cpp

}  // namespace kx::runtime
