// Hosting a session and joining one by address, with the game's session identity.
#pragma once

#include "game/records.h"

namespace game {

inline constexpr const char* kApplicationGuid = "{24E43049-A98D-441F-A96C-DB8EB8DB5F37}";
inline constexpr int kSessionPort = 17002;
inline constexpr const char* kSessionName = "VOBODAZIVA";
inline constexpr const char* kHostPlayerName = "[server]";
inline constexpr int kHostInitFlags = 0x85, kClientInitFlags = 0x89, kProviderTcpIp = 8;
// The host, its own player included, takes at most 16 players; a 17th is refused at connect.
inline constexpr int kMaxSessionPlayers = 16;
// How long a client waits for the host's handshake before it gives up. A connect that reaches no
// host within that time is started again; a host's refusal ends the join at once.
inline constexpr int kJoinTimeoutMs = 15000;

int HostSession(int port, const Text& ownName, const Text& sessionName);
int ClientSession(const Text& hostAddress, int port, const Text& playerName);
// Starts a host session or ends the program with "Can not start host".
void StartHost();
// The menu's host choice: StartHost, then the host's own player takes slot 0 and the name, centred.
void HostGame();

enum class JoinResult { Joined, SinglePlayer, Failed };
// Asks for the host address and joins. An address of at most one character chooses single player;
// two or three characters mean this machine. A connect that fails or is not answered in time is
// reported and leaves the player in the menu.
JoinResult JoinGame();
// The join for a given address, without asking (tests and the wait loop share it). The game always
// joins on kSessionPort; another port serves only tests that put a relay in front of the host.
JoinResult JoinAddress(const Text& address, int port = kSessionPort);
// True for a connect result that says the host was not reached (no answer in time, the link lost),
// false for success and for a refusal by the host (full session, another application or version).
bool ConnectNotReached(int32_t error);

// Makes the world talk to the play of the session's role: alone, as a client or as the host
// (GameState.singlePlayer and IsHost say which).
void UsePlayOfRole();

// Fresh network state for a new session: roster, teams, scores, following, world-update time.
void ResetNetworkState();

}  // namespace game
