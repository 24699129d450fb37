/*
 * Holds the session's shared state in one process-wide object that session start and shutdown
 * write and other threads read. Reads take no lock, because the values are atomics; only the lists
 * of shutdown steps have a mutex. The object pointers are borrowed, so a reader must not keep one
 * past the moment shutdown publishes nulls.
 */
#include "multiplayer/session_state.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "multiplayer/session_frame.h"
#include "platform/dplay/dplay.h"

namespace zrv {
namespace {

struct State {
  std::atomic<uint32_t> initFlags{0};
  std::atomic<int32_t> providerType{0};
  // Not atomic: Initialize fills it before it sets the Initialized word, and readers should wait
  // for that.
  uint8_t appGuid[16] = {};
  // The objects as the layer's threads and the other modules see them; session.cpp owns them.
  std::atomic<dp::Server*> server{nullptr};
  std::atomic<dp::Client*> client{nullptr};
  std::atomic<dp::Peer*> peer{nullptr};
  std::atomic<dp::Address*> device{nullptr};
  std::atomic<dp::Address*> host{nullptr};
  std::atomic<bool> shuttingDown{false};
  std::atomic<int32_t> hostPlayer{0};
  std::atomic<int32_t> localPlayer{0};
  // Guards both step lists.
  std::mutex stepsMutex;
  std::vector<ShutdownStep> stopJobs, afterWorkers;
};

State& S() {
  static State* s = new State;  // never destroyed: threads may still read it at exit
  return *s;
}

}  // namespace

bool SessionInitialized() { return net::Initialized(); }
uint32_t SessionInitFlags() { return S().initFlags.load(); }
int32_t SessionProviderType() { return S().providerType.load(); }
bool SessionIsHost() { return (S().initFlags.load() & kInitHost) != 0; }
// Unloading the library counts as a shutdown too, even if ZRV_Shutdown was not called.
bool SessionShuttingDown() { return S().shuttingDown.load() || frame().Unloading.load(); }
int32_t SessionHostPlayerId() { return S().hostPlayer.load(); }
void SetSessionHostPlayerId(int32_t id) { S().hostPlayer.store(id); }
int32_t SessionLocalPlayerId() { return S().localPlayer.load(); }
void SetSessionLocalPlayerId(int32_t id) { S().localPlayer.store(id); }
const uint8_t* SessionAppGuid() { return S().appGuid; }
dp::Server* SessionServer() { return S().server.load(); }
dp::Client* SessionClient() { return S().client.load(); }
dp::Peer* SessionPeer() { return S().peer.load(); }

void DoSessionWork() {
  if (SessionShuttingDown()) return;
  if (dp::Server* sv = SessionServer())
    sv->DoWork();
  else if (dp::Peer* p = SessionPeer())
    p->DoWork();
  else if (dp::Client* c = SessionClient())
    c->DoWork();
}
dp::Address* SessionDeviceAddress() { return S().device.load(); }
dp::Address* SessionHostAddress() { return S().host.load(); }

void RegisterShutdownStep(ShutdownPhase phase, ShutdownStep step) {
  std::lock_guard lock(S().stepsMutex);
  (phase == ShutdownPhase::kStopJobs ? S().stopJobs : S().afterWorkers).push_back(step);
}

void SetSessionInitFlags(uint32_t flags) { S().initFlags.store(flags); }
void SetSessionProviderType(int32_t provider) { S().providerType.store(provider); }
void SetSessionAppGuid(const uint8_t guid[16]) { std::memcpy(S().appGuid, guid, sizeof S().appGuid); }
void SetSessionShuttingDown(bool on) { S().shuttingDown.store(on); }

// Three separate stores, so a reader may briefly see a mix of old and new pointers.
void SetSessionObjects(dp::Server* server, dp::Client* client, dp::Peer* peer) {
  S().server.store(server);
  S().client.store(client);
  S().peer.store(peer);
}

void SetSessionAddresses(dp::Address* device, dp::Address* host) {
  S().device.store(device);
  S().host.store(host);
}

void RunShutdownSteps(ShutdownPhase phase) {
  std::vector<ShutdownStep> steps;
  {
    std::lock_guard lock(S().stepsMutex);
    // The list is copied so that the steps run without the mutex: a step that registers another
    // one would otherwise lock it twice. The steps stay registered and run again at the next
    // shutdown.
    steps = phase == ShutdownPhase::kStopJobs ? S().stopJobs : S().afterWorkers;
  }
  for (ShutdownStep step : steps)
    if (step) step();
}

}  // namespace zrv
