// The session of the library: one session object (Server, Client or Peer) over the
// session layer, its initialisation flags, hosting, connecting and the ordered shutdown.
#pragma once

#include <cstdint>
#include <string>

namespace dp {
class Address;
class Server;
class Client;
class Peer;
}  // namespace dp

namespace zrv {

// Initialisation flags of ZRV_Initialize.
constexpr uint32_t kInitClientServer = 0x1;
constexpr uint32_t kInitPeer = 0x2;
constexpr uint32_t kInitHost = 0x4;
constexpr uint32_t kInitClient = 0x8;
constexpr uint32_t kInitMigrateHost = 0x10;
constexpr uint32_t kInitGuaranteed = 0x20;
constexpr uint32_t kInitSequential = 0x40;
constexpr uint32_t kInitLinkTuning = 0x80;
constexpr uint32_t kInitQueryAddressing = 0x100;
constexpr uint32_t kInitSigned = 0x200;
constexpr uint32_t kInitFullSigned = 0x400;
constexpr uint32_t kInitLan = 0x800;

// Providers of ZRV_Initialize.
constexpr int32_t kProviderIpx = 1;
constexpr int32_t kProviderModem = 2;
constexpr int32_t kProviderSerial = 4;
constexpr int32_t kProviderTcpIp = 8;
constexpr int32_t kProviderBluetooth = 16;

// State of the running session (valid between a successful ZRV_Initialize and ZRV_Shutdown).
bool SessionInitialized();
uint32_t SessionInitFlags();
int32_t SessionProviderType();
bool SessionIsHost();          // InitFlags holds the host flag
bool SessionShuttingDown();    // ZRV_Shutdown runs: worker threads treat it as a cancel
// The player id of the session's host as this side knows it: the server's id on a client, the
// local player's id on a host, 0 while unknown.
int32_t SessionHostPlayerId();
void SetSessionHostPlayerId(int32_t id);
int32_t SessionLocalPlayerId();
void SetSessionLocalPlayerId(int32_t id);
// 16-byte application GUID of the session.
const uint8_t* SessionAppGuid();

// The session objects (null when absent). Calls made through them must not hold library locks
// that the message handler takes, except in the order of the lock table.
dp::Server* SessionServer();
dp::Client* SessionClient();
dp::Peer* SessionPeer();
// Lets the session object do its pending network work on the calling thread (see dp::Server::DoWork),
// so a polling application gets what has arrived without waiting for the service thread.
void DoSessionWork();
dp::Address* SessionDeviceAddress();
dp::Address* SessionHostAddress();

// Steps other modules (file transfer, downloads) add to ZRV_Shutdown.
enum class ShutdownPhase {
  kStopJobs,       // before the wait for worker threads: ask them to end
  kAfterWorkers,   // after worker threads ended: drop records
};
using ShutdownStep = void (*)();
void RegisterShutdownStep(ShutdownPhase phase, ShutdownStep step);

// The internal steps of ZRV_Initialize, kept separate for tests.
bool CheckGuidText(const char* text);           // raises 25
bool CheckSessionFlags(uint32_t flags);         // raises 21 to 24
void TextToGuid(const char* text, uint8_t guid[16]);

// Exports' bodies (extern "C" wrappers live in exports_session.cpp).
int32_t Initialize(const char* guidText, int32_t provider, uint32_t flags);
int32_t Shutdown();
int32_t CreateHost(uint32_t port, const char* sessionName, const char* password,
                   const char* sessionData, uint32_t maxPlayers);
int32_t Connect(const char* playerName, const char* playerData, const char* host, uint32_t port,
                const char* password, int32_t sync);
int32_t CancelConnect();
int32_t TerminateSession();

}  // namespace zrv
