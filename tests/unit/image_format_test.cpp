// The image format: byte-exact encodings, round trips, every load failure
// with the state it leaves, resources behind the image, file names, titles.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/unit/image_test_util.h"
#include "vm/vm.h"
#include "vm/image.h"

using namespace kx;
using namespace kxtest;

namespace {

// Turns the machine into a string so a test can compare the image byte for byte with an encoding
// built from header, le32 and text.
std::string save(TKXVM& vm) {
  std::ostringstream out;
  vm.SaveToStream(out);
  return out.str();
}

// fromResource goes straight to LoadFromStream. The resource-offset test shows that true sets
// FileName to "S_KXVMCODE" and leaves ResourceOffset at 0.
void load(TKXVM& vm, const std::string& bytes, bool fromResource = false) {
  std::istringstream in(bytes);
  vm.LoadFromStream(in, fromResource);
}

// Only EKXVMError is caught, and its message is returned for comparison. A load that wrongly
// succeeds returns "(loaded)", so the case fails with a readable value.
std::string loadError(TKXVM& vm, const std::string& bytes) {
  try {
    load(vm, bytes);
  } catch (const EKXVMError& e) {
    return e.what();
  }
  return "(loaded)";
}

// Code and data sit back to back in memory(), with data starting right after the last code byte.
// Clear runs first, so nothing from an earlier image is left.
void setData(TKXVM& vm, const std::string& code, const std::string& data) {
  vm.Clear();
  vm.CodeSize = int32_t(code.size());
  vm.DataSize = int32_t(data.size());
  std::memcpy(vm.memory(), code.data(), code.size());
  std::memcpy(vm.memory() + code.size(), data.data(), data.size());
}

// Each slot gets a fresh string made from the given bytes, which may hold zero bytes; the string
// test uses that to show what saving does with them.
void setStrings(TKXVM& vm, const std::vector<std::string>& slots) {
  vm.Clear();
  vm.StringCount = int32_t(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) vm.strings()[i] = str::make(slots[i]);
}

// An image that fills every area a little, to see what a failed load clears.
void fillSomething(TKXVM& vm) {
  setData(vm, "code", std::string("d\0t", 3));
  vm.StringCount = 2;
  // Slot 1 is filled while slot 0 stays empty, so expectEmpty can check that a failed load clears
  // the slots themselves and not only StringCount.
  vm.strings()[1] = str::make("kept?");
  vm.AddSymbol("sym", 1, "i");
}

// Counts alone would not show the wipe. After fillSomething, memory()[0] held 'c' and strings()[1]
// held "kept?", so these two checks prove a failed load clears the contents too.
void expectEmpty(const TKXVM& vm) {
  EXPECT_EQ(vm.CodeSize, 0);
  EXPECT_EQ(vm.DataSize, 0);
  EXPECT_EQ(vm.StringCount, 0);
  EXPECT_EQ(vm.SymbolCount, 0);
  EXPECT_EQ(vm.ExternalCount, 0);
  EXPECT_EQ(vm.memory()[0], 0);
  EXPECT_EQ(vm.strings()[1], 0u);
}

// A lone zero byte. In the data and string areas it starts a run and is followed by a 32-bit
// count, as in Z + le32(3) for three zero bytes.
const std::string Z(1, '\0');

}  // namespace

