// GameMain and the start-up sequence.
#include "game/startup.h"

#include <cctype>
#include <cstdlib>

#include "game/catalogue.h"
#include "game/globals.h"
#include "game/menu.h"
#include "game/net/binding.h"
#include "game/script.h"
#include "game/session.h"
#include "game/settings.h"
#include "game/sound.h"
#include "game/text.h"
#include "game/title.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/system/system.h"

namespace game {

namespace {
StartupOptions g_options;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
}  // namespace

StartupOptions StartupOptions::FromEnvironment() {
  StartupOptions o;
  o.keys = Env("VOBO_KEYS");
  const std::string exitAfter = Env("VOBO_EXIT_AFTER");
  o.exitAfterTitle = exitAfter == "title";
  o.exitAfterFirstTitleFrame = exitAfter == "title-frame";
  o.noPacing = Env("VOBO_NO_PACING") == "1";
  o.screenshot = Env("VOBO_SCREENSHOT");
  return o;
}

const StartupOptions& CurrentStartupOptions() { return g_options; }

bool SaveScreenshot(const std::string& path) {
  display::Picture frame;
  frame.width = display::ScreenWidth();
  frame.height = display::ScreenHeight();
  frame.rgba = display::ReadPixels();
  const std::vector<std::uint8_t> png = display::EncodePng(frame);
  if (png.empty()) return false;
  return platform::stream::AtomicWriteFile(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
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

void EndProgram() {
  SaveIpFile();
  if (SoundOn && MusicLoaded()) FreeMusic();
  std::exit(0);
}

void CreateWorldTables() {
  RoomPickups.clear();
  Pickups.fill(PickupType());
  PickupLastIndex = -1;
  RoomEnemies.clear();
  Enemies.fill(EnemyType());
  EnemyLastIndex = -1;
}

void CreatePlayTables() {
  for (auto& column : TileMap)
    for (auto& t : column) t = 0;
  for (auto& column : TileAttributes)
    for (auto& a : column) a = 0;
  PixelMask = platform::stream::Bank(kPixelMaskSize);
  PixelMaskCopy = platform::stream::Bank(kPixelMaskSize);
  RopeTableBank = platform::stream::Bank(256);
  if (platform::stream::BankPtr rope = platform::stream::LoadBank("incbin::pictures/rope.bin")) {
    RopeTableBank = std::move(*rope);
    RopeTableBank.Resize(256);
  }
  GameState = GameStateType();
  for (auto& line : ChatLines) line = ChatMessagesType();
  BuildFixedTables();
  CreatePlayers();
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

  g_options = StartupOptions::FromEnvironment();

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
  if (g_options.noPacing) display::SetPacing(false);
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
  if (!g_options.keys.empty()) StartKeyScript(g_options.keys);
  AskFullScreen();
  // 12. The room tables, the game state, the chat lines and the players.
  CreatePlayTables();
  // 13. The sound effects (a sample that cannot be loaded ends the program).
  LoadSounds();
  // 14. The tune list.
  BuildTuneList(TuneFolder());
  // 15. The title screen.
  TitleScreen();
  if (g_options.exitAfterTitle) std::exit(0);
  // 16. The random numbers.
  SeedRandom();
  // 17. Menu and session until the player leaves.
  OuterCycle();
}

}  // namespace game
