// Sound: wave files and wave resources of the program.
//
// One sound plays at a time.  A sound played synchronously returns when it
// has ended (events keep being processed meanwhile); one played
// asynchronously returns at once and plays on until it ends, the next sound
// starts or stopSound is called.  Nothing here needs a display.
#pragma once

#include <string_view>

namespace kx::gui {

// Plays the wave resource of the running program called name (from memory,
// synchronously), else the wave file name.  False when there is neither,
// when it is no wave the player understands, or when no sound device takes
// it; never blocks in those cases.  An empty name stops the sound.
bool playSound(std::string_view name, bool async);

// Plays the RIFF/WAVE bytes (see gui/wave_reader.h).
bool playWave(std::string_view bytes, bool async);

// Stops the sound that is playing, if any; true.
bool stopSound();

// Whether there is an audio output to play on.
bool soundDeviceAvailable();

// Whether an asynchronous sound is still playing.
bool soundPlaying();

}  // namespace kx::gui
