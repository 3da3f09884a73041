// A test fixture for calling registered exports the way compiled code
// calls them: the export table is registered, one native harness pushes
// the arguments, and string results come back through a result slot.
// Shared by the encoding and memory export tests.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/exports.h"
#include "tests/unit/native_harness.h"

namespace kx::test {

// The largest Integer: "the whole block" or "the whole text" as a count.
constexpr int32_t kWhole = INT32_MAX;

class ExportCalls : public ::testing::Test {
 protected:
  void SetUp() override { runtime::registerExports(); }

  // Pushes a result slot after the arguments already pushed, calls the
  // export and returns the string it stored.
  std::string callString(std::string_view name) {
    StringVar slot;
    h.pushAddr(slot.address());
    h.call(name);
    return std::string(slot.view());
  }

  // "Class:message" of the error the call raises; empty when it succeeds.
  std::string errorOf(std::string_view name) {
    try {
      h.call(name);
    } catch (const Exception& e) {
      return std::string(e.className()) + ":" + e.message();
    }
    return "";
  }

  NativeHarness h;
};

}  // namespace kx::test
