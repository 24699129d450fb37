/*
 * Writes the settings and frees loaded music before std::exit, which does not return.
 */
#include "game/quit.h"

#include <cstdlib>

#include "game/settings.h"
#include "game/sound.h"

namespace game {

void EndProgram() {
  SaveIpFile();
  if (SoundOn && MusicLoaded()) FreeMusic();
  std::exit(0);
}

}  // namespace game
