// The wave reader on good and damaged files, and PlaySound's answers when
// there is nothing it can play: false, and at once.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <string>

#include "gui/application.h"
#include "gui/sound.h"
#include "gui/wave_reader.h"

namespace kx::gui {
namespace {

// Gives the lowest `bytes` bytes of v, least significant first. For example, le(0x1234, 2) yields
// the bytes 0x34 then 0x12.
std::string le(uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(char(v >> (8 * i)));
  return out;
}

// Writes the id, the body's own size, and the body. An odd-sized body is followed by one zero pad
// byte that the size does not count, so "xyz" is written with size 3 and four bytes of body.
std::string chunk(const std::string& id, const std::string& body) {
  std::string out = id + le(uint32_t(body.size()), 4) + body;
  if (body.size() & 1) out.push_back('\0');
  return out;
}

// Builds the 16-byte fmt body. Block align is channels*bits/8 and the byte rate is rate*align, so
// 2 channels of 16 bits at 44100 Hz give align 4 and byte rate 176400.
std::string fmtBody(int code, int channels, int rate, int bits) {
  int align = channels * bits / 8;
  return le(code, 2) + le(channels, 2) + le(rate, 4) + le(rate * align, 4) + le(align, 2) + le(bits, 2);
}

// The extensible format naming sub-format code.
std::string extensibleBody(int code, int channels, int rate, int bits) {
  // The two-byte code and these fourteen bytes together fill the 16-byte sub-format field. The 22
  // that follows counts the extension: 2 bytes of valid bits, 4 of channel mask (3) and this
  // 16-byte field.
  std::string guidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return fmtBody(0xFFFE, channels, rate, bits) + le(22, 2) + le(bits, 2) + le(3, 4) + le(code, 2) + guidTail;
}

// The RIFF size covers the "WAVE" tag (4 bytes) plus all chunks, and not the 8-byte RIFF header
// itself.
std::string riff(const std::string& chunks) { return "RIFF" + le(uint32_t(4 + chunks.size()), 4) + "WAVE" + chunks; }

std::string wave(int code, int channels, int rate, int bits, const std::string& data) {
  return riff(chunk("fmt ", fmtBody(code, channels, rate, bits)) + chunk("data", data));
}

std::string floats(std::initializer_list<float> values) {
  std::string out;
  for (float v : values) out.append(reinterpret_cast<const char*>(&v), 4);
  return out;
}

// The expected samples show the reader's conversions. A 16-bit stereo frame is 4 bytes, so of 9
// data bytes only 8 are kept. Each 24-bit sample gains a zero low byte (01 02 03 becomes 00 01 02
// 03). The double 3.0 is clamped to 1.0f. A data size of 1000 with only 6 bytes present leaves
// those 6 bytes.
TEST(WaveReader, ReadsTheLayoutsTheDeviceTakes) {
  double big = 3.0, half = -0.5;
  std::string doubles(reinterpret_cast<const char*>(&big), 8);
  doubles.append(reinterpret_cast<const char*>(&half), 8);
  struct Case {
    const char* what;
    std::string file;
    int channels, rate;
    SampleType type;
    std::string samples;
  } cases[] = {
      {"8-bit mono", wave(1, 1, 8000, 8, "\x80\x7F\x00"), 1, 8000, SampleType::UInt8, "\x80\x7F\x00"},
      {"16-bit stereo, odd byte dropped", wave(1, 2, 44100, 16, std::string("\1\0\2\0\3\0\4\0\5", 9)), 2, 44100,
       SampleType::Int16, std::string("\1\0\2\0\3\0\4\0", 8)},
      {"24-bit widened", wave(1, 1, 48000, 24, "\x01\x02\x03\xAA\xBB\xCC"), 1, 48000, SampleType::Int32,
       std::string("\0\x01\x02\x03\0\xAA\xBB\xCC", 8)},
      {"32-bit float", wave(3, 1, 22050, 32, floats({0.25f, -1.0f})), 1, 22050, SampleType::Float,
       floats({0.25f, -1.0f})},
      {"64-bit float, clamped", wave(3, 1, 22050, 64, doubles), 1, 22050, SampleType::Float, floats({1.0f, -0.5f})},
      {"extensible PCM", riff(chunk("fmt ", extensibleBody(1, 2, 16000, 16)) + chunk("data", "abcd")), 2, 16000,
       SampleType::Int16, "abcd"},
      {"other chunks (odd-sized, padded) skipped",
       riff(chunk("LIST", "xyz") + chunk("fmt ", fmtBody(1, 1, 8000, 8)) + chunk("fact", "1234") + chunk("data", "ab")),
       1, 8000, SampleType::UInt8, "ab"},
      {"data longer than the file: cut to what is there",
       riff(chunk("fmt ", fmtBody(1, 1, 8000, 16))) + "data" + le(1000, 4) + "abcdef", 1, 8000, SampleType::Int16,
       "abcdef"},
  };
  // SCOPED_TRACE puts the case name on every failure inside the loop, and ASSERT_TRUE stops the
  // test at the first case the reader refuses.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<WaveSound> sound = readWave(c.file);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->channels, c.channels);
    EXPECT_EQ(sound->sampleRate, c.rate);
    EXPECT_EQ(sound->type, c.type);
    EXPECT_EQ(sound->samples, c.samples);
  }
}

TEST(WaveReader, RefusesWhatItDoesNotUnderstand) {
  std::string good = wave(1, 1, 8000, 16, "abcd");
  std::string badGuid = extensibleBody(1, 1, 8000, 16);
  // Offset 30 falls in the fourteen fixed bytes: 16 of fmt, 2 of extension size, 2 of valid bits,
  // 4 of mask and 2 of code end at 26. Flipping one bit there means the sub-format field no longer
  // matches.
  badGuid[30] ^= 1;
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"RIFF alone", "RIFF"},
      {"not WAVE", "RIFF\4\0\0\0AVI "},
      {"header cut inside fmt", good.substr(0, 12 + 8 + 10)},
      {"header cut before data", good.substr(0, 12 + 8 + 16)},
      {"no fmt", riff(chunk("data", "abcd"))},
      {"fmt too short", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16).substr(0, 14)) + chunk("data", "ab"))},
      {"compressed", wave(2, 1, 8000, 4, "abcd")},
      {"12-bit PCM", wave(1, 1, 8000, 12, "abcd")},
      {"16-bit float", wave(3, 1, 8000, 16, "abcd")},
      {"no channels", wave(1, 0, 8000, 16, "abcd")},
      {"no sample rate", wave(1, 1, 0, 16, "abcd")},
      {"extensible of an unknown kind", riff(chunk("fmt ", badGuid) + chunk("data", "abcd"))},
      {"two fmt chunks", riff(chunk("fmt ", fmtBody(1, 1, 8000, 8)) + chunk("fmt ", fmtBody(1, 1, 8000, 8)) +
                              chunk("data", "ab"))},
  };
  // The refused cases include a header cut after 12+8+10 bytes (inside fmt) and one cut after
  // 12+8+16 bytes (a complete fmt but no data chunk).
  for (const Case& c : cases) EXPECT_FALSE(readWave(c.file)) << c.what;
  // A size near the top of the range must not wrap around.
  EXPECT_FALSE(readWave(riff("fmt " + le(0xFFFFFFFF, 4) + fmtBody(1, 1, 8000, 8))));
  // A data chunk that claims 0xFFFFFFFF bytes but holds none is still accepted, cut to zero frames
  // like the short-data case above.
  std::optional<WaveSound> huge = readWave(riff(chunk("fmt ", fmtBody(1, 1, 8000, 8)) + "data" + le(0xFFFFFFFF, 4)));
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->frames(), 0);
}

