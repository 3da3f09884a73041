// TKXVM: areas, the current machine, the symbol table, Clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "vm/vm.h"

using namespace kx;

TEST(Machine, AreasAreAllocatedInsideTheAddressSpaceAndEmpty) {
  TKXVM vm;
  EXPECT_TRUE(mem::valid(vm.Memory, TKXVM::MemoryCapacity));
  EXPECT_TRUE(mem::valid(vm.Strings, 4 * TKXVM::StringCapacity));
  EXPECT_TRUE(mem::valid(vm.Externals, 8 * TKXVM::ExternalCapacity));
  EXPECT_EQ(vm.CodeSize + vm.DataSize + vm.StringCount + vm.ExternalCount + vm.SymbolCount, 0);
  EXPECT_EQ(vm.memory()[TKXVM::MemoryCapacity - 1], 0);
  EXPECT_EQ(kVmVersion, 100);
}

TEST(Machine, FirstMachineIsCurrentUntilDestroyed) {
  ASSERT_EQ(TKXVM::current(), nullptr);
  auto first = std::make_unique<TKXVM>();
  EXPECT_EQ(TKXVM::current(), first.get());
  auto second = std::make_unique<TKXVM>();
  EXPECT_EQ(TKXVM::current(), first.get());
  first.reset();
  EXPECT_EQ(TKXVM::current(), nullptr);
  auto third = std::make_unique<TKXVM>();
  EXPECT_EQ(TKXVM::current(), third.get());
}