TEST(ImageFormat, DataZeroRunsAreEncodedExactlyAndRoundTrip) {
  struct Case {
    std::string data, encoded;
  } cases[] = {
      {std::string("\0\0\0\7\7\0\0\0\0\1", 10), Z + le32(3) + "\7\7" + Z + le32(4) + "\1"},
      {std::string(5, '\0'), Z + le32(5)},
      {"", ""},
      {"abc", "abc"},
      {std::string("a\0\0", 3), "a" + Z + le32(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded.size());
    TKXVM vm;
    setData(vm, "xyz", c.data);
    std::string image = save(vm);
    // Code is written raw while data is run-encoded. In the first case, 0,0,0,7,7,0,0,0,0,1
    // becomes Z+le32(3), the two 7s, Z+le32(4) and the final 1; an all-zero area is just
    // Z+le32(5).
    EXPECT_EQ(image, header(kVmVersion, 3, int32_t(c.data.size()), 0, 0, 0) + "xyz" + c.encoded);

    TKXVM back;
    load(back, image);
    EXPECT_EQ(back.CodeSize, 3);
    ASSERT_EQ(back.DataSize, int32_t(c.data.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.memory()), 3 + c.data.size()), "xyz" + c.data);
    // Saving the loaded machine again gives the very same bytes, so loading keeps every run as it
    // was.
    EXPECT_EQ(save(back), image);
    // With nothing after the image in the stream, no resource area is recorded.
    EXPECT_EQ(back.ResourceOffset, 0);
  }
}

