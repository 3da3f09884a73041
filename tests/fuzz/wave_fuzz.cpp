// Fuzz target of the wave reader: any bytes are read or refused; what is
// read holds whole frames of a known layout and nothing is read outside the
// input.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gui/wave_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<kx::gui::WaveSound> sound = kx::gui::readWave(bytes);
  if (!sound) return 0;
  int frame = sound->bytesPerFrame();
  if (sound->channels < 1 || sound->sampleRate < 1 || frame < 1) std::abort();
  if (sound->samples.size() % size_t(frame) != 0) std::abort();
  // Widening 24 to 32 bits is the only way to grow.
  if (sound->samples.size() > size / 3 * 4) std::abort();
  if (sound->durationMs() < 0) std::abort();
  return 0;
}
