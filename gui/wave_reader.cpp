// Reading RIFF/WAVE sound data held in memory.
#include "gui/wave_reader.h"

#include <bit>
#include <cstring>

namespace kx::gui {
namespace {

// The device takes samples in the host's order, the file holds them little
// endian; copying them as they are is only right on a little-endian host.
static_assert(std::endian::native == std::endian::little, "wave samples are copied unconverted");

constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;
// The tail that every standard sub-format identifier of the extensible
// format shares after its first two bytes (the format code).
constexpr unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t u16(std::string_view b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t u32(std::string_view b, size_t at) {
  return uint32_t(u16(b, at)) | uint32_t(u16(b, at + 2)) << 16;
}

struct Format {
  uint16_t code = 0;
  int channels = 0;
  int sampleRate = 0;
  int bits = 0;
};

std::optional<Format> readFormat(std::string_view chunk) {
  if (chunk.size() < 16) return std::nullopt;
  Format f;
  f.code = u16(chunk, 0);
  f.channels = u16(chunk, 2);
  f.sampleRate = int(u32(chunk, 4) & 0x7FFFFFFF);
  f.bits = u16(chunk, 14);
  if (f.code == kExtensible) {
    if (chunk.size() < 40 || std::memcmp(chunk.data() + 26, kSubFormatTail, sizeof kSubFormatTail) != 0)
      return std::nullopt;
    f.code = u16(chunk, 24);
  }
  if (f.channels < 1 || f.channels > 32 || f.sampleRate < 1 || f.sampleRate > 1'000'000) return std::nullopt;
  bool known = (f.code == kPcm && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32)) ||
               (f.code == kFloat && (f.bits == 32 || f.bits == 64));
  if (!known) return std::nullopt;
  return f;
}

// The samples of data in the layout the device takes.
std::string convert(const Format& f, std::string_view data, SampleType& type) {
  if (f.code == kFloat && f.bits == 64) {
    type = SampleType::Float;
    std::string out(data.size() / 2, '\0');
    for (size_t i = 0, o = 0; i + 8 <= data.size(); i += 8, o += 4) {
      double d;
      std::memcpy(&d, data.data() + i, 8);
      float v = d != d ? 0.0f : d > 1.0 ? 1.0f : d < -1.0 ? -1.0f : float(d);
      std::memcpy(out.data() + o, &v, 4);
    }
    return out;
  }
  if (f.bits == 24) {
    type = SampleType::Int32;
    std::string out(data.size() / 3 * 4, '\0');
    for (size_t i = 0, o = 0; i + 3 <= data.size(); i += 3, o += 4) {
      out[o] = 0;
      out[o + 1] = data[i];
      out[o + 2] = data[i + 1];
      out[o + 3] = data[i + 2];
    }
    return out;
  }
  type = f.code == kFloat ? SampleType::Float
         : f.bits == 8    ? SampleType::UInt8
         : f.bits == 16   ? SampleType::Int16
                          : SampleType::Int32;
  return std::string(data);
}

}  // namespace

int WaveSound::bytesPerFrame() const {
  return channels * (type == SampleType::UInt8 ? 1 : type == SampleType::Int16 ? 2 : 4);
}

int64_t WaveSound::frames() const {
  int size = bytesPerFrame();
  return size > 0 ? int64_t(samples.size()) / size : 0;
}

int64_t WaveSound::durationMs() const { return sampleRate > 0 ? frames() * 1000 / sampleRate : 0; }

std::optional<WaveSound> readWave(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
  // The RIFF size is often wrong in files written by streaming recorders;
  // the chunks are walked up to the end of what is there instead.
  std::optional<Format> format;
  std::optional<std::string_view> data;
  size_t at = 12;
  while (at + 8 <= bytes.size() && !(format && data)) {
    std::string_view id = bytes.substr(at, 4);
    uint64_t size = u32(bytes, at + 4);
    at += 8;
    uint64_t available = bytes.size() - at;
    if (id == "fmt ") {
      if (format || size > available) return std::nullopt;
      format = readFormat(bytes.substr(at, size_t(size)));
      if (!format) return std::nullopt;
    } else if (id == "data" && !data) {
      data = bytes.substr(at, size_t(size < available ? size : available));
    }
    at += size_t(size < available ? size : available) + (size & 1);
  }
  if (!format || !data) return std::nullopt;
  size_t frame = size_t(format->channels) * size_t(format->bits / 8);
  std::string_view whole = data->substr(0, data->size() / frame * frame);
  WaveSound sound;
  sound.channels = format->channels;
  sound.sampleRate = format->sampleRate;
  sound.samples = convert(*format, whole, sound.type);
  return sound;
}

}  // namespace kx::gui
