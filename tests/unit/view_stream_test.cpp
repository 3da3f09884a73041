// ViewStream: reading and seeking over bytes in place.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "vm/view_stream.h"

using namespace kx;

// Whatever a loader does to the stream, it sees what a std::istringstream of
// the same bytes would show it.
TEST(ViewStream, BehavesLikeAStringStreamOverTheSameBytes) {
  const std::string bytes("head\0body-tail", 14);
  ViewStream view(bytes);
  std::istringstream copy(bytes);
  auto same = [&](const char* step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(view.tellg(), copy.tellg());
    EXPECT_EQ(view.rdbuf()->sgetc(), copy.rdbuf()->sgetc());
  };
  char a[6] = {}, b[6] = {};
  view.read(a, 5);
  copy.read(b, 5);
  EXPECT_EQ(std::string(a, 5), std::string(b, 5));
  same("after a read");
  view.seekg(-4, std::ios::end);
  copy.seekg(-4, std::ios::end);
  same("from the end");
  view.seekg(2, std::ios::cur);
  copy.seekg(2, std::ios::cur);
  same("from the current position");
  view.seekg(0);
  copy.seekg(0);
  same("back to the start");
  // Out of range: both refuse and set failbit.
  view.seekg(99);
  copy.seekg(99);
  EXPECT_EQ(view.fail(), copy.fail());
  view.clear();
  copy.clear();
  same("after a refused seek");
  // Reading past the end is short, like any stream.
  view.seekg(10);
  copy.seekg(10);
  char rest[8];
  view.read(rest, 8);
  copy.read(rest, 8);
  EXPECT_EQ(view.gcount(), copy.gcount());
  EXPECT_TRUE(view.eof());
}

TEST(ViewStream, TakeHandsOutBytesInPlaceAndMovesPastThem) {
  const std::string bytes = "0123456789";
  ViewStream view(bytes);
  auto* buf = dynamic_cast<ViewStreamBuf*>(view.rdbuf());
  ASSERT_NE(buf, nullptr);
  view.seekg(2);
  std::string_view part = buf->take(3);
  EXPECT_EQ(part, "234");
  EXPECT_EQ(part.data(), bytes.data() + 2);  // not a copy
  EXPECT_EQ(view.tellg(), 5);
  // More than is left: what is there, and the stream is at its end.
  EXPECT_EQ(buf->take(99), "56789");
  EXPECT_EQ(buf->take(1), "");
  EXPECT_EQ(view.rdbuf()->sgetc(), std::char_traits<char>::eof());
  view.seekg(0);
  EXPECT_EQ(buf->take(0), "");
  EXPECT_EQ(view.get(), '0');
}