// The temporary directory is removed when the test ends. TearDown stops any sound so that
// asynchronous playback cannot carry over into the next test.
struct Sound : ::testing::Test {
  QTemporaryDir tmp;
  std::string write(const std::string& name, const std::string& bytes) {
    QString path = tmp.path() + "/" + QString::fromStdString(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), qint64(bytes.size()));
    return path.toStdString();
  }
  void TearDown() override { stopSound(); }
};

TEST_F(Sound, WhatCannotBePlayedFailsAtOnce) {
  // The four names cover a missing file, a file that is not a wave, a wave cut off after 30 bytes,
  // and a directory.
  std::string files[] = {
      tmp.path().toStdString() + "/missing.wav",
      write("text.wav", "this is no sound\n"),
      write("cut.wav", wave(1, 1, 8000, 16, std::string(16000, '\0')).substr(0, 30)),
      tmp.path().toStdString(),  // a directory
  };
  // Each name is tried both synchronously and asynchronously. Every attempt must return false in
  // under a second and leave nothing playing.
  for (const std::string& name : files)
    for (bool async : {false, true}) {
      QElapsedTimer clock;
      clock.start();
      EXPECT_FALSE(playSound(name, async)) << name;
      EXPECT_LT(clock.elapsed(), 1000) << name;
      EXPECT_FALSE(soundPlaying());
    }
}

TEST_F(Sound, AnEmptyNameStopsTheSoundAndSucceeds) {
  EXPECT_TRUE(playSound("", false));
  EXPECT_FALSE(soundPlaying());
}

TEST_F(Sound, AWaveEndsOrFailsInTimeAndAsynchronousPlayReturnsAtOnce) {
  // Half a second of silence: played to its end, or refused at once when
  // there is no sound device (as on a build machine).
  std::string file = write("quiet.wav", wave(1, 1, 8000, 16, std::string(8000, '\0')));
  // 8000 zero bytes of 16-bit mono at 8000 Hz are 4000 frames, or 0.5 s. With a device, a
  // synchronous play must therefore take at least 400 ms, which leaves slack for the clock.
  bool device = soundDeviceAvailable();
  QElapsedTimer clock;
  clock.start();
  bool played = playSound(file, false);
  if (device) {
    EXPECT_GE(clock.elapsed(), 400);
  } else {
    EXPECT_FALSE(played);
  }
  EXPECT_LT(clock.elapsed(), 4000);

  clock.restart();
  bool started = playSound(file, true);
  EXPECT_LT(clock.elapsed(), 1000);
  // An asynchronous start counts as success only where the synchronous play of the same file did.
  EXPECT_EQ(started, device && played);
  // An empty name stops the asynchronous sound just started.
  EXPECT_TRUE(playSound("", false));
  EXPECT_FALSE(soundPlaying());
}

}  // namespace
}  // namespace kx::gui
