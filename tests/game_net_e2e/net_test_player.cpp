// One player of a network game, run headless from a script: the real game code hosts or joins a
// session on this machine and plays it frame by frame, driven only by injected keys, and prints what
// the player's game state shows as lines on standard output.
//
//   net_test_player --host [--name N] [--skin S] [--script FILE | STEP...]
//   net_test_player --join ADDRESS [--port P] [--name N] [--skin S] [--script FILE | STEP...]
//
// --port makes the client connect to port P instead of the game's own (a test's relay in front of
// the host listens there); the host always takes the game's port.
// Without steps on the command line or a script file the steps are read from standard input as they
// arrive, one a line. Steps:
//   wait <ms> <regex>    until a line printed since the step began, or a current state line, matches
//   press <key>          one key press (key names as the keyboard layer knows them: F1, Esc, Y ...)
//   hold <key>           the key goes down and stays down
//   release <key>        the key goes up
//   type <text>          a chat line: Y opens the chat input, then the text and Enter
//   frames <n>           n frames pass
//   sleep <ms>           frames pass for that long
//   dump                 every current state line is printed again
//   exit                 the program ends (status 0)
//   flood, worldgaps     see flood_driver.h
// Each finished step prints "DONE <n> <step>". A wait that runs out prints "TIMEOUT <n> <step>" and
// ends the program with status 3; a join that fails ends it with status 2. The end of the script (or
// of standard input) ends it with status 0.
//
// State lines (printed when they change):
//   SELF slot=.. room=.. x=.. y=.. score=.. mode=.. started=.. following=.. pending=..
//   ROOM <room>
//   ROSTER slot=.. netId=.. name=[........] room=.. x=.. y=.. score=.. team=..   (host only)
//   PLAYER slot=.. name=[........] room=.. team=..
//   CHAT <newest chat line>
//   MESSAGE [<result text>]
//   MODE <mode> title=[..] text=[..]
//   PAGE <host menu page>
//   SESSION END
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "flood_driver.h"
#include "game/catalogue.h"
#include "game/chatpanel.h"
#include "game/gamestate.h"
#include "game/net/hosting.h"
#include "game/net/binding.h"
#include "game/players.h"
#include "game/records.h"
#include "game/session.h"
#include "game/settings.h"
#include "game/sound.h"
#include "game/sprite.h"
#include "game/startup.h"
#include "game/tables.h"
#include "game/text.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/system/system.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- what the player sees

std::map<std::string, std::string> g_current;  // state key -> its current line
std::vector<std::string> g_history;            // every line printed, in order

void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  g_history.push_back(line);
}

