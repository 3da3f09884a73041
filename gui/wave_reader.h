// Reading RIFF/WAVE sound data held in memory.
//
// The bytes come from a program's resource block or from any file a script
// names, so nothing about them is trusted: every size is checked against
// what is there, and anything not understood is refused rather than guessed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx::gui {

// The sample layouts the player can hand to the sound device.
enum class SampleType { UInt8, Int16, Int32, Float };

struct WaveSound {
  int channels = 0;
  int sampleRate = 0;
  SampleType type = SampleType::Int16;
  std::string samples;  // interleaved frames in type's layout, whole frames only

  int bytesPerFrame() const;
  int64_t frames() const;
  int64_t durationMs() const;
};

// The sound of a RIFF/WAVE file: PCM of 8, 16, 24 or 32 bits (24 bits come
// back widened to 32) or IEEE float of 32 or 64 bits (64 come back as 32),
// also in the extensible format.  A data chunk that claims more than the file
// holds is cut to what is there.  nullopt for anything else.
std::optional<WaveSound> readWave(std::string_view bytes);

}  // namespace kx::gui
