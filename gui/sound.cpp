// Sound: wave files and wave resources of the program.
#include "gui/exports.h"

namespace kx::gui {

void registerSoundExports() {}

}  // namespace kx::gui