void SetState(const std::string& key, const std::string& line) {
  auto it = g_current.find(key);
  if (it != g_current.end() && it->second == line) return;
  g_current[key] = line;
  Print(line);
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

std::array<game::ChatMessagesType, game::kChatLines> g_lastChat;

void Observe() {
  using namespace game;
  flood::NoteFrame();
  const PlayerType& me = Players[OwnSlot < kMaxPlayers ? OwnSlot : 0];
  SetState(
      "SELF",
      Format("SELF slot=%d room=%d x=%d y=%d score=%d mode=%d started=%d following=%d pending=%d", OwnSlot,
             GameState.room, static_cast<int>(me.sprite->x), static_cast<int>(me.sprite->y), me.score,
             GameState.gameMode, GameState.gameStarted, GameState.following, GameState.roomDataPending));
  SetState("ROOM", Format("ROOM %d", GameState.room));
  if (IsHost) {
    for (int slot = 0; slot < kMaxPlayers; ++slot) {
      const PlayersDetails& r = Roster[slot];
      SetState("ROSTER" + std::to_string(slot),
               Format("ROSTER slot=%d netId=%d name=[%s] room=%d x=%d y=%d score=%d team=%d", slot, r.netId,
                      r.name.c_str(), r.room, r.x, r.y, r.score, r.team));
    }
    SetState("PAGE", Format("PAGE %d", GameState.menuPage));
  }
  for (int slot = 0; slot < kMaxPlayers; ++slot) {
    const PlayerType& p = Players[slot];
    SetState("PLAYER" + std::to_string(slot),
             Format("PLAYER slot=%d name=[%s] room=%d team=%d", slot, p.name.c_str(), p.room, p.team));
  }
  bool chatChanged = false;
  for (int i = 0; i < kChatLines; ++i) {
    if (ChatLines[i].text != g_lastChat[i].text || ChatLines[i].slot != g_lastChat[i].slot)
      chatChanged = true;
  }
  if (chatChanged) {
    // Several lines may have come in one frame: the panel moved up by the smallest shift that keeps
    // the lines seen before, and every line below them is new. Line 13 is the newest.
    auto same = [](const ChatMessagesType& a, const ChatMessagesType& b) {
      return a.text == b.text && a.slot == b.slot;
    };
    int shift = 1;
    for (; shift < 14; ++shift) {
      bool kept = true;
      for (int i = 0; i + shift < 14 && kept; ++i) kept = same(ChatLines[i], g_lastChat[i + shift]);
      if (kept) break;
    }
    g_lastChat = ChatLines;
    // Every chat line seen stays matchable, so a wait that starts after the line came still sees it.
    for (int i = 14 - shift; i < 14; ++i) {
      const std::string line = "CHAT " + ChatLines[i].text;
      g_current[line] = line;
      Print(line);
    }
  }
  SetState("MESSAGE", "MESSAGE [" + TrimText(GameState.message) + "]");
  SetState("MODE", Format("MODE %d title=[%s] text=[%s]", GameState.gameMode,
                          TrimText(GameState.modeTitle).c_str(), TrimText(GameState.modeText).c_str()));
}

// ---------------------------------------------------------------- the script

struct Step {
  int number = 0;
  std::string text, verb, rest;
  int64_t started = 0;
  int phase = 0;
  int frames = 0;
  std::size_t historyMark = 0;
};

std::deque<std::string> g_pendingSteps;
bool g_fromStdin = false, g_stdinOpen = true;
std::string g_stdinBuffer;

void ReadStdin() {
  if (!g_fromStdin || !g_stdinOpen) return;
  for (;;) {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    char buffer[1024];
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) {
      g_stdinOpen = false;
      return;
    }
    g_stdinBuffer.append(buffer, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = g_stdinBuffer.find('\n')) != std::string::npos) {
      std::string line = g_stdinBuffer.substr(0, nl);
      g_stdinBuffer.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) g_pendingSteps.push_back(line);
    }
  }
}

input::Key KeyOf(const std::string& name) {
  const input::Key key = input::KeyFromName(name);
  if (key == input::Key::Unknown) {
    Print("BAD KEY " + name);
    std::exit(4);
  }
  return key;
}

bool Matches(const Step& step) {
  std::regex pattern;
  try {
    pattern = std::regex(step.rest.substr(
        step.rest.find(' ') == std::string::npos ? step.rest.size() : step.rest.find(' ') + 1));
  } catch (const std::regex_error&) {
    Print("BAD REGEX " + step.text);
    std::exit(4);
  }
  for (std::size_t i = step.historyMark; i < g_history.size(); ++i)
    if (std::regex_search(g_history[i], pattern)) return true;
  for (const auto& [key, line] : g_current)
    if (std::regex_search(line, pattern)) return true;
  return false;
}

// Runs one frame's share of the step; true when the step is finished.
bool Advance(Step& step) {
  ++step.frames;
  const std::string& v = step.verb;
  if (v == "wait") {
    const int64_t limit = std::atoll(step.rest.c_str());
    if (Matches(step)) return true;
    if (NowMs() - step.started > limit) {
      Print("TIMEOUT " + std::to_string(step.number) + " " + step.text);
      std::exit(3);
    }
    return false;
  }
  if (v == "press") {
    input::InjectKeyPress(KeyOf(step.rest));
    return true;
  }
  if (v == "hold") {
    input::InjectKeyDown(KeyOf(step.rest));
    return true;
  }
  if (v == "release") {
    input::InjectKeyUp(KeyOf(step.rest));
    return true;
  }
  if (v == "type") {
    if (step.phase == 0) {
      input::InjectKeyPress(input::Key::Y);
      step.phase = 1;
      return false;
    }
    if (step.phase == 1) {
      if (!game::GameState.chatOpen) {
        if (step.frames > 120) {
          Print("TIMEOUT " + std::to_string(step.number) + " " + step.text);
          std::exit(3);
        }
        return false;
      }
      input::InjectText(step.rest);
      input::InjectKeyPress(input::Key::Enter);
      step.phase = 2;
      return false;
    }
    return !game::GameState.chatOpen;
  }
  if (v == "frames") return step.frames > std::atoi(step.rest.c_str());
  if (v == "sleep") return NowMs() - step.started >= std::atoll(step.rest.c_str());
  if (v == "dump") {
    for (const auto& [key, line] : g_current) Print(line);
    return true;
  }
  if (v == "exit") {
    Print("DONE " + std::to_string(step.number) + " " + step.text);
    std::exit(0);
  }
  if (flood::Knows(v)) return flood::Step(v, step.rest, step.frames == 1, &Print);
  Print("BAD STEP " + step.text);
  std::exit(4);
}

