// Main of the unit-test program: pins the locale, time zone, HOME and XDG
// folders before anything reads them, so every test (and every program a
// test starts) sees the same environment however it is run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/test_environment.h"

int main(int argc, char** argv) {
  for (const char* const* e = kTestEnvironment; *e; ++e) {
    std::string assignment = *e;
    size_t eq = assignment.find('=');
    // On a real display (tests/gui/on_xvfb.sh) Qt picks its platform itself.
    if (assignment.rfind("QT_QPA_PLATFORM=", 0) == 0 && std::getenv("KX_TEST_REAL_DISPLAY")) continue;
    setenv(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str(), 1);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
