// GameMain and the start-up sequence.
#include "game/startup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "game/catalogue.h"
#include "game/lineinput.h"
#include "game/menu.h"
#include "game/net/binding.h"
#include "game/net/lobby.h"
#include "game/players.h"
#include "game/screen.h"
#include "game/script.h"
#include "game/session.h"
#include "game/settings.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "game/tables.h"
#include "game/title.h"
#include "game/util.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/system/system.h"

namespace game {

void ReadCommandLine(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string upper = args[i];
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper == "/NOSOUND" || upper == "NOSOUND") {
      SoundOn = 0;
      break;
    }
  }
  // Every start has sound and music off until the player turns them on in the menu.
  SoundOn = 0;
}

void AskFullScreen() {
  input::FlushKeys();
  LineInputBuffer.clear();
  const Text answer = InputLineModal("Fullscreen ?: ", 140, 0, 1);
  if (!answer.empty() && std::toupper(static_cast<unsigned char>(answer[0])) == 'Y') {
    display::SetFullscreen(true);
    display::ShowPointer(false);
  }
  input::FlushKeys();
}

void OuterCycle() {
  for (;;) {
    MainMenu();
    if (QuitRequested) {
      // The end of the program: the tune is released first.
      if (SoundOn && MusicLoaded()) FreeMusic();
      std::exit(0);
    }
    RunSession();
  }
}

void SeedRandom() {
  for (int i = 0; i < 3; ++i) {
    const int32_t now = platform::sys::MilliSecs();
    platform::sys::SeedRnd(static_cast<uint32_t>(platform::sys::Rand(0, now)));
  }
}

void StartUpHeadless() {
  RegisterEmbeddedFiles();
  display::OpenOptions options;
  options.headless = true;
  display::SetWindowTitle(kWindowTitle);
  display::Open(options);
  display::SetPacing(false);
  display::SetAutoMidHandle(false);
  Util = UtilType();
  SpriteList.clear();
  FillModeMenuText();
  LoadPictures();
  CreateWorldTables();
}

int GameMain(int argc, char** argv) {
  static bool entered = false;
  if (entered) return 0;
  entered = true;

  SetStartupOptions(StartupOptions::FromEnvironment());
  const StartupOptions& options = CurrentStartupOptions();

  // 1. The embedded files.
  RegisterEmbeddedFiles();
  // 2. The platform layers: the sound output starts (silent until the player turns sound on).
  platform::audio::StartAudio();
  // 3. The command line.
  platform::sys::SetCommandLine(argc, argv);
  ReadCommandLine(platform::sys::CommandLine());
  // 4. The window.
  display::SetWindowTitle(kWindowTitle);
  display::Open({});
  if (options.noPacing) display::SetPacing(false);
  display::SetAutoMidHandle(false);
  platform::audio::StartMusicDevice();
  // 5. The utility holder, the drawing list and the game-mode menu.
  Util = UtilType();
  SpriteList.clear();
  FillModeMenuText();
  // 6. The pictures.
  LoadPictures();
  display::Clear();
  Flip();
  // 7. The world tables.
  CreateWorldTables();
  // 8. The library.
  BindLibrary();
  // 9. The settings.
  ReadSettings();
  // 10. The roster and the rope.
  CreateRoster();
  // 11. Window or full screen. A key script starts with this first question.
  if (!options.keys.empty()) StartKeyScript(options.keys);
  AskFullScreen();
  // 12. The room tables, the game state, the chat lines and the players.
  CreatePlayTables();
  // 13. The sound effects (a sample that cannot be loaded ends the program).
  LoadSounds();
  // 14. The tune list.
  BuildTuneList(TuneFolder());
  // 15. The title screen.
  TitleScreen();
  if (options.exitAfterTitle) std::exit(0);
  // 16. The random numbers.
  SeedRandom();
  // 17. Menu and session until the player leaves.
  OuterCycle();
}

}  // namespace game
