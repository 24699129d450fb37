// What every module of the library reads of the running session: its initialisation flags, the
// provider, the application GUID, the session objects, the player ids of the host and of this
// side, and whether a shutdown runs. Session start and shutdown (session.cpp) write it; this
// module calls no other module of the library, so any of them may read it.
#pragma once

#include <cstdint>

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
bool SessionIsHost();        // InitFlags holds the host flag
bool SessionShuttingDown();  // ZRV_Shutdown runs: worker threads treat it as a cancel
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
  kStopJobs,      // before the wait for worker threads: ask them to end
  kAfterWorkers,  // after worker threads ended: drop records
};
using ShutdownStep = void (*)();
void RegisterShutdownStep(ShutdownPhase phase, ShutdownStep step);

// --- written only by session start and shutdown (session.cpp) ---
void SetSessionInitFlags(uint32_t flags);
void SetSessionProviderType(int32_t provider);
void SetSessionAppGuid(const uint8_t guid[16]);
void SetSessionShuttingDown(bool on);
// Publishes the objects the session owns (null: none). Whoever takes them away publishes nulls
// first and destroys them afterwards.
void SetSessionObjects(dp::Server* server, dp::Client* client, dp::Peer* peer);
void SetSessionAddresses(dp::Address* device, dp::Address* host);
// Runs the registered steps of one phase in the order they were registered.
void RunShutdownSteps(ShutdownPhase phase);

}  // namespace zrv
