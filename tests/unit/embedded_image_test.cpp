// Images appended to executables: the trailer, its damage, and the bounded
// view through which the loader reads an appended image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <istream>

#include "tests/unit/image_test_util.h"
#include "vm/embedded_image.h"
#include "vm/resources.h"
#include "vm/vm.h"

using namespace kx;
using namespace kxtest;

namespace {
// O_CLOEXEC keeps the descriptor from being inherited by any process started while it is open.
int openFile(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// Opens, locates and closes again, so the answer depends only on the bytes of the file at path.
bool locateIn(const std::string& path, embedded::Location& where) {
  int fd = openFile(path);
  bool found = embedded::locate(fd, where);
  ::close(fd);
  return found;
}
}  // namespace

TEST(EmbeddedImage, TrailerIsFoundOnlyWhenIntactAndDamageIsToldFromAbsence) {
  TempDir dir;
  std::string program = "\x7F" "ELF program bytes";
  std::string image = "image bytes";
  // The trailer goes after the image and records the image's start (the program's length) and its
  // length.
  std::string whole = program + image + embedded::encodeTrailer(program.size(), image.size());
  ASSERT_EQ(whole.size(), program.size() + image.size() + embedded::kTrailerSize);
  // The trailer begins with the name text, placed right after program and image.
  EXPECT_EQ(whole.substr(program.size() + image.size(), 11), text("S_KXVMCODE"));

  writeAll(dir / "good", whole);
  embedded::Location where;
  ASSERT_TRUE(locateIn(dir / "good", where));
  EXPECT_EQ(where.offset, program.size());
  EXPECT_EQ(where.size, image.size());

  // Copy of the whole file with one byte replaced, counted from the end, so fromEnd 1 is the last
  // byte.
  auto changed = [&](size_t fromEnd, char byte) {
    std::string w = whole;
    w[w.size() - fromEnd] = byte;
    return w;
  };
  using embedded::Trailer;
  // None means no trailer is recognised at the end of the file; Damaged means one is recognised
  // but a field, or offset and size against the file's layout, does not fit, e.g. an image one
  // byte short so that offset plus size passes the trailer's start.
  struct Case {
    const char* what;
    std::string bytes;
    Trailer found;
  } cases[] = {
      {"no trailer", program + image, Trailer::None},
      {"short file", whole.substr(whole.size() - 20), Trailer::None},
      {"bytes added", whole + "!", Trailer::None},  // neither name nor magic at the end
      {"last byte", changed(1, 'x'), Trailer::Damaged},
      {"name", changed(48, 's'), Trailer::Damaged},
      {"type", changed(32, 11), Trailer::Damaged},
      {"layout version", changed(28, 2), Trailer::Damaged},
      {"size", program + image + embedded::encodeTrailer(program.size(), image.size() + 1), Trailer::Damaged},
      {"offset", program + image + embedded::encodeTrailer(program.size() + 1, image.size()), Trailer::Damaged},
      {"offset past the end", program + image + embedded::encodeTrailer(uint64_t(1) << 63, 0), Trailer::Damaged},
      {"size wraps around", program + image + embedded::encodeTrailer(program.size(), ~uint64_t(0)), Trailer::Damaged},
      {"image cut short", program + image.substr(1) + embedded::encodeTrailer(program.size(), image.size()),
       Trailer::Damaged},
      {"trailer alone", embedded::encodeTrailer(0, 0), Trailer::Intact},
  };
  // inspect classifies each file, and locate succeeds only for the case that inspect calls intact.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeAll(dir / "bad", c.bytes);
    int fd = openFile(dir / "bad");
    EXPECT_EQ(embedded::inspect(fd, where), c.found);
    EXPECT_EQ(embedded::locate(fd, where), c.found == Trailer::Intact);
    ::close(fd);
  }
  // A descriptor for a directory yields no trailer and is reported as none.
  int fd = openFile(dir.path());
  EXPECT_EQ(embedded::inspect(fd, where), Trailer::None);
  ::close(fd);
}

TEST(EmbeddedImage, RangeBufReadsAndSeeksInsideItsRangeOnly) {
  TempDir dir;
  std::string before(10000, 'b'), range, after = "AFTER";
  for (int i = 0; i < 30000; ++i) range.push_back(char('a' + i % 26));
  writeAll(dir / "f", before + range + after);

  // The buffer covers the 30000 bytes starting at offset 10000; stream positions count from the
  // start of that range, and the bytes before and after it must not show through.
  embedded::RangeBuf buf(openFile(dir / "f"), before.size(), range.size());
  std::istream in(&buf);
  char first[3];
  in.read(first, 3);
  EXPECT_EQ(std::string(first, 3), "abc");
  EXPECT_EQ(in.tellg(), 3);
  std::string rest(range.size(), '\0');
  in.read(rest.data(), std::streamsize(rest.size()));
  // Asking for 30000 more bytes after 3 were read yields the remaining 29997 and sets eof instead
  // of reaching "AFTER".
  EXPECT_EQ(in.gcount(), std::streamsize(range.size() - 3));
  EXPECT_EQ(rest.substr(0, range.size() - 3), range.substr(3));
  EXPECT_TRUE(in.eof());

  in.clear();
  // Position 2625 holds 'a' + 2625 % 26, which is 'a' + 25, the letter 'z'.
  in.seekg(26 * 100 + 25);
  EXPECT_EQ(in.get(), 'z');
  // End-relative seeks measure from the end of the range, not from the end of the file.
  in.seekg(-1, std::ios_base::end);
  EXPECT_EQ(in.get(), range.back());
  EXPECT_EQ(in.get(), std::char_traits<char>::eof());
  in.clear();
  // Seeking one byte past the end of the range fails instead of moving into the bytes after it.
  in.seekg(1, std::ios_base::end);
  EXPECT_TRUE(in.fail());
}

TEST(EmbeddedImage, ResourceOffsetCountsFromTheImageStart) {
  TempDir dir;
  std::string image = haltImage(0);
  std::string block = text("pic.bmp") + le32(1) + le32(2) + "BM";
  std::string program(5000, 'p');
  // The size in the trailer covers image and resource block, while the 5000 program bytes come
  // before both.
  writeAll(dir / "app", program + image + block + embedded::encodeTrailer(program.size(), image.size() + block.size()));

  embedded::Location where;
  ASSERT_TRUE(locateIn(dir / "app", where));
  embedded::RangeBuf buf(openFile(dir / "app"), where.offset, where.size);
  std::istream in(&buf);
  TKXVM vm;
  vm.LoadFromStream(in, true);
  EXPECT_EQ(vm.FileName, "S_KXVMCODE");
  // The resource offset counts from the image start, so it equals the image size and not 5000
  // more.
  EXPECT_EQ(vm.ResourceOffset, int32_t(image.size()));
}
