// The resource reader: records by name, kind and size, the first match, the
// fallback to a file, and blocks read from a .kxx file.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/unit/image_test_util.h"
#include "vm/resources.h"
#include "vm/vm.h"

using namespace kx;
using namespace kxtest;

namespace {
// Builds one resource record as the search reads it: the name as text() writes it, the kind and
// the content length through le32, then the content itself. The tests join such records into
// blocks.
std::string record(const std::string& name, int32_t kind, const std::string& content) {
  return text(name) + le32(kind) + le32(int32_t(content.size())) + content;
}
}  // namespace

// Every case searches the same seven-record block. Matching ignores case but needs the whole name,
// so "Pic.Bmp" finds "pic.bmp" with "first" ahead of "PIC.BMP", while "pic" finds nothing. The
// kind must suit the use, whatever the extension: kinds 1, 2 and 4 serve Picture, 5 serves Sound,
// and 9 serves neither. A record of size 0 is passed over, so "empty.bmp" yields the later kind-2
// "icon".
TEST(Resources, FirstRecordWithNameKindAndSizeMatches) {
  std::string block = record("empty.bmp", 1, "") + record("snd.wav", 5, "RIFF") + record("pic.bmp", 1, "first") +
                      record("PIC.BMP", 1, "second") + record("empty.bmp", 2, "icon") + record("odd", 9, "x") +
                      record("pic.wav", 4, "jpeg");
  struct Case {
    const char* name;
    ResourceUse use;
    bool found;
    int32_t kind;
    const char* bytes;
  } cases[] = {
      {"Pic.Bmp", ResourceUse::Picture, true, 1, "first"},
      {"snd.wav", ResourceUse::Sound, true, 5, "RIFF"},
      {"snd.wav", ResourceUse::Picture, false, 0, ""},
      {"pic.bmp", ResourceUse::Sound, false, 0, ""},
      {"empty.bmp", ResourceUse::Picture, true, 2, "icon"},  // size 0 does not match
      {"odd", ResourceUse::Picture, false, 0, ""},
      {"pic.wav", ResourceUse::Picture, true, 4, "jpeg"},
      {"pic", ResourceUse::Picture, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new stream for each case, so every search starts at the block's first record.
    std::istringstream in(block);
    ResourceData out;
    EXPECT_EQ(findResource(in, block.size(), c.name, c.use, out), c.found);
    if (c.found) {
      EXPECT_EQ(out.kind, c.kind);
      EXPECT_EQ(out.bytes, c.bytes);
    }
  }
}

// No damaged block has a readable "b.bmp" record, and each search must return false. A size past
// the block's end or below zero is refused rather than read. A name with no terminator, or a size
// field of one byte, stops the search. An empty name ends the block even though a matching record
// follows it.
TEST(Resources, DamagedBlocksEndTheSearchWithoutHugeReads) {
  std::string good = record("a.bmp", 1, "BM");
  struct Case {
    const char* what;
    std::string block;
  } cases[] = {
      {"size beyond the block", text("b.bmp") + le32(1) + le32(0x7FFFFFFF) + "BM"},
      {"negative size", text("b.bmp") + le32(1) + le32(-1)},
      {"name without end", good + "b.bmp"},
      {"empty name ends the block", good + kZero + record("b.bmp", 1, "BM")},
      {"short size", good + text("b.bmp") + le32(1) + "\1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.block);
    ResourceData out;
    EXPECT_FALSE(findResource(in, c.block.size(), "b.bmp", ResourceUse::Picture, out));
  }
  // The size limit is the block's, not the stream's.
  std::string block = good + record("b.bmp", 1, "BM");
  std::istringstream in(block + "more");
  ResourceData out;
  // The limit is one byte short of the block, so the last record's content no longer fits, even
  // though the stream holds four more bytes.
  EXPECT_FALSE(findResource(in, block.size() - 1, "b.bmp", ResourceUse::Picture, out));
}

TEST(Resources, CurrentMachineBlockFirstThenAFileOfThatName) {
  TempDir dir;
  std::string image = haltImage(0);
  writeAll(dir / "prog.kxx", image + record("logo.bmp", 1, "BM-embedded") + record("beep.wav", 5, "RIFF-embedded"));
  writeAll(dir / "plain.kxx", image);
  writeAll(dir / "logo.bmp", "BM-file");
  writeAll(dir / "other.bmp", "BM-other");

  // No machine may be current before this one is made, because loadResource searches the block of
  // the current machine's program.
  ASSERT_EQ(TKXVM::current(), nullptr);
  TKXVM vm;
  vm.LoadFromFile(dir / "prog");
  ResourceData out;
  // prog.kxx carries two records after its image, and the name finds them whatever its case.
  ASSERT_TRUE(loadResource("LOGO.BMP", ResourceUse::Picture, out));
  EXPECT_EQ(out.kind, 1);
  EXPECT_EQ(out.bytes, "BM-embedded");
  ASSERT_TRUE(loadResource("beep.wav", ResourceUse::Sound, out));
  EXPECT_EQ(out.bytes, "RIFF-embedded");
  // A name that is not in the block is read as a file, and kind 0 marks that. A missing file and a
  // directory both fail.
  ASSERT_TRUE(loadResource(dir / "other.bmp", ResourceUse::Picture, out));
  EXPECT_EQ(out.kind, 0);
  EXPECT_EQ(out.bytes, "BM-other");
  EXPECT_FALSE(loadResource(dir / "absent.bmp", ResourceUse::Picture, out));
  EXPECT_FALSE(loadResource(dir.path(), ResourceUse::Picture, out));

  // Without a block (or without a file name) the name is a file name.
  vm.LoadFromFile(dir / "plain");
  // plain.kxx has no records, so the bare name is only tried as a file, and no logo.bmp is found
  // under it. The full path does read the file.
  EXPECT_FALSE(loadResource("logo.bmp", ResourceUse::Picture, out));
  ASSERT_TRUE(loadResource(dir / "logo.bmp", ResourceUse::Picture, out));
  EXPECT_EQ(out.bytes, "BM-file");

  // A program without an appended image (this test) has no block either.
  vm.LoadFromFile(dir / "prog");
  // With FileName set to this value, the block of prog.kxx is no longer searched: the embedded
  // "logo.bmp" is not found, only the file.
  vm.FileName = "S_KXVMCODE";
  EXPECT_FALSE(loadResource("logo.bmp", ResourceUse::Picture, out));
  ASSERT_TRUE(loadResource(dir / "logo.bmp", ResourceUse::Picture, out));
  EXPECT_EQ(out.bytes, "BM-file");
  // Leaves no loaded program and no title behind for the tests that follow.
  vm.Clear();
  setApplicationTitle("");
}
