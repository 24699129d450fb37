// The service loop: the service thread (or a caller in DoWork) waits on the socket and on posted work, then
// runs a round: posted tasks, held frames, ENet's events, timers, the send queues and the flush. Also the
// handler call itself, which releases ENet to sending threads while it runs, and the teardown at Close.
#include "platform/dplay/service_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/dplay/core.h"
#include "platform/dplay/frames.h"
#include "platform/dplay/watch.h"

namespace dp {

namespace {

std::once_flag gEnetOnce;
bool gEnetOk = false;

// The session whose service work this thread does now (its service thread, or a caller in DoWork), and
// whether the thread holds that session's enetMu_ at the moment.
thread_local SessionCore* tlCore = nullptr;
thread_local bool tlEnetHeld = false;

constexpr std::uint64_t kSpinUs = 200;       // how long the service thread watches for traffic after traffic
constexpr std::uint64_t kTalkingUs = 50000;  // ... while a send this recent makes an answer likely
constexpr std::uint64_t kCallerWorkUs = 50000;  // a caller that did a round this recently polls for itself
constexpr std::uint64_t kCallerSpinUs = 500;    // ... and one this recent polls without pause
constexpr std::uint64_t kCoalesceUs = 20000;  // how long unguaranteed datagrams may wait for a polling caller
constexpr std::uint64_t kRhythmMarginUs = 1000;  // ... past the time its next round is due
constexpr std::uint64_t kFlushHoldUs = 50;       // how long sends a caller left unflushed may gather more
constexpr int kIdleWaitMs = 10;                  // the service thread's longest sleep ...
constexpr int kIdleWaitPolledMs = 40;            // ... and while a caller polls
constexpr int kRoundEvents = 4096;               // ENet events a round of this thread hands on at most ...
constexpr int kCallerRoundEvents = 256;          // ... and a caller's round in DoWork

// Whether the datagram at the head of the socket's queue is one to take at once: ENet marks a datagram
// whose commands the other end waits to have acknowledged with the sent-time flag of its header, and puts
// acknowledgements first in a datagram (without that flag), so the first command tells those apart. A
// datagram too short to tell, or a failed look, counts as urgent.
bool HeadDatagramUrgent(int sock) {
  std::uint8_t head[3];
  const ssize_t n = ::recv(sock, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
  if (n < 3) return true;
  const unsigned flags = (unsigned(head[0]) << 8 | head[1]) & ENET_PROTOCOL_HEADER_FLAG_MASK;
  if (flags != 0) return true;  // sent time (wants an acknowledgement) or compressed
  return (head[2] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE;
}

}  // namespace

int DplayInterceptThunk(ENetHost* host, ENetEvent*) {
  if (tlCore == nullptr) return 0;
  const int raw = tlCore->OnRawDatagram(host->receivedAddress, host->receivedData, host->receivedDataLength);
  if (raw != 0) return raw;
  return tlCore->HoldAbruptDisconnect(host) ? 1 : 0;
}

bool ServiceLoop::OnServiceThread() const { return tlCore == &core_; }

HRESULT ServiceLoop::Call(DWORD id, void* msg) {
  MessageHandler h;
  void* ctx;
  {
    std::lock_guard lk(core_.mu_);
    h = core_.handler_;
    ctx = core_.userCtx_;
  }
  return CallHandler(h, ctx, id, msg);
}

HRESULT ServiceLoop::CallHandler(MessageHandler h, void* ctx, DWORD id, void* msg) {
  if (h == nullptr) return S_OK;
  // While the handler runs, senders on other threads may use ENet (their sends leave at once).
  const bool release = OnServiceThread() && tlEnetHeld;
  if (release) {
    tlEnetHeld = false;
    enetMu_.unlock();
  }
  const HRESULT r = h(ctx, id, msg);
  if (release) {
    enetMu_.lock();
    tlEnetHeld = true;
  }
  return r;
}

void SessionCore::SendFrame(ENetPeer* peer, wire::Writer& w, std::uint8_t channel, bool reliable) {
  if (peer == nullptr) return;
  ENetPacket* pkt =
      enet_packet_create(w.data().data(), w.data().size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (pkt == nullptr) return;
  if (enet_peer_send(peer, channel, pkt) < 0) enet_packet_destroy(pkt);
}

void SessionCore::BroadcastFrame(wire::Writer& w, DPNID except) {
  std::vector<ENetPeer*> peers;
  {
    std::lock_guard lk(mu_);
    for (auto& [id, p] : players_)
      if (!p.local && p.peer != nullptr && p.created && id != except) peers.push_back(p.peer);
  }
  for (ENetPeer* p : peers) SendFrame(p, w);
}

SessionCore::Player SessionCore::Player::Remote(DPNID id, ENetPeer* peer, std::u16string name,
                                                std::vector<std::uint8_t> data, DWORD infoFlags) {
  Player p;
  p.id = id;
  p.peer = peer;
  p.ip = peer->address.host;
  p.port = peer->address.port;
  p.name = std::move(name);
  p.data = std::move(data);
  p.infoFlags = infoFlags & (DPNINFO_NAME | DPNINFO_DATA);
  return p;
}

// ------------------------------------------------------------------------------------------------ thread
std::uint64_t SessionCore::Now() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint64_t SessionCore::NowUs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void ServiceLoop::Wake() {
  if (OnServiceThread()) {
    // Work posted by the service thread itself: the loop goes round once more without sleeping.
    selfWake_ = true;
    return;
  }
  // One wake-up at a time is enough: the service thread clears the mark before it looks at its work.
  if (wakePending_.exchange(true)) return;
  if (wakeFd_ >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }
}

void ServiceLoop::Post(Task t) {
  {
    std::lock_guard lk(core_.mu_);
    tasks_.push_back(std::move(t));
  }
  Wake();
}

HRESULT ServiceLoop::StartLocked(const ENetAddress* bind, std::size_t peers) {
  if (core_.host_ != nullptr) return S_OK;
  std::call_once(gEnetOnce, [] { gEnetOk = enet_initialize() == 0; });
  if (!gEnetOk) return DPNERR_GENERIC;
  ENetHost* h = enet_host_create(bind, peers, 3, 0, 0);
  if (h == nullptr) return DPNERR_INVALIDDEVICEADDRESS;
  // Nothing the layer sends is larger; bigger packets from the network are refused by ENet itself.
  h->maximumPacketSize = kMaxSendSize + 64;
  h->maximumWaitingData = 4 * (kMaxSendSize + 64);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(h->socket, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    core_.boundPort_ = ntohs(sa.sin_port);
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) {
    enet_host_destroy(h);
    return DPNERR_GENERIC;
  }
  // Raw datagrams (enumeration) go through a hook that finds this object on the service thread.
  h->intercept = DplayInterceptThunk;
  core_.host_ = h;
  wakeFd_ = fd;
  wakePending_ = false;  // a mark left by an earlier session would hold back the first wake-ups
  core_.sending_.ResetPacer();
  if (core_.spcapsSet_) tasks_.push_front([this] { core_.ApplySocketBuffers(); });
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  threadId_ = thread_.get_id();
  return S_OK;
}

void ServiceLoop::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  Wake();
  thread_.join();
}

void ServiceLoop::ForgetThreadLocked() {
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
  threadId_ = std::thread::id();
}

void ServiceLoop::EndThread() {
  if (thread_.joinable()) {
    if (OnServiceThread())
      thread_.detach();
    else
      thread_.join();
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// ------------------------------------------------------------------------------------------------ loop
void ServiceLoop::Run() {
  tlCore = &core_;
  std::unique_lock rlk(roundMu_);
  std::unique_lock elk(enetMu_);
  tlEnetHeld = true;
  serviceUp_ = true;
  WatchJudge judge;  // no watching while this thread has to wait for CPUs
  while (true) {
    pollfd fds[2] = {{core_.host_->socket, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const bool busy = selfWake_.exchange(false);
    // Senders may use ENet from their own threads while this one waits, and a polling caller may do a
    // round itself.
    tlEnetHeld = false;
    elk.unlock();
    rlk.unlock();
    const bool roundDue = WaitForWork(fds, busy, judge);
    rlk.lock();
    elk.lock();
    tlEnetHeld = true;
    if (!roundDue) continue;
    wakePending_.store(false);
    if (fds[1].revents & POLLIN) {
      std::uint64_t v;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &v, sizeof v);
    }
    Round();
    if (stop_.load()) break;
  }
  Teardown();
  serviceUp_ = false;
  tlEnetHeld = false;
  elk.unlock();
  rlk.unlock();
  tlCore = nullptr;
}

// The wait of one turn of the loop, with the locks released: true when a round is due, false when nothing
// came and a polling caller's rounds keep the timers.
bool ServiceLoop::WaitForWork(pollfd* fds, bool busy, WatchJudge& judge) {
  int ready = 0;
  const bool woken = !busy && WaitWhileCallerSpins(fds);
  // While this end takes part in an exchange (it sent lately), an answer is likely soon after traffic:
  // watch for it a little while before sleeping. That saves the wake-up latency of a sleep on every
  // round trip; a process that only receives never watches, nor one whose caller polls for itself.
  // A send from another thread meanwhile extends the watch.
  auto watchEnd = [this] {
    return std::max(lastActiveUs_.load(std::memory_order_relaxed), core_.sending_.LastSendUs()) + kSpinUs;
  };
  const std::uint64_t nowUs = SessionCore::NowUs();
  const bool talking = core_.sending_.LastSendUs() + kTalkingUs > nowUs;  // may be after nowUs
  const bool callerPolls = lastCallerWorkUs_.load(std::memory_order_relaxed) + kCallerWorkUs > nowUs;
  if (talking && !callerPolls) judge.Judge(nowUs);
  if (!woken && !busy && talking && !callerPolls && judge.Allowed() && nowUs < watchEnd()) {
    judge.Watched();
    do {
      ready = ::poll(fds, 2, 0);
    } while (ready == 0 && SessionCore::NowUs() < watchEnd() && !stop_.load(std::memory_order_relaxed));
  }
  // A caller that polls does the timers' work in its own rounds: the idle wait can be longer then. Events a
  // caller's round left in ENet (see ServiceEnet) wait for its next round, but not long: when it has not come
  // by the end of the shorter wait, this thread hands them on.
  const bool backlog = backlog_.load(std::memory_order_relaxed);
  if (ready == 0 && !woken)
    ready = ::poll(fds, 2, busy ? 0 : callerPolls && !backlog ? kIdleWaitPolledMs : kIdleWaitMs);
  // Nothing came and the caller's rounds keep the timers: no round of its own.
  bool skip = ready == 0 && !woken && !busy && callerPolls && !backlog_.load(std::memory_order_relaxed);
  if (callerPolls && !busy) skip = WaitForCallersRound(fds, skip);
  // Woken to flush what a sender left unflushed: its next sends may still join them for a moment.
  if ((fds[1].revents & POLLIN) && !(fds[0].revents & POLLIN) && core_.sending_.TakeHeldFlush()) {
    const timespec hold = {0, long(kFlushHoldUs) * 1000};
    ::ppoll(fds, 1, &hold, nullptr);
  }
  return !skip;
}

// A caller that polls without pause takes in what arrives itself, sooner than this thread could wake
// for it: while it does, this thread stays out of its way (a wake-up per datagram and a race for the
// round) and watches only for posted work, until the caller has not polled for kCallerSpinUs.
// True when posted work came meanwhile (its mark is in fds[1]).
bool ServiceLoop::WaitWhileCallerSpins(pollfd* fds) {
  while (!stop_.load(std::memory_order_relaxed)) {
    const std::uint64_t last = lastCallerWorkUs_.load(std::memory_order_relaxed);
    const std::uint64_t now = SessionCore::NowUs();
    if (now >= last + kCallerSpinUs) return false;
    pollfd wake = {wakeFd_, POLLIN, 0};
    const timespec rest = {0, long(last + kCallerSpinUs - now) * 1000};
    if (::ppoll(&wake, 1, &rest, nullptr) > 0) {
      fds[1].revents = wake.revents;
      return true;
    }
  }
  return false;
}

// While the application services the host every frame, datagrams of unguaranteed data wait in the
// socket for its next round, which takes them all at once: this thread waits until that round is due
// (the caller's last round plus its usual gap, and a margin; at most kCoalesceUs) and, when it came,
// looks afresh at what arrived since. Anything ENet must acknowledge (a join, guaranteed data, a
// ping, the timer sync's packets) and every acknowledgement is taken at once, so the round-trip
// estimates and throttles of both ends stay true. Posted work ends the wait.
// skip: whether no round is due so far; the answer says it afresh.
bool ServiceLoop::WaitForCallersRound(pollfd* fds, bool skip) {
  while ((fds[0].revents & POLLIN) && !(fds[1].revents & POLLIN) && !stop_.load(std::memory_order_relaxed) &&
         !HeadDatagramUrgent(core_.host_->socket)) {
    const std::uint64_t seen = SessionCore::NowUs();
    const std::uint64_t due = std::min(std::max(seen, lastCallerWorkUs_.load(std::memory_order_relaxed) +
                                                          callerGapUs_.load(std::memory_order_relaxed)) +
                                           kRhythmMarginUs,
                                       seen + kCoalesceUs);
    pollfd wake = {wakeFd_, POLLIN, 0};
    const timespec delay = {0, long(due - seen) * 1000};
    ::ppoll(&wake, 1, &delay, nullptr);
    fds[1].revents = wake.revents;
    if (lastCallerWorkUs_.load(std::memory_order_relaxed) <= seen) break;  // it did not come: a round here
    // The caller's round took in what was there; unless posted work or more data came, nothing is left.
    pollfd sock = {core_.host_->socket, POLLIN, 0};
    fds[0].revents = ::poll(&sock, 1, 0) > 0 ? sock.revents : 0;
    skip = !(fds[0].revents & POLLIN) && !(fds[1].revents & POLLIN);
  }
  return skip;
}

void ServiceLoop::Round() {
  // The clock is read once for the frames of the round, not for each of them.
  core_.receiving_.SetHeardTime(SessionCore::Now());
  RunTasks();
  core_.receiving_.ReleaseHeld();
  ServiceEnet();
  Timers();
  core_.sending_.Pump();
  enet_host_flush(core_.host_);
  core_.sending_.ProcessFreed();
  RunTasks();
}

bool SessionCore::DoWork() { return loop_.DoWork(); }

bool ServiceLoop::DoWork() {
  if (OnServiceThread()) return false;  // inside the handler: the round that called it goes on
  std::unique_lock rlk(roundMu_, std::try_to_lock);
  if (!rlk.owns_lock()) return false;  // the service thread is at it
  std::unique_lock elk(enetMu_);
  if (!serviceUp_.load() || stop_.load()) return false;
  {
    std::lock_guard lk(core_.mu_);
    if (core_.host_ == nullptr) return false;
  }
  // The caller's rhythm: the usual gap between its rounds, not counting those in quick succession.
  const std::uint64_t nowUs = SessionCore::NowUs();
  const std::uint64_t gap = nowUs - lastCallerWorkUs_.exchange(nowUs, std::memory_order_relaxed);
  if (gap > kCallerSpinUs && gap < kCallerWorkUs)
    callerGapUs_.store((3 * callerGapUs_.load(std::memory_order_relaxed) + gap) / 4,
                       std::memory_order_relaxed);
  SessionCore* const outerCore = tlCore;
  const bool outerHeld = tlEnetHeld;
  tlCore = &core_;
  tlEnetHeld = true;
  // The service thread read its own mark before it let go of the round; what is set now, this round set.
  selfWake_.store(false);
  callerRound_ = true;
  Round();
  callerRound_ = false;
  // Work the round posted and did not finish (a send complete it already delivered needs nothing more)
  // goes to the service thread; waking it for nothing would cost a round and a race for the locks.
  const bool more = selfWake_.exchange(false) && WorkLeftLocked();
  tlCore = outerCore;
  tlEnetHeld = outerHeld;
  elk.unlock();
  rlk.unlock();
  if (more) Wake();
  return true;
}

bool ServiceLoop::WorkLeftLocked() const {
  if (!deferred_.empty()) return true;
  std::lock_guard lk(core_.mu_);
  if (!tasks_.empty()) return true;
  for (const auto& [id, p] : core_.players_)
    if (!p.out.Empty()) return true;
  return false;
}

void ServiceLoop::RunTasks() {
  for (int round = 0; round < 64; ++round) {
    // Twice a round, and mostly with nothing posted: no queue is made for nothing.
    std::optional<std::deque<Task>> batch;
    {
      std::lock_guard lk(core_.mu_);
      if (!tasks_.empty()) batch.emplace().swap(tasks_);
    }
    if (!deferred_.empty()) {
      std::vector<Task> d;
      d.swap(deferred_);
      for (auto& t : d) t();
    }
    if (!batch) return;
    for (auto& t : *batch) t();
  }
}

void ServiceLoop::ServiceEnet() {
  ENetEvent ev;
  // A caller's round hands on a share of what came, so that the caller is back for the next share (and
  // reading the ones before) soon: while it polls without pause, this thread stays out of its way. What is
  // left waits in ENet for the caller's next round, or for this thread once the caller stops (backlog_).
  const int most = callerRound_ ? kCallerRoundEvents : kRoundEvents;
  int handed = 0;
  bool active = false;
  while (handed < most && enet_host_service(core_.host_, &ev, 0) > 0) {
    ++handed;
    active = true;
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT:
        HandleConnect(ev.peer);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        // What the connection's earlier frames completed (sends it processed, in this very round too)
        // is reported before its player leaves.
        core_.sending_.ProcessFreed();
        RunTasks();
        core_.HandleDisconnect(ev.peer, ev.data);
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        core_.receiving_.HandleReceive(ev.peer, ev.packet->data, ev.packet->dataLength, ev.channelID);
        enet_packet_destroy(ev.packet);
        // A reply sent from inside the handler goes to ENet now: the next service call sends it at once,
        // in one datagram with ENet's acknowledgement of the message it answers.
        if (selfWake_.load(std::memory_order_relaxed)) core_.sending_.Pump();
        break;
      default:
        break;
    }
    if (!deferred_.empty()) RunTasks();
  }
  if (active) lastActiveUs_ = SessionCore::NowUs();
  backlog_.store(handed == most, std::memory_order_relaxed);
  core_.receiving_.ReleaseHeldDisconnects();
}

void ServiceLoop::HandleConnect(ENetPeer* peer) {
  auto it = core_.conns_.find(peer);
  if (it == core_.conns_.end()) {
    core_.joining_.OfferChallenge(peer);  // a new incoming connection
    return;
  }
  // An outgoing connection came up: a link to another peer presents its token.
  if (it->second.kind == SessionCore::ConnKind::MeshOut) core_.mesh_.SendMeshHello(peer);
}

// ------------------------------------------------------------------------------------------------ timers
void ServiceLoop::Timers() {
  const std::uint64_t now = SessionCore::Now();
  core_.joining_.ExpireConnect(now);
  core_.upkeep_.Step(now);
  // Connections that never finished joining or linking.
  auto& conns = core_.conns_;
  for (auto it = conns.begin(); it != conns.end();) {
    if (it->second.player == 0 && it->second.kind != SessionCore::ConnKind::ToHost &&
        now > it->second.deadline) {
      enet_peer_reset(it->first);
      it = conns.erase(it);
    } else {
      ++it;
    }
  }
  {
    std::lock_guard lk(core_.mu_);
    core_.mesh_.ExpireExpectedLocked(now);
    core_.sending_.ExpireSendsLocked(now);
  }
  core_.enumerating_.EnumTimers(now);
}

// ------------------------------------------------------------------------------------------------ close
void ServiceLoop::Teardown() {
  SessionCore& c = core_;
  std::vector<ENetPeer*> peers;
  for (auto& [p, conn] : c.conns_) peers.push_back(p);
  c.conns_.clear();
  for (ENetPeer* p : peers) enet_peer_disconnect_now(p, 1);
  c.sending_.ProcessFreed();
  c.joining_.CancelOnTeardown();
  std::vector<Enumerations::Ended> enums;
  std::vector<MsgDestroyGroup> groups;
  std::vector<DPNID> remote;
  DPNID local = 0;
  {
    std::lock_guard lk(c.mu_);
    enums = c.enumerating_.TakeAllLocked();
    for (auto& [id, p] : c.players_) {
      c.sending_.EndAllLocked(p.out, DPNERR_USERCANCEL);
      p.peer = nullptr;
      if (p.local)
        local = id;
      else
        remote.push_back(id);
    }
    groups = c.groups_.EndGroupsLocked(c.role_ != Role::Client && !c.terminated_);
  }
  RunTasks();
  for (auto& [h, ctx] : enums) c.enumerating_.CompleteEnum(h, ctx, DPNERR_USERCANCEL);
  for (auto& m : groups) Call(DPN_MSGID_DESTROY_GROUP, &m);
  for (DPNID id : remote) c.RemovePlayer(id, DPNDESTROYPLAYERREASON_NORMAL, DPNERR_USERCANCEL);
  if (local != 0) c.RemovePlayer(local, DPNDESTROYPLAYERREASON_NORMAL, DPNERR_USERCANCEL);
  enet_host_destroy(c.host_);
  {
    std::lock_guard lk(c.mu_);
    c.host_ = nullptr;
  }
  c.sending_.ProcessFreed();
  RunTasks();
  std::lock_guard lk(c.mu_);
  // Anything still open completes now; no handler call follows.
  c.sending_.AbandonAllLocked();
  tasks_.clear();
  c.cv_.notify_all();
}

}  // namespace dp