TEST(ImageFormat, EmptyStringRunsAreEncodedExactlyAndRoundTrip) {
  struct Case {
    std::vector<std::string> slots;
    std::string encoded;
    std::vector<std::string> loaded;  // what a text can hold
  } cases[] = {
      {{"a", "", "", "b"}, text("a") + Z + le32(2) + text("b"), {"a", "", "", "b"}},
      {{"", ""}, Z + le32(2), {"", ""}},
      {{"x"}, text("x"), {"x"}},
      {{"a", ""}, text("a") + Z + le32(1), {"a", ""}},
      {{}, "", {}},
      // A zero byte cannot travel in a text: what precedes it is kept.
      {{std::string("ab\0cd", 5), std::string("\0z", 2)}, text("ab") + Z + le32(1), {"ab", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    TKXVM vm;
    setStrings(vm, c.slots);
    std::string image = save(vm);
    // Empty slots are counted in runs the way zero data bytes are: the two empty slots between "a"
    // and "b" become Z+le32(2). In the last case "ab\0cd" is cut to "ab", and "\0z" counts as an
    // empty slot.
    EXPECT_EQ(image, header(kVmVersion, 0, 0, int32_t(c.slots.size()), 0, 0) + c.encoded);

    TKXVM back;
    load(back, image);
    ASSERT_EQ(back.StringCount, int32_t(c.loaded.size()));
    for (size_t i = 0; i < c.loaded.size(); ++i) EXPECT_EQ(str::view(back.strings()[i]), c.loaded[i]);
    EXPECT_EQ(save(back), image);
  }
}

TEST(ImageFormat, SymbolsAreWrittenOnlyWithKeepSymbolsAndLoadSorted) {
  TKXVM vm;
  vm.AddSymbol("beta", 2, "i");
  vm.AddSymbol("Alpha", -1, "xv");
  // Without KeepSymbols neither the table nor its count is written; the header's symbol count
  // stays 0.
  EXPECT_EQ(save(vm), header(kVmVersion, 0, 0, 0, 0, 0));

  vm.KeepSymbols = true;
  // Each symbol is its name as text, its value as le32 and its type name as text. They are written
  // in sorted order, although beta was added first.
  std::string expected = header(kVmVersion, 0, 0, 0, 2, 0) + text("Alpha") + le32(-1) + text("xv") +
                         text("beta") + le32(2) + text("i");
  EXPECT_EQ(save(vm), expected);

  // A file whose symbols are out of order still gives a sorted table.
  TKXVM back;
  load(back, header(kVmVersion, 0, 0, 0, 3, 0) + text("gamma") + le32(3) + text("s") + text("beta") + le32(2) +
                 text("i") + text("Alpha") + le32(-1) + text("xv"));
  ASSERT_EQ(back.SymbolCount, 3);
  EXPECT_EQ(str::view(back.symbols()[0].Name), "Alpha");
  EXPECT_EQ(str::view(back.symbols()[0].TypeName), "xv");
  EXPECT_EQ(back.symbols()[0].Value, -1);
  EXPECT_EQ(str::view(back.symbols()[2].Name), "gamma");
}

TEST(ImageFormat, ExternalsAreLoadedEvenWhenLinkingFails) {
  TKXVM vm;
  vm.AddExternal("NoSuchExternal_ForImageTests");
  vm.AddExternal("NoSuchClass.Method");
  std::string image = save(vm);
  EXPECT_EQ(image, header(kVmVersion, 0, 0, 0, 0, 2) + text("NoSuchExternal_ForImageTests") +
                       text("NoSuchClass.Method"));

  TKXVM back;
  // The load throws because neither name can be linked, and that happens only after the external
  // table has been read.
  EXPECT_THROW(load(back, image + "trailing"), EKXVMError);
  ASSERT_EQ(back.ExternalCount, 2);  // loaded, not linked
  EXPECT_EQ(str::view(back.externals()[1].Name), "NoSuchClass.Method");
  // EntryPoint stays 0 for a name that failed to link.
  EXPECT_EQ(back.externals()[0].EntryPoint, 0u);
  // The offset is not recorded when the load throws, even though "trailing" followed the
  // externals.
  EXPECT_EQ(back.ResourceOffset, 0);
  EXPECT_EQ(save(back), image);
}

// The version in the message is the header number divided by 100 with two decimals: 101 reads
// 1.01, and 0x7FFFFFFF (2147483647) reads 21474836.47. Code plus data may reach 1048576 bytes,
// strings 131072, and symbols and externals 4096 each; a sum that would wrap 32 bits is refused as
// well.
TEST(ImageFormat, LoadFailuresGiveTheirMessageAndLeaveTheImageEmpty) {
  const std::string marker = "This file do not include a code for virtual machine";
  const std::string source = "Cannot load source for virtual machine";
  const std::string memory = "Out of memory";
  struct Case {
    const char* what;
    std::string bytes, message;
  } cases[] = {
      {"empty stream", "", marker},
      {"other marker", text("[KXVM Code ]") + le32(100), marker},
      {"marker cut short", text("[KXVM Code"), marker},
      {"marker without end", std::string(100, 'x'), marker},
      {"marker then end", "[KXVM Code]", source},
      {"no version", text("[KXVM Code]") + "\1\0", source},
      {"newer image", header(101, 0, 0, 0, 0, 0), "This program requires version 1.01 of virtual machine"},
      {"much newer image", header(108, 0, 0, 0, 0, 0), "This program requires version 1.08 of virtual machine"},
      {"far newer image", header(0x7FFFFFFF, 0, 0, 0, 0, 0),
       "This program requires version 21474836.47 of virtual machine"},
      {"code and data over 1 MiB", header(100, 1048576, 1, 0, 0, 0), memory},
      {"sum that overflows 32 bits", header(100, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0), memory},
      {"too many strings", header(100, 0, 0, 131073, 0, 0), memory},
      {"too many symbols", header(100, 0, 0, 0, 4097, 0), memory},
      {"too many externals", header(100, 0, 0, 0, 0, 4097), memory},
      {"huge external count", header(100, 0, 0, 0, 0, 0x7FFFFFFF), memory},
      {"negative code size", header(100, -4, 8, 0, 0, 0) + "abcd", source},
      {"negative string count", header(100, 0, 0, -1, 0, 0), source},
      {"short counts", header(100, 0, 0, 0, 0, 0).substr(0, 30), source},
      {"short code", header(100, 10, 0, 0, 0, 0) + "abc", source},
      {"zero without its run", header(100, 0, 4, 0, 0, 0) + "ab" + Z, source},
      {"data run of zero", header(100, 0, 4, 0, 0, 0) + Z + le32(0) + "abcd", source},
      {"negative data run", header(100, 0, 4, 0, 0, 0) + Z + le32(-2), source},
      {"short data", header(100, 0, 4, 0, 0, 0) + "ab", source},
      {"string without end", header(100, 0, 0, 2, 0, 0) + text("a") + "b", source},
      {"string run of zero", header(100, 0, 0, 2, 0, 0) + Z + le32(0), source},
      {"short symbol", header(100, 0, 0, 0, 1, 0) + text("name") + le32(1), source},
      {"ends inside the externals", header(100, 0, 0, 0, 0, 3) + text("WriteLn") + text("Read"), source},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TKXVM vm;
    fillSomething(vm);
    vm.FileName = "old.kxx";
    // Every case, from the marker check to an external table cut short, leaves the machine as
    // expectEmpty describes. Negative sizes and counts give the source error, not the memory one.
    EXPECT_EQ(loadError(vm, c.bytes), c.message);
    expectEmpty(vm);
    // FileName was set to old.kxx above, so a failed load also drops the name.
    EXPECT_EQ(vm.FileName, "");
  }
}

TEST(ImageFormat, CodeAndDataOfExactly1MiBAreAccepted) {
  TKXVM vm;
  // The five code bytes are raw zeros and the whole data area is one zero run. The image stays
  // short even though code plus data is exactly 1048576 bytes.
  load(vm, header(100, 5, 1048576 - 5, 0, 0, 0) + std::string("\0\0\0\0\0", 5) + Z + le32(1048576 - 5));
  EXPECT_EQ(vm.CodeSize + vm.DataSize, 1048576);
  // One byte more is refused from the header alone. No body follows, yet the message is "Out of
  // memory" rather than the source error.
  EXPECT_EQ(loadError(vm, header(100, 5, 1048576 - 4, 0, 0, 0)), "Out of memory");

  // Older images load; the last run may reach past the end of its area.
  load(vm, header(1, 0, 3, 3, 0, 0) + "a" + Z + le32(100) + text("s") + Z + le32(1000));
  EXPECT_EQ(vm.DataSize, 3);
  EXPECT_EQ(vm.memory()[0], 'a');
  EXPECT_EQ(vm.StringCount, 3);
  EXPECT_EQ(str::view(vm.strings()[0]), "s");
  // An empty string slot holds 0.
  EXPECT_EQ(vm.strings()[1], 0u);
}

TEST(ImageFormat, ResourceOffsetIsThePositionAfterTheExternals) {
  std::string image = haltImage(0);
  TKXVM vm;
  // The bytes after the externals are not checked while loading; ResourceOffset just records where
  // they begin.
  load(vm, image + text("pic.bmp") + le32(1) + le32(2) + "BM");
  EXPECT_EQ(vm.ResourceOffset, int32_t(image.size()));
  EXPECT_EQ(vm.FileName, "");

  load(vm, image, true);
  EXPECT_EQ(vm.ResourceOffset, 0);
  EXPECT_EQ(vm.FileName, "S_KXVMCODE");

  // The position is the stream's own, also when the image does not start it.
  std::istringstream in("JUNK" + image + "x");
  in.seekg(4);
  vm.LoadFromStream(in, false);
  // seekg(4) starts the load after "JUNK", so the offset is 4 plus the image size, an absolute
  // stream position. The trailing "x" alone is enough for an offset to be recorded.
  EXPECT_EQ(vm.ResourceOffset, int32_t(4 + image.size()));
}

namespace {
// Writes limit bytes, then fails.
class FailingBuf : public std::streambuf {
 public:
  explicit FailingBuf(size_t limit) : left_(limit) {}

 protected:
  // No put area is ever set, so every character written reaches overflow. After limit characters
  // it returns eof, which makes the ostream fail at that point.
  int_type overflow(int_type c) override {
    if (left_ == 0) return traits_type::eof();
    --left_;
    return c;
  }

 private:
  size_t left_;
};
}  // namespace

TEST(ImageFormat, WriteFailuresRaiseCannotWriteToFile) {
  TKXVM vm;
  setData(vm, "code", "data");
  // Each limit stops the write at a different point, from the very first byte on, and each must
  // end in the same EKXVMError.
  for (size_t limit : {0, 10, 30, 34}) {
    FailingBuf buf(limit);
    std::ostream out(&buf);
    try {
      vm.SaveToStream(out);
      FAIL() << "no error at " << limit;
    } catch (const EKXVMError& e) {
      EXPECT_STREQ(e.what(), "Cannot write to file");
    }
  }
}

TEST(ImageFormat, ResourceFilesAreStoredByKindAndCheckedBySignature) {
  TempDir dir;
  std::string bmp = "BM" + std::string(12, '\1') + le32(40) + std::string(8, '\2');
  std::string ico = std::string("\0\0\1\0\1\0", 6) + std::string(16, '\3');
  std::string wmf = le32(int32_t(0x9AC6CDD7)) + std::string(40, '\4');
  std::string emf = le32(1) + std::string(36, '\5') + " EMF" + std::string(48, '\5');
  std::string jpg = "\xFF\xD8\xFF\xE0jfif";
  std::string wav = "RIFF....WAVE";
  struct File {
    std::string name, content;
  } files[] = {
      {"sound.WAV", wav},  {"pic.bmp", bmp},     {"bad.bmp", "not a bitmap at all, not at all"},
      {"icon.ico", ico},   {"meta.wmf", wmf},    {"meta2.emf", emf},
      {"emf-in.wmf", emf}, {"photo.JPEG", jpg},  {"photo.jpg", std::string("PNG")},
      {"image.png", bmp},  {"noext", bmp},       {"jpeg-as.bmp", jpg},
  };
  TKXVM vm;
  setData(vm, std::string(5, '\0'), "");
  for (const File& f : files) {
    writeAll(dir / f.name, f.content);
    vm.AddResourceFile(dir / f.name);
  }
  vm.AddResourceFile(dir / "missing.wav");
  // The kind is picked from the extension regardless of case (WAV, JPEG) and kept only when the
  // content has the matching signature. bad.bmp, the "PNG" photo.jpg, jpeg-as.bmp, image.png,
  // noext, the missing file and the directory are all left out without an error, while EMF content
  // under a .wmf name is accepted.
  vm.AddResourceFile(dir.path());
  std::string image = save(vm);

  // Each stored file follows the image body in the order added: its base name as text, its kind (1
  // bmp, 2 ico, 3 wmf and emf, 4 JPEG, 5 WAV), its size as le32, then its bytes.
  std::string block = text("sound.WAV") + le32(5) + le32(int32_t(wav.size())) + wav +
                      text("pic.bmp") + le32(1) + le32(int32_t(bmp.size())) + bmp +
                      text("icon.ico") + le32(2) + le32(int32_t(ico.size())) + ico +
                      text("meta.wmf") + le32(3) + le32(int32_t(wmf.size())) + wmf +
                      text("meta2.emf") + le32(3) + le32(int32_t(emf.size())) + emf +
                      text("emf-in.wmf") + le32(3) + le32(int32_t(emf.size())) + emf +
                      text("photo.JPEG") + le32(4) + le32(int32_t(jpg.size())) + jpg;
  std::string items = header(kVmVersion, 5, 0, 0, 0, 0) + std::string(5, '\0');
  EXPECT_EQ(image, items + block);

  TKXVM back;
  load(back, image);
  EXPECT_EQ(back.ResourceOffset, int32_t(items.size()));
  // Loading only records where the resource area starts; ResourceFiles is not filled from it.
  EXPECT_EQ(back.ResourceFiles ? back.ResourceFiles->size() : 0u, 0u);  // not part of the image
}

TEST(ImageFormat, SaveToFileReplacesTheExtensionAndReportsTheNameGiven) {
  TempDir dir;
  TKXVM vm;
  setData(vm, std::string(5, '\0'), "");
  struct Case {
    std::string given, written;
  } cases[] = {{"demo.kxs", "demo.kxx"}, {"plain", "plain.kxx"}, {"a.b.c", "a.b.kxx"}};
  // Only the last extension is replaced, and a name without one gets .kxx added, so a.b.c becomes
  // a.b.kxx.
  for (const Case& c : cases) {
    vm.SaveToFile(dir / c.given);
    EXPECT_EQ(readAll(dir / c.written), save(vm)) << c.given;
  }
  std::filesystem::create_directory(dir / "v1.0");
  // The dot in the directory v1.0 is not taken for an extension, so prog becomes prog.kxx.
  vm.SaveToFile(dir / "v1.0/prog");
  EXPECT_TRUE(std::filesystem::exists(dir / "v1.0/prog.kxx"));

  try {
    vm.SaveToFile(dir / "missing/demo.kxs");
    FAIL() << "no error";
  } catch (const EKXVMError& e) {
    // The message quotes the name as given, .kxs included.
    EXPECT_EQ(std::string(e.what()), "Cannot save to \"" + (dir / "missing/demo.kxs") + "\"");
  }
  // Nothing but the images themselves is left in the directory.
  size_t entries = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.is_regular_file();
  // The three are demo.kxx, plain.kxx and a.b.kxx. v1.0 is a directory and is not counted, and the
  // failed save added no file.
  EXPECT_EQ(entries, 3u);
}

TEST(ImageFormat, LoadFromFileAddsKxxSetsFileNameAndTitle) {
  TempDir dir;
  writeAll(dir / "demo.kxx", haltImage(0));
  writeAll(dir / "$demo.kxx", haltImage(0) + text("r.wav") + le32(5) + le32(1) + "x");
  writeAll(dir / "a.b.kxx", haltImage(0));
  // The application title is process-wide state. LoadFromFile replaces it and keeps the previous
  // one in SavedTitle.
  setApplicationTitle("before");
  struct Case {
    std::string given, fileName, title;
    int32_t resourceOffset;
  } cases[] = {
      {"demo", "demo.kxx", "demo", 0},
      {"$demo.kxx", "$demo.kxx", "demo", int32_t(haltImage(0).size())},
      {"a.b.kxx", "a.b.kxx", "a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    TKXVM vm;
    vm.LoadFromFile(dir / c.given);
    EXPECT_EQ(vm.FileName, dir / c.fileName);
    // The title is the base name with a leading $ dropped, cut at the first dot: $demo.kxx gives
    // demo, and a.b.kxx gives a.
    EXPECT_EQ(applicationTitle(), c.title);
    EXPECT_EQ(vm.SavedTitle, "before");
    EXPECT_EQ(vm.ResourceOffset, c.resourceOffset);
    vm.Clear();
    // Clear puts the saved title back.
    EXPECT_EQ(applicationTitle(), "before");
  }
  // A second load keeps the title from before the first.
  TKXVM vm;
  vm.LoadFromFile(dir / "demo");
  vm.LoadFromFile(dir / "a.b.kxx");
  // The second load does not overwrite SavedTitle with the first image's title, so Clear still
  // returns to "before".
  EXPECT_EQ(vm.SavedTitle, "before");
  vm.Clear();
  EXPECT_EQ(applicationTitle(), "before");
  // Resets the shared title so later tests start from an empty one.
  setApplicationTitle("");
}

TEST(ImageFormat, LoadFromFileThatCannotBeOpenedLeavesTheMachineUnchanged) {
  TempDir dir;
  writeAll(dir / "demo.kxx", haltImage(7));
  std::filesystem::create_directory(dir / "folder.kxx");
  TKXVM vm;
  vm.LoadFromFile(dir / "demo");
  // Missing files and a directory both fail, and the message quotes the name exactly as given.
  for (std::string given : {dir / "absent", dir / "absent.kxx", dir / "folder.kxx", dir / "folder"}) {
    try {
      vm.LoadFromFile(given);
      FAIL() << "no error for " << given;
    } catch (const EKXVMError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open \"" + given + "\"");
    }
    // A failed open leaves the earlier image in place: CodeSize 5, and the 7 given to haltImage at
    // byte 1. A bad stream, by contrast, empties the machine.
    EXPECT_EQ(vm.CodeSize, 5);
    EXPECT_EQ(vm.memory()[1], 7);
    EXPECT_EQ(vm.FileName, dir / "demo.kxx");
  }
  vm.Clear();
  // Clear restores the title saved by the first load; it is then emptied for the tests that
  // follow.
  setApplicationTitle("");
}