void StartUp() {
  using namespace game;
  // The game's own start-up, without the title screen, the sound and the questions a player answers.
  StartUpHeadless();
  BindLibrary();
  ReadSettings();
  CreateRoster();
  CreatePlayTables();
  SoundOn = 0;
  SeedRandom();
}

}  // namespace

int main(int argc, char** argv) {
  bool host = false;
  std::string joinAddress, name, scriptFile;
  int skin = -1, port = game::kSessionPort;
  std::vector<std::string> steps;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(4);
      }
      return argv[++i];
    };
    if (a == "--host")
      host = true;
    else if (a == "--join")
      joinAddress = next();
    else if (a == "--name")
      name = next();
    else if (a == "--skin")
      skin = std::atoi(next().c_str());
    else if (a == "--port")
      port = std::atoi(next().c_str());
    else if (a == "--script")
      scriptFile = next();
    else
      steps.push_back(a);
  }
  if (host == !joinAddress.empty()) {
    std::fprintf(stderr, "choose one of --host and --join ADDRESS\n");
    return 4;
  }
  if (!scriptFile.empty()) {
    std::ifstream in(scriptFile);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", scriptFile.c_str());
      return 4;
    }
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] != '#') steps.push_back(line);
    }
  }
  g_fromStdin = steps.empty();
  for (auto& s : steps) g_pendingSteps.push_back(s);

  StartUp();
  using namespace game;
  if (!name.empty()) PlayerName = Justify(TrimText(name.substr(0, 8)), 8, "C");
  if (skin >= 0 && skin <= SkinCount) SelectedSkin = skin;

  if (host) {
    // As the menu's F3 does.
    HostGame();
  } else {
    const JoinResult r = JoinAddress(joinAddress, port);
    if (r != JoinResult::Joined) {
      Print("JOIN FAILED");
      return 2;
    }
  }
  SetState("JOINED", Format("JOINED slot=%d", OwnSlot));
  StartSession();
  bool running = true;
  Step current;
  bool haveStep = false;
  int stepNumber = 0;
  for (;;) {
    if (running) {
      flood::BeforeFrame();
      if (!SessionFrame()) {
        EndSession();
        running = false;
        Observe();
        SetState("SESSION", "SESSION END");
      }
    }
    if (running) Observe();
    ReadStdin();
    if (!haveStep && !g_pendingSteps.empty()) {
      current = Step();
      current.number = ++stepNumber;
      current.text = g_pendingSteps.front();
      g_pendingSteps.pop_front();
      const std::size_t space = current.text.find(' ');
      current.verb = current.text.substr(0, space);
      current.rest = space == std::string::npos ? std::string() : current.text.substr(space + 1);
      current.started = NowMs();
      current.historyMark = g_history.size();
      haveStep = true;
    }
    if (haveStep && Advance(current)) {
      Print("DONE " + std::to_string(current.number) + " " + current.text);
      haveStep = false;
    }
    if (!haveStep && g_pendingSteps.empty() && (!g_fromStdin || !g_stdinOpen)) return 0;
    // Frames are not paced by the display; a short rest keeps several players on one machine light.
    std::this_thread::sleep_for(std::chrono::milliseconds(running ? 4 : 10));
  }
}
