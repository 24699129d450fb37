#include "game/net/hosting.h"

#include <cstdlib>
#include <string>

#include "game/catalogue.h"
#include "game/gamestate.h"
#include "game/players.h"
#include "game/quit.h"
#include "game/screen.h"
#include "game/hud.h"
#include "game/net/binding.h"
#include "game/net/clientplay.h"
#include "game/net/host.h"
#include "game/net/hostplay.h"
#include "game/net/hosttick.h"
#include "game/net/play.h"
#include "game/net/protocol.h"
#include "game/lineinput.h"
#include "game/settings.h"
#include "game/text.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/system/system.h"

namespace game {

namespace {

void Fatal(const Text& text, bool serious) {
  platform::sys::MessageBox(kWindowTitle, text, serious);
  LibraryEntryPoints.ZRV_Shutdown();
  std::exit(-1);
}

void WaitingFrameStep() {
  display::Clear();
  WaitingFrame += 0.1f;
  if (WaitingFrame > 11) WaitingFrame = 0;
  display::SetColour(255, 255, 255);
  display::DrawImage(WaitingImage, 608, 448, static_cast<int>(WaitingFrame));
  Flip();
}

// Starts the connect again after one that reached no host; the library keeps its session, and only
// when it will not take a second connect is it started afresh.
bool RetryConnect(const Text& address, int port) {
  if (LibraryEntryPoints.ZRV_Connect(PlayerName.c_str(), "", address.c_str(), port, "", 0)) return true;
  LibraryEntryPoints.ZRV_Shutdown();
  return ClientSession(address, port, PlayerName) != 0;
}

}  // namespace

void UsePlayOfRole() {
  if (GameState.singlePlayer)
    UsePlay(SinglePlayerPlay());
  else if (IsHost)
    UsePlay(HostPlay());
  else
    UsePlay(ClientPlay());
}

void ResetNetworkState() {
  ResetRoster();
  ResetHostGame();
  RedTeamScore = BlueTeamScore = 0;
  LastWorldUpdate = 0;
  SessionEndedByHost = 0;
  AwaitingRoomState = 0;
  GameState.following = 0;
  for (auto& p : Players) {
    p.team = 0;
    p.score = 0;
    p.followedSlot = kNoFollowedSlot;
  }
}

int HostSession(int port, const Text& ownName, const Text& sessionName) {
  if (!LibraryEntryPoints.ZRV_Initialize(kApplicationGuid, kProviderTcpIp, kHostInitFlags)) return 0;
  if (!LibraryEntryPoints.ZRV_CreateHost(port, sessionName.c_str(), "", "", kMaxSessionPlayers)) return 0;
  LibraryEntryPoints.ZRV_SetPlayerInfo(ownName.c_str(), "");
  return 1;
}

int ClientSession(const Text& hostAddress, int port, const Text& playerName) {
  if (!LibraryEntryPoints.ZRV_Initialize(kApplicationGuid, kProviderTcpIp, kClientInitFlags)) return 0;
  return LibraryEntryPoints.ZRV_Connect(playerName.c_str(), "", hostAddress.c_str(), port, "", 0) ? 1 : 0;
}

void StartHost() {
  ResetNetworkState();
  if (!HostSession(kSessionPort, kHostPlayerName, kSessionName)) Fatal("Can not start host", false);
  LibraryEntryPoints.ZRV_StartTimer();
  IsHost = 1;
  Roster[0].netId = 0;
}

void HostGame() {
  StartHost();
  PlayerName = Justify(PlayerName, 8, "C");
  Players[0].name = PlayerName;
  Roster[0].name = PlayerName;
  GameState.singlePlayer = 0;
  OwnSlot = 0;
}

bool ConnectNotReached(int32_t error) {
  // The session layer's results for a connect that got no answer: no connection, timed out,
  // connection lost. Every other failure is the host's own answer.
  const uint32_t e = static_cast<uint32_t>(error);
  return e == 0x80158480u || e == 0x80158630u || e == 0x80158160u;
}

JoinResult JoinAddress(const Text& typed, int port) {
  OwnSlot = 0;
  HostIp = typed;
  if (HostIp.size() <= 1) {
    OwnSlot = 0;
    GameState.singlePlayer = 1;
    PlayerName = Justify(PlayerName, 8, "C");
    Players[OwnSlot].name = PlayerName.substr(0, 8);
    GameState.followedSlot = OwnSlot;
    return JoinResult::SinglePlayer;
  }
  Text address = HostIp.size() <= 3 ? Text("127.0.0.1") : HostIp;
  ResetNetworkState();
  auto failed = [&]() {
    platform::sys::MessageBox(kWindowTitle, "COULD NOT CONNECT TO " + address, true);
    LibraryEntryPoints.ZRV_Shutdown();
    return JoinResult::Failed;
  };
  if (!ClientSession(address, port, PlayerName)) return failed();
  SaveIpFile();
  const int32_t started = platform::sys::MilliSecs();
  bool joined = false;
  while (!joined) {
    if (input::CloseRequested()) {
      // The window's close button while the join waits ends the program as it does in the menu,
      // instead of staying pending and ending the joined session at its first frame.
      LibraryEntryPoints.ZRV_Shutdown();
      EndProgram();
    }
    if (input::KeyHit(input::Key::Esc)) {
      LibraryEntryPoints.ZRV_Shutdown();
      return JoinResult::Failed;
    }
    if (platform::sys::MilliSecs() - started > kJoinTimeoutMs) return failed();
    if (Incoming::Waiting()) {
      Incoming in;
      const int32_t id = in.Id();
      if (id == kEventConnectComplete) {
        // A connect the host refused (full, another application) completes with an error that is
        // reported at once. One that reached no host (a lossy or slow link) is started again while
        // the join's time lasts.
        const int32_t error = LibraryEntryPoints.ZRV_FieldGetInteger("Error");
        if (error != 0) {
          Incoming::Clear();
          if (!ConnectNotReached(error) || !RetryConnect(address, port)) return failed();
          WaitingFrameStep();
          continue;
        }
        SendHandshakeRequest();
      } else if (id == kEventApplication && in.Type() == kHandshakeMsg) {
        if (const auto reply = msg::Read<msg::HandshakeReply>(msg::Sender::Host())) {
          if (reply->version != kProtocolVersion) {
            Fatal("You are trying to connect to a version 0." + std::to_string(reply->version) +
                      " server.  You are on version 0." + std::to_string(kProtocolVersion),
                  true);
          }
          if (reply->slot != 0) {
            OwnSlot = static_cast<uint8_t>(reply->slot);
            joined = true;
          }
        }
      } else if (id == kEventTerminateSession) {
        Incoming::Clear();
        return failed();
      }
      Incoming::Clear();
    }
    WaitingFrameStep();
  }
  PlayerName = Justify(PlayerName, 8, "C");
  Players[OwnSlot].name = PlayerName.substr(0, 8);
  GameState.followedSlot = OwnSlot;
  GameState.singlePlayer = 0;
  SendPlayerInfo(PlayerName, OwnSlot, SelectedSkin);
  return JoinResult::Joined;
}

JoinResult JoinGame() {
  OwnSlot = 0;
  input::FlushKeys();
  LineInputBuffer = ReadIpLine(2);
  const Text typed = InputLineModal("Enter IP of Host: ", 140, 180, 30);
  return JoinAddress(TrimText(typed));
}

}  // namespace game