TEST(Machine, SymbolsStaySortedIgnoringCase) {
  TKXVM vm;
  vm.AddSymbol("beta", 2, "i");
  vm.AddSymbol("Alpha", 1, "xv");
  vm.AddSymbol("gamma", 3, "s");
  ASSERT_EQ(vm.SymbolCount, 3);
  EXPECT_EQ(str::view(vm.symbols()[0].Name), "Alpha");
  EXPECT_EQ(str::view(vm.symbols()[1].Name), "beta");
  EXPECT_EQ(str::view(vm.symbols()[2].Name), "gamma");
  EXPECT_EQ(str::view(vm.symbols()[0].TypeName), "xv");

  int32_t index = -1;
  EXPECT_TRUE(vm.FindSymbol("BETA", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(vm.FindSymbol("b", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(vm.FindSymbol("zeta", index));
  EXPECT_EQ(index, 3);

  // A twin goes in front of the entry that is already there.
  vm.AddSymbol("BETA", 9, "r");
  EXPECT_EQ(vm.symbols()[1].Value, 9);
  EXPECT_EQ(vm.symbols()[2].Value, 2);
}

TEST(Machine, SymbolTableHoldsExactly4096) {
  TKXVM vm;
  char name[16];
  for (int i = 0; i < TKXVM::SymbolCapacity; ++i) {
    std::snprintf(name, sizeof name, "s%05d", (i * 7919) % 4096);
    vm.AddSymbol(name, i, "");
  }
  EXPECT_EQ(vm.SymbolCount, 4096);
  for (int i = 1; i < vm.SymbolCount; ++i)
    ASSERT_LE(compareNames(str::view(vm.symbols()[i - 1].Name), str::view(vm.symbols()[i].Name)), 0);
  try {
    vm.AddSymbol("one more", 0, "");
    FAIL() << "no error";
  } catch (const EKXVMError& e) {
    EXPECT_STREQ(e.what(), "Too many symbols");
  }
  EXPECT_EQ(vm.SymbolCount, 4096);
}

// Names compare ignoring ASCII case only, wherever the difference lies:
// within the first eight bytes, behind them, or in the length.
TEST(Machine, NamesCompareIgnoringAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"", "", 0},
      {"a", "A", 0},
      {"TWindow.Caption", "twindow.caption", 0},
      {"TWindow.Caption", "TWINDOW.CAPTION", 0},
      {"TWindow.Caption", "TWindow.Close", -1},      // behind the first eight bytes
      {"TWindow.CaptionX", "TWindow.Caption", 1},    // the shorter prefix comes first
      {"TWindow.Caption", "TWindow.Captions", -1},
      {"abcdefgh", "abcdefgi", -1},                  // the last byte of a word
      {"abcdefghij", "ABCDEFGHIJ", 0},               // case differs in every word
      {"TWindow_Caption", "TWindow.Caption", 1},     // '_' after '.', not folded
      {"TWindow[Caption", "TWindow.caption", 1},     // '[' lies between the cases
      {"TWindow[", "TWindowA", -1},                  // '[' before 'a' once folded
      {"Item\xc4", "item\xe4", -1},                  // no folding beyond ASCII
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareNames(c.a, c.b), c.order) << c.a << " / " << c.b;
    EXPECT_EQ(compareNames(c.b, c.a), -c.order) << c.b << " / " << c.a;
    EXPECT_EQ(sameName(c.a, c.b), c.order == 0) << c.a << " / " << c.b;
  }
}

TEST(Machine, ClearReleasesEverythingAndRestoresTheTitle) {
  size_t before = mem::bytesInUse();
  {
    TKXVM vm;
    size_t empty = mem::bytesInUse();
    vm.CodeSize = 10;
    vm.DataSize = 4;
    vm.memory()[3] = 0x55;
    vm.strings()[0] = str::make("global");
    vm.StringCount = 1;
    vm.AddExternal("WriteLn");
    vm.AddSymbol("main", 0, "x");
    vm.AddResourceFile("pic.bmp");
    vm.FileName = "demo.kxx";
    vm.ResourceOffset = 77;
    vm.KeepSymbols = true;
    vm.setError("Boom", "Boom", 12);
    setApplicationTitle("demo");
    vm.SavedTitle = "before";

    vm.Clear();
    EXPECT_EQ(vm.CodeSize + vm.DataSize + vm.StringCount + vm.ExternalCount + vm.SymbolCount, 0);
    EXPECT_EQ(vm.memory()[3], 0);
    EXPECT_EQ(vm.strings()[0], 0u);
    EXPECT_EQ(vm.externals()[0].Name, 0u);
    EXPECT_TRUE(vm.ResourceFiles->empty());
    EXPECT_EQ(vm.FileName, "");
    EXPECT_EQ(vm.ResourceOffset, 0);
    EXPECT_EQ(applicationTitle(), "before");
    // Kept: the switch and the error record.
    EXPECT_TRUE(vm.KeepSymbols);
    EXPECT_EQ(vm.error().message, "Boom");
    EXPECT_EQ(vm.error().address, 12);
    EXPECT_EQ(mem::bytesInUse(), empty);
  }
  EXPECT_EQ(mem::bytesInUse(), before);
}

// A script can write anywhere in the areas, not only below the counts.
TEST(Machine, ClearEmptiesEveryAreaWhereverItWasWritten) {
  TKXVM vm;
  size_t empty = mem::bytesInUse();
  const size_t spots[] = {0, 1, 4095, 4096, 70000, TKXVM::MemoryCapacity / 2, TKXVM::MemoryCapacity - 1};
  for (size_t at : spots) vm.memory()[at] = 0xA5;
  // Strings in scattered slots, one in the middle of an otherwise empty run.
  const int32_t slots[] = {1, 15, 16, 77777, TKXVM::StringCapacity - 1};
  for (int32_t s : slots) vm.strings()[s] = str::make("planted");
  vm.externals()[TKXVM::ExternalCapacity - 1].EntryPoint = 9;
  vm.symbols()[TKXVM::SymbolCapacity - 1].Value = 9;

  vm.Clear();
  for (size_t at : spots) EXPECT_EQ(vm.memory()[at], 0) << at;
  for (int32_t s : slots) EXPECT_EQ(vm.strings()[s], 0u) << s;
  EXPECT_EQ(vm.externals()[TKXVM::ExternalCapacity - 1].EntryPoint, 0u);
  EXPECT_EQ(vm.symbols()[TKXVM::SymbolCapacity - 1].Value, 0);
  EXPECT_EQ(mem::bytesInUse(), empty);

  // The machine is as good as new: it can be filled and cleared again.
  vm.memory()[4096] = 1;
  vm.strings()[77777] = str::make("again");
  vm.Clear();
  EXPECT_EQ(vm.memory()[4096], 0);
  EXPECT_EQ(mem::bytesInUse(), empty);
}

TEST(Machine, DestroyingReleasesTheImageAndTheAreasComeBackZeroed) {
  size_t before = mem::bytesInUse();
  {
    TKXVM vm;
    std::memset(vm.memory(), 0xA5, TKXVM::MemoryCapacity);
    vm.strings()[12345] = str::make("left behind");
    vm.AddExternal("WriteLn");
    vm.AddSymbol("main", 0, "x");
    setApplicationTitle("running");
    vm.SavedTitle = "before";
  }
  EXPECT_EQ(mem::bytesInUse(), before);
  EXPECT_EQ(applicationTitle(), "before");
  // The next machine may get the dirty ranges back and still starts empty.
  TKXVM next;
  const uint8_t* m = next.memory();
  EXPECT_EQ(std::count(m, m + TKXVM::MemoryCapacity, 0), TKXVM::MemoryCapacity);
  EXPECT_EQ(next.strings()[12345], 0u);
  EXPECT_EQ(next.externals()[0].Name, 0u);
}
