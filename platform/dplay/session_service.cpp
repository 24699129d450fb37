// The service thread: ENet events, the layer's frames, send queues, timers, and teardown.
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/dplay/core.h"
#include "platform/dplay/frames.h"
#include "platform/dplay/watch.h"

namespace dp {

namespace {

// The session whose service work this thread does now (its service thread, or a caller in DoWork), and
// whether the thread holds that session's enetMu_ at the moment.
thread_local SessionCore* tlCore = nullptr;
thread_local bool tlEnetHeld = false;

constexpr int kMaxInflight = 32;         // ENet packets of one player not yet freed by ENet
constexpr std::uint64_t kSpinUs = 200;       // how long the service thread watches for traffic after traffic
constexpr std::uint64_t kTalkingUs = 50000;  // ... while a send this recent makes an answer likely
constexpr std::uint64_t kCallerWorkUs = 50000;  // a caller that did a round this recently polls for itself
constexpr std::uint64_t kCallerSpinUs = 500;    // ... and one this recent polls without pause
constexpr std::uint64_t kCoalesceUs = 20000; // how long unguaranteed datagrams may wait for a polling caller
constexpr std::uint64_t kRhythmMarginUs = 1000;  // ... past the time its next round is due
constexpr std::uint64_t kFlushHoldUs = 50;  // how long sends a caller left unflushed may gather more
constexpr int kIdleWaitMs = 10;               // the service thread's longest sleep ...
constexpr int kIdleWaitPolledMs = 40;         // ... and while a caller polls
// Time in milliseconds an incoming connection has to become a player before Timers resets it.
constexpr std::uint64_t kJoinWaitMs = 10000;
// Time in milliseconds for a link between two peers, used by the side that dials and by the side
// that expects the call.
constexpr std::uint64_t kMeshLinkMs = 5000;
// Host queries answered per source address within one window of 1000 ms.
constexpr int kEnumPerSecond = 8;
// Bound on the source addresses remembered at once; see OnRawDatagram for what happens when it is
// reached.
constexpr std::size_t kRateTableMax = 1024;

void FreeThunk(ENetPacket* packet);

// Whether the datagram at the head of the socket's queue is one to take at once: ENet marks a datagram
// whose commands the other end waits to have acknowledged with the sent-time flag of its header, and puts
// acknowledgements first in a datagram (without that flag), so the first command tells those apart. A
// datagram too short to tell, or a failed look, counts as urgent.
bool HeadDatagramUrgent(int sock) {
    std::uint8_t head[3];
    // Only a peek: ENet still has to read the datagram itself. MSG_DONTWAIT keeps the look from
    // blocking when another thread has emptied the socket meanwhile.
    const ssize_t n = ::recv(sock, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    if (n < 3) return true;
    // The first two bytes hold peer id and flags in network order. Without flags no sent time
    // follows, so the third byte is the first command. Bytes 80 05 have the sent-time flag and are
    // urgent; 00 05 01 starts with an acknowledgement and is urgent too; 00 05 07 is an unreliable
    // send and may wait.
    const unsigned flags = (unsigned(head[0]) << 8 | head[1]) & ENET_PROTOCOL_HEADER_FLAG_MASK;
    if (flags != 0) return true;  // sent time (wants an acknowledgement) or compressed
    return (head[2] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE;
}

// A peer with a delayed disconnect still sends what is queued for it, so it counts as live.
bool PeerLive(const ENetPeer* p) {
    return p->state == ENET_PEER_STATE_CONNECTED || p->state == ENET_PEER_STATE_DISCONNECT_LATER;
}

// An address that cannot be printed becomes the all-zero one, so the result has a host name and a
// port in either case. Callers pass ip 0 when only the local port is known.
void AppendAddress(Address* a, std::uint32_t ip, std::uint16_t port) {
    char text[32];
    ENetAddress ea{};
    ea.host = ip;
    if (enet_address_get_host_ip(&ea, text, sizeof text) != 0) std::strcpy(text, "0.0.0.0");
    a->SetSP(&CLSID_DP8SP_TCPIP);
    a->AddString(DPNA_KEY_HOSTNAME, text);
    a->AddDword(DPNA_KEY_PORT, port);
}

}  // namespace

// ENet's intercept hook, called for a received datagram before ENet parses it: 1 swallows the
// datagram, 0 leaves it to ENet. The hook gets no user pointer, so tlCore tells which session is
// being serviced; on a thread that is in no round everything passes. The layer's own datagrams are
// tried first, so HoldAbruptDisconnect sees only the rest.
int DplayInterceptThunk(ENetHost* host, ENetEvent*) {
    if (tlCore == nullptr) return 0;
    const int raw = tlCore->OnRawDatagram(host->receivedAddress, host->receivedData, host->receivedDataLength);
    if (raw != 0) return raw;
    return tlCore->HoldAbruptDisconnect(host) ? 1 : 0;
}

// Returns a reference so that callers can count up in place. 0 is high and 1 normal, as in
// Player::q; any other value counts as low.
DWORD& Transmitted(ConnectionInfo& s, int prio) {
    return prio == 0 ? s.dwMessagesTransmittedHighPriority
                     : prio == 1 ? s.dwMessagesTransmittedNormalPriority : s.dwMessagesTransmittedLowPriority;
}

DWORD& TimedOut(ConnectionInfo& s, int prio) {
    return prio == 0 ? s.dwMessagesTimedOutHighPriority
                     : prio == 1 ? s.dwMessagesTimedOutNormalPriority : s.dwMessagesTimedOutLowPriority;
}

// Links an ENet packet to the send it belongs to. DrainLocked creates it and hangs it on the
// packet's userData, OnPacketFreed collects it when ENet lets go of the packet, and ProcessFreed
// settles the send and deletes it. The player is named by id and not by pointer, because the entry
// may be erased while packets are still in flight.
struct SessionCore::Tracker {
    SessionCore* core = nullptr;  // ENet may free the packet on a sending thread as well
    DPNID player = 0;
    std::shared_ptr<SendOp> op;
    // Looked at when the packet is freed: the state of the peer then decides whether the packet
    // counts as lost.
    ENetPeer* peer = nullptr;
    // Set when the send completes with the receiver's kProcessed frame and not with the freeing of
    // the packet.
    bool cop = false;
    // Key into Player::cop, filled only when cop is set.
    std::uint32_t seq = 0;
    bool failed = false;
};

namespace {

void FreeThunk(ENetPacket* packet) {
    auto* t = static_cast<SessionCore::Tracker*>(packet->userData);
    if (t != nullptr && t->core != nullptr) t->core->OnPacketFreed(t);
}

}  // namespace

// Also true for an application thread inside DoWork, which sets tlCore for the length of its
// round.
bool SessionCore::OnServiceThread() const { return tlCore == this; }

// A deadline of 0 means none, and guaranteed sends do not expire. The test is strict: with a
// deadline of 1000 a piece may still go at 1000 and is dropped at 1001.
bool SessionCore::Expired(const Piece& pc, std::uint64_t now) {
    return pc.deadline != 0 && now > pc.deadline && (pc.op->flags & DPNSEND_GUARANTEED) == 0;
}

// Runs inside ENet, so it only notes the tracker; ProcessFreed takes mu_ and finishes the send
// later. A packet freed while its peer is no longer live counts as lost. A failure already marked
// by SendOut is kept.
void SessionCore::OnPacketFreed(Tracker* t) {
    if (!PeerLive(t->peer)) t->failed = true;
    freed_.push_back(t);
}

// Hands a message to the application's handler. Handler and context are copied under mu_ and the
// call is made without it, so the handler may use session methods that lock mu_. For the same
// reason callers must not hold mu_.
HRESULT SessionCore::Call(DWORD id, void* msg) {
    MessageHandler h;
    void* ctx;
    {
        std::lock_guard lk(mu_);
        h = handler_;
        ctx = userCtx_;
    }
    if (h == nullptr) return S_OK;
    // While the handler runs, senders on other threads may use ENet (their sends leave at once).
    const bool release = OnServiceThread() && tlEnetHeld;
    if (release) {
        // Lowered before the unlock and raised again after the lock, so a Call nested inside the
        // handler sees that enetMu_ is free and does not unlock it a second time. The round lock
        // stays taken, so no other thread starts a round in the middle of this one.
        tlEnetHeld = false;
        enetMu_.unlock();
    }
    const HRESULT r = h(ctx, id, msg);
    if (release) {
        // The world may have changed during the handler: callers look players up again by id
        // instead of using references from before.
        enetMu_.lock();
        tlEnetHeld = true;
    }
    return r;
}

// For the layer's own frames, which carry no tracker, so nobody is told what became of them. ENet
// copies the bytes into the packet, so one Writer can serve several peers.
void SessionCore::SendFrame(ENetPeer* peer, wire::Writer& w, std::uint8_t channel, bool reliable) {
    if (peer == nullptr) return;
    ENetPacket* pkt = enet_packet_create(w.data().data(), w.data().size(),
                                         reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (pkt == nullptr) return;
    // ENet takes over the packet only when the send succeeds; after a failure it is still ours to
    // free.
    if (enet_peer_send(peer, channel, pkt) < 0) enet_packet_destroy(pkt);
}

void SessionCore::BroadcastFrame(wire::Writer& w, DPNID except) {
    // The peers are collected under mu_ and served after it is released, so that no ENet work is
    // done under that lock.
    std::vector<ENetPeer*> peers;
    {
        std::lock_guard lk(mu_);
        for (auto& [id, p] : players_)
            if (!p.local && p.peer != nullptr && p.created && id != except) peers.push_back(p.peer);
    }
    for (ENetPeer* p : peers) SendFrame(p, w);
}

// Copies the address out of the ENet peer, since the peer pointer is cleared when the link goes
// while the address can still be asked for. Marking the player as created is left to the caller.
SessionCore::Player SessionCore::Player::Remote(DPNID id, ENetPeer* peer, std::u16string name,
                                                std::vector<std::uint8_t> data, DWORD infoFlags) {
    Player p;
    p.id = id;
    p.peer = peer;
    p.ip = peer->address.host;
    p.port = peer->address.port;
    p.name = std::move(name);
    p.data = std::move(data);
    // The flags came over the wire, so only the two known bits are kept.
    p.infoFlags = infoFlags & (DPNINFO_NAME | DPNINFO_DATA);
    return p;
}

// ------------------------------------------------------------------------------------------------ loop
void SessionCore::Run() {
    tlCore = this;
    // The round lock comes before the ENet lock here and in DoWork; taking them in opposite orders
    // could deadlock.
    std::unique_lock rlk(roundMu_);
    std::unique_lock elk(enetMu_);
    tlEnetHeld = true;
    // From here on DoWork accepts rounds on other threads.
    serviceUp_ = true;
    WatchJudge judge;  // no watching while this thread has to wait for CPUs
    while (true) {
        pollfd fds[2] = {{host_->socket, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Read and cleared before the locks are released: a mark set after that belongs to someone
        // else's round. When it was set, work is already waiting and the waits below are skipped
        // or cut to zero.
        const bool busy = selfWake_.exchange(false);
        // Senders may use ENet from their own threads while this one waits, and a polling caller may do a
        // round itself.
        tlEnetHeld = false;
        elk.unlock();
        rlk.unlock();
        // While this end takes part in an exchange (it sent lately), an answer is likely soon after traffic:
        // watch for it a little while before sleeping. That saves the wake-up latency of a sleep on every
        // round trip; a process that only receives never watches, nor one whose caller polls for itself.
        // A send from another thread meanwhile extends the watch.
        int ready = 0;
        // A caller that polls without pause takes in what arrives itself, sooner than this thread could wake
        // for it: while it does, this thread stays out of its way (a wake-up per datagram and a race for the
        // round) and watches only for posted work, until the caller has not polled for kCallerSpinUs.
        bool woken = false;
        while (!busy && !stop_.load(std::memory_order_relaxed)) {
            const std::uint64_t last = lastCallerWorkUs_.load(std::memory_order_relaxed);
            const std::uint64_t now = NowUs();
            // With a caller's last round at 10000 us this loop goes on until 10500; each new round
            // of the caller moves that end further.
            if (now >= last + kCallerSpinUs) break;
            pollfd wake = {wakeFd_, POLLIN, 0};
            // Microseconds to nanoseconds: 200 us after the caller's last round, 300 us remain,
            // which is 300000 ns.
            const timespec rest = {0, long(last + kCallerSpinUs - now) * 1000};
            if (::ppoll(&wake, 1, &rest, nullptr) > 0) {
                // Only the eventfd was watched, so its result is carried over by hand for the
                // tests further down.
                fds[1].revents = wake.revents;
                woken = true;
                break;
            }
        }
        // Computed anew on each pass, because sends from other threads move lastSendUs_ while this
        // thread watches.
        auto watchEnd = [this] {
            return std::max(lastActiveUs_.load(std::memory_order_relaxed), lastSendUs_.load(std::memory_order_relaxed)) +
                   kSpinUs;
        };
        const std::uint64_t nowUs = NowUs();
        // Written as a sum: the unsigned difference would wrap when another thread's stamp is
        // later than nowUs.
        const bool talking = lastSendUs_.load(std::memory_order_relaxed) + kTalkingUs > nowUs;  // may be after nowUs
        const bool callerPolls = lastCallerWorkUs_.load(std::memory_order_relaxed) + kCallerWorkUs > nowUs;
        if (talking && !callerPolls) judge.Judge(nowUs);
        if (!woken && !busy && talking && !callerPolls && judge.Allowed() && nowUs < watchEnd()) {
            judge.Watched();
            do {
                // A zero timeout turns this into a spin: it trades a little CPU time for not
                // having to be woken.
                ready = ::poll(fds, 2, 0);
            } while (ready == 0 && NowUs() < watchEnd() && !stop_.load(std::memory_order_relaxed));
        }
        // A caller that polls does the timers' work in its own rounds: the idle wait can be longer then.
        if (ready == 0 && !woken) ready = ::poll(fds, 2, busy ? 0 : callerPolls ? kIdleWaitPolledMs : kIdleWaitMs);
        // Nothing came and the caller's rounds keep the timers: no round of its own.
        bool skip = ready == 0 && !woken && !busy && callerPolls;
        // While the application services the host every frame, datagrams of unguaranteed data wait in the
        // socket for its next round, which takes them all at once: this thread waits until that round is due
        // (the caller's last round plus its usual gap, and a margin; at most kCoalesceUs) and, when it came,
        // looks afresh at what arrived since. Anything ENet must acknowledge (a join, guaranteed data, a
        // ping, the timer sync's packets) and every acknowledgement is taken at once, so the round-trip
        // estimates and throttles of both ends stay true. Posted work ends the wait.
        while (callerPolls && !busy && (fds[0].revents & POLLIN) && !(fds[1].revents & POLLIN) &&
               !stop_.load(std::memory_order_relaxed) && !HeadDatagramUrgent(host_->socket)) {
            // Taken before the wait, so that comparing it with lastCallerWorkUs_ afterwards shows
            // whether a caller's round happened meanwhile.
            const std::uint64_t seen = NowUs();
            // Seen at 100000, with the last round at 95000 and a usual gap of 16000, the next is
            // due at 111000; the margin makes it 112000, below the cap of 120000. With a gap of
            // 3000 the round is overdue, the max picks seen, and the wait lasts only the margin,
            // until 101000.
            const std::uint64_t due =
                std::min(std::max(seen, lastCallerWorkUs_.load(std::memory_order_relaxed) +
                                            callerGapUs_.load(std::memory_order_relaxed)) +
                             kRhythmMarginUs,
                         seen + kCoalesceUs);
            // The socket is left out on purpose: more datagrams must not end the wait, since
            // gathering them is its aim.
            pollfd wake = {wakeFd_, POLLIN, 0};
            const timespec delay = {0, long(due - seen) * 1000};
            ::ppoll(&wake, 1, &delay, nullptr);
            fds[1].revents = wake.revents;
            if (lastCallerWorkUs_.load(std::memory_order_relaxed) <= seen) break;  // it did not come: a round here
            // The caller's round took in what was there; unless posted work or more data came, nothing is left.
            pollfd sock = {host_->socket, POLLIN, 0};
            // A look without waiting. If data is there, the loop condition judges the new head
            // datagram and may wait for one more round of the caller.
            fds[0].revents = ::poll(&sock, 1, 0) > 0 ? sock.revents : 0;
            skip = !(fds[0].revents & POLLIN) && !(fds[1].revents & POLLIN);
        }
        // Woken to flush what a sender left unflushed: its next sends may still join them for a moment.
        if ((fds[1].revents & POLLIN) && !(fds[0].revents & POLLIN) && flushHeld_.exchange(false)) {
            const timespec hold = {0, long(kFlushHoldUs) * 1000};
            ::ppoll(fds, 1, &hold, nullptr);
        }
        // Taken back even when the pass is skipped, because the top of the loop expects both locks
        // held and releases them.
        rlk.lock();
        elk.lock();
        tlEnetHeld = true;
        if (skip) continue;
        wakePending_.store(false);
        if (fds[1].revents & POLLIN) {
            std::uint64_t v;
            // Reading an eventfd returns its count and resets it to zero, so several wake-ups cost
            // one round. Left unread, it would make each later poll return at once.
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &v, sizeof v);
        }
        Round();
        // Tested after the round, so tasks posted before the stop still run and their frames are
        // flushed.
        if (stop_.load()) break;
    }
    // Runs with both locks held and tlCore still set, so its handler calls release the ENet lock
    // as in a round.
    Teardown();
    // Lowered while both locks are held: DoWork tests it after taking them and therefore cannot
    // touch the destroyed host.
    serviceUp_ = false;
    tlEnetHeld = false;
    elk.unlock();
    rlk.unlock();
    tlCore = nullptr;
}

// One pass of session work, on the service thread or inside DoWork, with the round and ENet locks
// held. Posted tasks go first so that their frames join this pass, held frames come before newer
// arrivals, and Pump follows the receiving and the timers so that replies and due sends leave with
// the same flush.
void SessionCore::Round() {
    RunTasks();
    ReleaseHeld();
    ServiceEnet();
    Timers();
    Pump();
    enet_host_flush(host_);
    // After the flush, because ENet frees unreliable packets once they are sent. The RunTasks
    // after it delivers what settling those sends has posted.
    ProcessFreed();
    RunTasks();
}

// Lets an application thread do one round itself. True means a round was done here; false means it
// was not possible or not needed, and nothing has been touched.
bool SessionCore::DoWork() {
    if (OnServiceThread()) return false;  // inside the handler: the round that called it goes on
    std::unique_lock rlk(roundMu_, std::try_to_lock);
    if (!rlk.owns_lock()) return false;  // the service thread is at it
    std::unique_lock elk(enetMu_);
    // Tested only with both locks held, since the service thread may have ended while this one
    // waited for the ENet lock.
    if (!serviceUp_.load() || stop_.load()) return false;
    {
        std::lock_guard lk(mu_);
        if (host_ == nullptr) return false;
    }
    // The caller's rhythm: the usual gap between its rounds, not counting those in quick succession.
    const std::uint64_t nowUs = NowUs();
    const std::uint64_t gap = nowUs - lastCallerWorkUs_.exchange(nowUs, std::memory_order_relaxed);
    // Gaps up to 500 us are bursts and those from 50000 us on are pauses, the first call among
    // them; neither counts. Others move the average by a quarter: 12000 stored and a gap of 16000
    // give (3 * 12000 + 16000) / 4 = 13000.
    if (gap > kCallerSpinUs && gap < kCallerWorkUs)
        callerGapUs_.store((3 * callerGapUs_.load(std::memory_order_relaxed) + gap) / 4, std::memory_order_relaxed);
    // The caller may be inside another session's handler, so its marks for that session are saved
    // and put back after the round.
    SessionCore* const outerCore = tlCore;
    const bool outerHeld = tlEnetHeld;
    tlCore = this;
    tlEnetHeld = true;
    // The service thread read its own mark before it let go of the round; what is set now, this round set.
    selfWake_.store(false);
    Round();
    // Work the round posted and did not finish (a send complete it already delivered needs nothing more)
    // goes to the service thread; waking it for nothing would cost a round and a race for the locks.
    const bool more = selfWake_.exchange(false) && WorkLeftLocked();
    tlCore = outerCore;
    tlEnetHeld = outerHeld;
    elk.unlock();
    rlk.unlock();
    // Only after the locks are free, or the service thread would wake just to wait for them.
    if (more) Wake();
    return true;
}

// The caller holds the round and ENet locks. mu_ is taken here and so must not be held on entry.
bool SessionCore::WorkLeftLocked() const {
    if (!deferred_.empty()) return true;
    std::lock_guard lk(mu_);
    if (!tasks_.empty()) return true;
    for (const auto& [id, p] : players_)
        for (const auto& q : p.q)
            if (!q.empty()) return true;
    return false;
}

// Tasks are moved out under mu_ and run without it, because they call the handler and may post
// more. New ones land in the emptied queue for the next pass. After 64 passes the rest waits, so
// tasks that keep posting cannot hold the round forever.
void SessionCore::RunTasks() {
    for (int round = 0; round < 64; ++round) {
        std::deque<Task> batch;
        {
            std::lock_guard lk(mu_);
            batch.swap(tasks_);
        }
        if (!deferred_.empty()) {
            // Swapped into a local vector: a deferred task that adds another one must not disturb
            // the iteration.
            std::vector<Task> d;
            d.swap(deferred_);
            for (auto& t : d) t();
        }
        if (batch.empty()) return;
        for (auto& t : batch) t();
    }
}

void SessionCore::ServiceEnet() {
    ENetEvent ev;
    int guard = 0;
    // The timeout of 0 makes this take only what is already there, and the cap of 4096 events
    // keeps steady traffic from starving timers and sends.
    while (guard++ < 4096 && enet_host_service(host_, &ev, 0) > 0) {
        lastActiveUs_ = NowUs();
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT:
                HandleConnect(ev.peer);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                // What the connection's earlier frames completed (sends it processed, in this very round too)
                // is reported before its player leaves.
                ProcessFreed();
                RunTasks();
                HandleDisconnect(ev.peer, ev.data);
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                HandleReceive(ev.peer, ev.packet->data, ev.packet->dataLength, ev.channelID);
                // The data of a received packet lives only until here; a frame that has to wait
                // must be kept as a copy.
                enet_packet_destroy(ev.packet);
                // A reply sent from inside the handler goes to ENet now: the next service call sends it at once,
                // in one datagram with ENet's acknowledgement of the message it answers.
                if (selfWake_.load(std::memory_order_relaxed)) Pump();
                break;
            default:
                break;
        }
        if (!deferred_.empty()) RunTasks();
    }
    ReleaseHeldDisconnects();
}

// Called for connections in both directions. Outgoing ones were entered in conns_ when they were
// dialled; a peer not found there is a newcomer, which gets a Conn and a challenge if the session
// takes connections.
void SessionCore::HandleConnect(ENetPeer* peer) {
    auto it = conns_.find(peer);
    if (it != conns_.end()) {
        // An outgoing connection came up.
        if (it->second.kind == ConnKind::MeshOut) {
            wire::Writer w;
            w.u8(wire::kMeshHello);
            DPNID me;
            std::uint8_t token[16];
            {
                std::lock_guard lk(mu_);
                me = localId_;
                auto e = expected_.find(it->second.expectId);
                // The expectation may have run out in Timers while the link was coming up. Without
                // its token there is nothing to present, so the link is dropped.
                if (e == expected_.end()) {
                    // A reset raises no disconnect event, so the conns_ entry has to be erased by
                    // hand.
                    enet_peer_reset(peer);
                    conns_.erase(it);
                    return;
                }
                std::memcpy(token, e->second.token, 16);
            }
            w.u32(me);
            w.bytes(token, 16);
            SendFrame(peer, w);
        }
        // On the link to the host this end sends nothing yet: the host speaks first, with its
        // challenge.
        return;
    }
    bool accepting;
    {
        std::lock_guard lk(mu_);
        // A peer that is not the host accepts links too, because newcomers dial the existing
        // peers. Whether a join is allowed is decided in OnJoin.
        accepting = role_ != Role::Client && (hosting_ || connected_) && !terminated_ && !closing_;
    }
    if (!accepting) {
        enet_peer_reset(peer);
        return;
    }
    ApplyPeerTimeouts(peer);
    Conn c;
    c.kind = ConnKind::Incoming;
    // Fresh for each connection, so a password proof fits only the connection it was made for.
    wire::RandomBytes(c.nonce, 16);
    // Timers enforces this as long as the connection has no player.
    c.deadline = Now() + kJoinWaitMs;
    wire::Writer w;
    wire::ChallengeFrame ch;
    std::memcpy(ch.nonce, c.nonce, 16);
    wire::WriteChallenge(ch, w);
    conns_[peer] = c;
    SendFrame(peer, w);
}

// Turns a lost link into what it means for the session: a player leaving, the end of the session,
// a host migration or a failed join. The data value is the code given by the end that
// disconnected.
void SessionCore::HandleDisconnect(ENetPeer* peer, std::uint32_t data) {
    auto it = conns_.find(peer);
    if (it == conns_.end()) return;
    // Copied, because the entry is erased before the handler calls below.
    Conn conn = it->second;
    conns_.erase(it);
    if (conn.player != 0) {
        DPNID id = conn.player;
        bool wasHost, migrate, peerRole, clientRole;
        {
            std::lock_guard lk(mu_);
            auto p = players_.find(id);
            // Nothing to report when the player is gone or its link was already cleared, so a
            // departure handled elsewhere is not reported twice.
            if (p == players_.end() || p->second.peer != peer) return;
            p->second.peer = nullptr;
            wasHost = id == hostId_;
            migrate = (desc_.flags & DPNSESSION_MIGRATE_HOST) != 0;
            peerRole = role_ == Role::Peer;
            clientRole = role_ == Role::Client;
        }
        // The link to the host is the only one a client has, so losing it ends the session
        // whatever the code says.
        if (clientRole) {
            EndSession(DPNERR_CONNECTIONLOST, {}, DPNDESTROYPLAYERREASON_CONNECTIONLOST);
            return;
        }
        // Teardown and EndSession disconnect with 1 and OnPeerGone with 2. Any other value, such
        // as the 0 that ENet reports after a time-out, reads as a lost connection.
        const DWORD reason = data == 1   ? DPNDESTROYPLAYERREASON_NORMAL
                             : data == 2 ? DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER
                             : data == 3 ? DPNDESTROYPLAYERREASON_SESSIONTERMINATED
                                         : DPNDESTROYPLAYERREASON_CONNECTIONLOST;
        if (peerRole && wasHost) {
            if (migrate) {
                // The old host leaves first, because MigrateHost picks from the players still in
                // the table.
                RemovePlayer(id, reason, DPNERR_CONNECTIONLOST);
                MigrateHost();
            } else {
                EndSession(DPNERR_CONNECTIONLOST, {}, DPNDESTROYPLAYERREASON_CONNECTIONLOST);
            }
            return;
        }
        RemovePlayer(id, reason, DPNERR_CONNECTIONLOST);
        return;
    }
    // No player yet. Only our own attempt to join has someone waiting for a result; unfinished
    // incoming and mesh links end silently.
    if (conn.kind == ConnKind::ToHost) {
        bool pending;
        {
            std::lock_guard lk(mu_);
            pending = connect_.active && connect_.peer == peer;
        }
        // The transport gave up on this attempt: another one while the join has time left.
        if (pending && !RetryConnect(peer)) FinishConnect(DPNERR_NOCONNECTION, {});
    }
}

// Routes a frame by its first byte. The again flag marks a held frame that is offered once more,
// which must not be queued behind the others a second time.
void SessionCore::HandleReceive(ENetPeer* peer, const std::uint8_t* data, std::size_t len, std::uint8_t channel,
                                bool again) {
    auto it = conns_.find(peer);
    if (it == conns_.end() || len == 0) return;
    Conn& conn = it->second;
    conn.lastHeard = Now();
    // Behind a held frame every frame of the connection waits its turn, so the order stays.
    if (!again && !conn.held.empty()) {
        HoldFrame(peer, conn, data, len, channel, false);
        return;
    }
    // The type byte is skipped. The empty frame was refused above, which keeps len - 1 from
    // wrapping.
    wire::Reader r(data + 1, len - 1);
    // Some of these methods erase the connection, so conn must not be used after the switch.
    switch (data[0]) {
        case wire::kChallenge: OnChallenge(peer, conn, r); break;
        case wire::kJoin: OnJoin(peer, conn, r); break;
        case wire::kAccept: OnAccept(peer, conn, r); break;
        case wire::kReject: OnReject(peer, conn, r); break;
        // Guaranteed data travels on channel 0, see DrainLocked, so the channel tells OnData which
        // statistics to count.
        case wire::kData:
            // A frame held once more goes back to the front of the held ones.
            if (OnData(peer, conn, r, channel == 0, again)) HoldFrame(peer, conn, data, len, channel, again);
            break;
        case wire::kProcessed: OnProcessed(conn, r); break;
        case wire::kInfo: OnInfo(conn, r); break;
        case wire::kTerminate: OnTerminate(peer, conn, r); break;
        case wire::kPeerExpect: OnPeerExpect(conn, r); break;
        case wire::kMeshHello: OnMeshHello(peer, conn, r); break;
        case wire::kMeshOk: OnMeshOk(peer, conn, r); break;
        case wire::kPeerGone: OnPeerGone(conn, r); break;
        case wire::kGroup: OnGroupFrame(conn, r); break;
        case wire::kBeat: break;  // heard: that is all it says
        default: break;  // unknown frames are dropped
    }
}

// ------------------------------------------------------------------------------------------------ joining
void SessionCore::OnChallenge(ENetPeer* peer, Conn& conn, wire::Reader& r) {
    // One connection sends one join: a repeated challenge is ignored.
    if (conn.kind != ConnKind::ToHost || conn.joinSent) return;
    wire::ChallengeFrame ch;
    if (!wire::ParseChallenge(r, &ch)) return;
    wire::Writer w;
    {
        std::lock_guard lk(mu_);
        // The attempt may have been given up or moved to another peer by a retry; a challenge on
        // the old one is then stale.
        if (!connect_.active || connect_.peer != peer) return;
        wire::JoinFrame j;
        j.kind = role_ == Role::Peer ? 1 : 0;
        j.app = connect_.app;
        j.instance = connect_.instance;
        // Only a proof computed from the password and the host's nonce goes out, and OnJoin
        // repeats the same computation.
        wire::PasswordProof(connect_.password, ch.nonce, j.proof);
        j.infoFlags = localInfoFlags_;
        j.name = localName_;
        j.data = localData_;
        j.connectData = connect_.connectData;
        wire::WriteJoin(j, w);
    }
    conn.joinSent = true;
    SendFrame(peer, w);
}

// The host's side of a join. The request is judged, the application is asked, and only then is the
// player made and announced. The handler runs in between without locks, so the state of session
// and link is checked again after it.
void SessionCore::OnJoin(ENetPeer* peer, Conn& conn, wire::Reader& r) {
    if (conn.kind != ConnKind::Incoming || conn.answered || conn.player != 0) return;
    wire::JoinFrame join;
    if (!wire::ParseJoin(r, &join)) {
        enet_peer_reset(peer);
        conns_.erase(peer);
        return;
    }
    const std::uint32_t version = join.version;
    const std::uint8_t kind = join.kind;
    const GUID app = join.app;
    const GUID instance = join.instance;
    const std::uint8_t* proof = join.proof;
    const DWORD infoFlags = join.infoFlags;
    std::u16string name = std::move(join.name);
    std::vector<std::uint8_t> pdata = std::move(join.data);
    std::vector<std::uint8_t> connectData = std::move(join.connectData);
    // Set before the first handler call, so a second join on this connection is dropped at the
    // top.
    conn.answered = true;

    auto reject = [&](HRESULT hr, const std::vector<std::uint8_t>& reply) {
        wire::Writer w;
        wire::WriteReject(wire::RejectFrame{hr, reply}, w);
        SendFrame(peer, w);
        // The delayed form lets the queued refusal leave before the link closes.
        enet_peer_disconnect_later(peer, 0);
    };

    HRESULT verdict = S_OK;
    {
        std::lock_guard lk(mu_);
        // Kind 1 is a peer and kind 0 a client, as OnChallenge writes it. A client that reaches a
        // peer session, or a peer that reaches a server, gets DPNERR_INVALIDINTERFACE, and so does
        // any value above 1. The first failing test below decides the reported reason.
        const bool wantPeer = role_ == Role::Peer;
        if (closing_ || terminated_) verdict = DPNERR_NOCONNECTION;
        else if (role_ == Role::Peer && !isHost_) verdict = DPNERR_NOTHOST;
        else if (version != wire::kProtocolVersion) verdict = DPNERR_INVALIDVERSION;
        else if ((kind == 1) != wantPeer || kind > 1) verdict = DPNERR_INVALIDINTERFACE;
        else if (app != desc_.app) verdict = DPNERR_INVALIDAPPLICATION;
        else if (instance != GUID_NULL && instance != desc_.instance) verdict = DPNERR_INVALIDINSTANCE;
        else if (desc_.flags & DPNSESSION_REQUIREPASSWORD) {
            std::uint8_t expect[wire::kProofSize];
            wire::PasswordProof(desc_.password, conn.nonce, expect);
            if (!wire::ProofEqual(expect, proof)) verdict = DPNERR_INVALIDPASSWORD;
        }
        // Zero means no limit. Tested last, so a wrong password is reported as such even when the
        // session is full.
        if (verdict == S_OK && desc_.maxPlayers != 0 && players_.size() >= desc_.maxPlayers)
            verdict = DPNERR_SESSIONFULL;
    }
    if (verdict != S_OK) {
        reject(verdict, {});
        return;
    }

    Address addr;
    AppendAddress(&addr, peer->address.host, peer->address.port);
    Address device;
    {
        std::lock_guard lk(mu_);
        AppendAddress(&device, 0, boundPort_);
    }
    MsgIndicateConnect ic;
    // The message points at locals of this method, so the handler has to copy what it wants to
    // keep.
    ic.pvUserConnectData = connectData.empty() ? nullptr : connectData.data();
    ic.dwUserConnectDataSize = static_cast<DWORD>(connectData.size());
    ic.pAddressPlayer = &addr;
    ic.pAddressDevice = &device;
    const HRESULT answer = Call(DPN_MSGID_INDICATE_CONNECT, &ic);
    std::vector<std::uint8_t> reply;
    // Copied at once, because the memory belongs to the application. A reply larger than kMaxBlob
    // is left out whole, not cut, and the join goes on without it.
    if (ic.pvReplyData != nullptr && ic.dwReplyDataSize > 0 && ic.dwReplyDataSize <= wire::kMaxBlob) {
        const auto* rp = static_cast<const std::uint8_t*>(ic.pvReplyData);
        reply.assign(rp, rp + ic.dwReplyDataSize);
    }
    if (Failed(answer)) {
        reject(DPNERR_HOSTREJECTEDCONNECTION, reply);
        return;
    }
    bool closing;
    {
        std::lock_guard lk(mu_);
        closing = closing_ || terminated_;
    }
    // Accepted, but the session is going away (or the connection went) before the player could exist.
    if (closing || !PeerLive(peer)) {
        enet_peer_disconnect_later(peer, 0);
        // The handler had agreed and may have attached a context; this message gives it the chance
        // to release that.
        MsgIndicatedConnectAborted ab;
        ab.pvPlayerContext = ic.pvPlayerContext;
        Call(DPN_MSGID_INDICATED_CONNECT_ABORTED, &ab);
        return;
    }

    DPNID id;
    std::vector<std::pair<DPNID, ENetPeer*>> others;
    std::uint8_t token[16];
    // One token per newcomer. The host gives it to the existing peers and to the newcomer, which
    // presents it when it links to them.
    wire::RandomBytes(token, 16);
    {
        std::lock_guard lk(mu_);
        id = AllocIdLocked();
        Player p = Player::Remote(id, peer, name, pdata, infoFlags);
        p.ctx = ic.pvPlayerContext;
        // Created from the notice on: the handler may send to the newcomer from inside CREATE_PLAYER. What it
        // (or any thread) sends meanwhile waits in the queue and leaves after the join answer.
        p.created = true;
        p.linked = false;
        players_[id] = std::move(p);
        if (role_ == Role::Peer)
            for (auto& [oid, op] : players_)
                if (!op.local && op.peer != nullptr && op.created && oid != id) others.emplace_back(oid, op.peer);
    }
    // From here on a lost link counts as a player leaving and not as an unfinished join.
    conn.player = id;

    MsgCreatePlayer cp;
    cp.dpnidPlayer = id;
    cp.pvPlayerContext = ic.pvPlayerContext;
    Call(DPN_MSGID_CREATE_PLAYER, &cp);

    // Peers already in the session learn of the newcomer before it can reach them.
    if (role_ == Role::Peer) {
        wire::Writer ex;
        wire::PeerExpectFrame pe;
        pe.id = id;
        std::memcpy(pe.token, token, 16);
        pe.infoFlags = infoFlags;
        pe.name = name;
        pe.data = pdata;
        wire::WritePeerExpect(pe, ex);
        for (auto& o : others) SendFrame(o.second, ex);
    }

    wire::Writer w;
    {
        std::lock_guard lk(mu_);
        auto& p = players_[id];
        // The handler may have changed the context during CREATE_PLAYER; the value it left behind
        // is the one kept.
        p.ctx = cp.pvPlayerContext;
        wire::AcceptFrame a;
        a.you = id;
        a.host = localId_;
        a.flags = desc_.flags;
        a.instance = desc_.instance;
        a.app = desc_.app;
        a.maxPlayers = desc_.maxPlayers;
        // The newcomer is already in the table and is counted.
        a.currentPlayers = static_cast<DWORD>(players_.size());
        a.name = desc_.name;
        a.appReserved = desc_.appReserved;
        a.hostInfoFlags = localInfoFlags_;
        a.hostName = localName_;
        a.hostData = localData_;
        a.reply = reply;
        if (role_ == Role::Peer) {
            std::memcpy(a.token, token, 16);
            for (auto& o : others) {
                // Looked up again, since a peer may have left during the handler call. Only those
                // still present are worth dialling.
                auto f = players_.find(o.first);
                if (f != players_.end()) a.links.push_back(wire::AcceptLink{f->second.id, f->second.ip, f->second.port});
            }
        }
        wire::WriteAccept(a, role_ == Role::Peer, w);
    }
    SendFrame(peer, w);
    std::lock_guard lk(mu_);
    // Raised only after the join answer is with ENet, and on a fresh lookup, because the player
    // may be gone by now.
    if (auto f = players_.find(id); f != players_.end()) f->second.linked = true;
}

// The joiner's side of a successful join: it enters itself and the host as players, tells the
// application, dials the other peers and completes the connect. An accept counts only on the link
// to the host, after our join went out, and only once.
void SessionCore::OnAccept(ENetPeer* peer, Conn& conn, wire::Reader& r) {
    if (conn.kind != ConnKind::ToHost || !conn.joinSent || conn.player != 0) return;
    wire::AcceptFrame a;
    // Peers and clients read different layouts: OnJoin passes the same role choice to WriteAccept.
    if (!wire::ParseAccept(r, role_ == Role::Peer, &a)) return;
    const DPNID you = a.you;
    const DPNID host = a.host;
    AppDesc d;
    d.flags = a.flags;
    d.instance = a.instance;
    d.app = a.app;
    d.maxPlayers = a.maxPlayers;
    d.currentPlayers = a.currentPlayers;
    d.name = std::move(a.name);
    d.appReserved = std::move(a.appReserved);
    const DWORD hostInfoFlags = a.hostInfoFlags;
    std::u16string hostName = std::move(a.hostName);
    std::vector<std::uint8_t> hostData = std::move(a.hostData);
    std::vector<std::uint8_t> reply = std::move(a.reply);
    const std::vector<wire::AcceptLink>& links = a.links;
    const std::uint8_t* token = a.token;

    void* playerCtx;
    {
        std::lock_guard lk(mu_);
        if (!connect_.active || connect_.peer != peer) return;
        localId_ = you;
        hostId_ = host;
        // The password is not part of the answer, so our own copy is kept: after a migration this
        // peer may be the host and then checks joiners against it.
        d.password = connect_.password;
        d.hasPassword = (d.flags & DPNSESSION_REQUIREPASSWORD) != 0;
        desc_ = d;
        Player self;
        self.id = you;
        self.local = true;
        self.created = true;
        self.name = localName_;
        self.data = localData_;
        self.infoFlags = localInfoFlags_;
        self.ctx = connect_.playerCtx;
        players_[you] = std::move(self);
        Player h = Player::Remote(host, peer, hostName, hostData, hostInfoFlags);
        h.created = true;
        players_[host] = std::move(h);
        playerCtx = connect_.playerCtx;
        // Set under the same lock as both entries, so no other thread sees a connected session
        // without its host.
        connected_ = true;
    }
    conn.player = host;

    if (role_ == Role::Peer) {
        // A peer hears of itself first, then of the host, and both before CONNECT_COMPLETE. A
        // client gets neither message.
        MsgCreatePlayer self;
        self.dpnidPlayer = you;
        self.pvPlayerContext = playerCtx;
        Call(DPN_MSGID_CREATE_PLAYER, &self);
        MsgCreatePlayer hp;
        hp.dpnidPlayer = host;
        Call(DPN_MSGID_CREATE_PLAYER, &hp);
        std::lock_guard lk(mu_);
        players_[you].ctx = self.pvPlayerContext;
        players_[you].created = true;
        localCtx_ = self.pvPlayerContext;
        players_[host].ctx = hp.pvPlayerContext;
        players_[host].created = true;
        // Links to the other peers: each presents the host's token.
        for (const auto& l : links) {
            Expected e;
            std::memcpy(e.token, token, 16);
            e.deadline = Now() + kMeshLinkMs;
            // Entered before dialling, because HandleConnect takes the token to present from here.
            expected_[l.id] = e;
        }
    }
    // Each mesh link comes up on its own and reports its player in OnMeshOk, so the join completes
    // below without waiting for them.
    for (const auto& l : links) {
        ENetAddress a{};
        a.host = l.ip;
        a.port = l.port;
        // Three channels: guaranteed data on 0, sequenced on 1 and unsequenced on 2, as chosen in
        // DrainLocked.
        ENetPeer* mp = enet_host_connect(host_, &a, 3, 0);
        // ENet returns null when it has no free peer slot; that link is then left out while the
        // others are still tried.
        if (mp == nullptr) continue;
        ApplyPeerTimeouts(mp);
        Conn mc;
        mc.kind = ConnKind::MeshOut;
        mc.expectId = l.id;
        mc.deadline = Now() + kMeshLinkMs;
        conns_[mp] = mc;
    }
    FinishConnect(S_OK, reply);
}

void SessionCore::OnReject(ENetPeer* peer, Conn& conn, wire::Reader& r) {
    if (conn.kind != ConnKind::ToHost || conn.player != 0) return;
    wire::RejectFrame rej;
    if (!wire::ParseReject(r, &rej)) return;
    const HRESULT hr = rej.result;
    std::vector<std::uint8_t>& reply = rej.reply;
    {
        std::lock_guard lk(mu_);
        if (!connect_.active || connect_.peer != peer) return;
    }
    // A host can only refuse: a success code here would be a lie.
    FinishConnect(Failed(hr) ? hr : DPNERR_HOSTREJECTEDCONNECTION, reply);
    conns_.erase(peer);
    enet_peer_disconnect_now(peer, 1);
}

// Ends a connect attempt, whatever the cause: accept, refusal, time-out, lost link or teardown.
void SessionCore::FinishConnect(HRESULT hr, const std::vector<std::uint8_t>& reply) {
    MsgConnectComplete cc;
    ENetPeer* drop = nullptr;
    DPNHANDLE handle;
    {
        std::lock_guard lk(mu_);
        // The first cause to get here clears the active mark; later ones return at this test, so
        // the application gets one completion.
        if (!connect_.active) return;
        connect_.active = false;
        connect_.result = hr;
        handle = connect_.handle;
        cc.hAsyncOp = handle;
        cc.pvUserContext = connect_.asyncCtx;
        cc.dpnidLocal = Succeeded(hr) ? localId_ : 0;
        // A failed attempt gives up its peer, while after a success it lives on as the link to the
        // host.
        if (Failed(hr)) drop = connect_.peer;
        connect_.peer = nullptr;
    }
    if (drop != nullptr) {
        auto it = conns_.find(drop);
        // When HandleDisconnect has already erased the entry, the peer slot is ENet's again and
        // may be reused, so it is not reset.
        if (it != conns_.end()) {
            conns_.erase(it);
            enet_peer_reset(drop);
        }
    }
    cc.hResultCode = hr;
    cc.pvApplicationReplyData = reply.empty() ? nullptr : reply.data();
    cc.dwApplicationReplyDataSize = static_cast<DWORD>(reply.size());
    Call(DPN_MSGID_CONNECT_COMPLETE, &cc);
    // A synchronous Connect returns only after the handler has seen the completion.
    std::lock_guard lk(mu_);
    // A new Connect may have started from inside the handler or right after it: leave that one alone.
    if (connect_.handle == handle) connect_.done = true;
    // Notified under mu_, so a Connect waiting for the done mark cannot miss it.
    cv_.notify_all();
}

// ------------------------------------------------------------------------------------------------ mesh
void SessionCore::OnPeerExpect(Conn& conn, wire::Reader& r) {
    if (role_ != Role::Peer) return;
    wire::PeerExpectFrame pe;
    if (!wire::ParsePeerExpect(r, &pe)) return;
    Expected e;
    const DPNID id = pe.id;
    std::memcpy(e.token, pe.token, 16);
    e.infoFlags = pe.infoFlags;
    e.name = std::move(pe.name);
    e.data = std::move(pe.data);
    {
        std::lock_guard lk(mu_);
        // Only the host may announce a newcomer, and an id already in the table needs no new link.
        if (conn.player == 0 || conn.player != hostId_ || players_.count(id) != 0) return;
        e.deadline = Now() + kMeshLinkMs;
        expected_[id] = e;
    }
    // A hello that arrived before this notice can be answered now.
    for (auto& [p, c] : conns_) {
        if (c.kind == ConnKind::Incoming && c.helloPending && c.helloId == id) {
            c.helloPending = false;
            if (wire::DigestEqual(c.helloToken, e.token)) {
                AcceptMeshPeer(p, c, id, e);
                std::lock_guard lk(mu_);
                expected_.erase(id);
            } else {
                enet_peer_reset(p);
                conns_.erase(p);
            }
            // The loop must end here: the erase and the handler call may have changed conns_, so
            // the iterator can no longer be used.
            break;
        }
    }
}

// A newcomer introduces itself. Its hello and the host's notice travel over different links and
// may arrive in either order, so both this method and OnPeerExpect can complete the link.
void SessionCore::OnMeshHello(ENetPeer* peer, Conn& conn, wire::Reader& r) {
    if (role_ != Role::Peer || conn.kind != ConnKind::Incoming || conn.player != 0) return;
    wire::MeshHelloFrame hello;
    if (!wire::ParseMeshHello(r, &hello)) return;
    const DPNID id = hello.id;
    const std::uint8_t* token = hello.token;
    Expected e;
    bool known;
    {
        std::lock_guard lk(mu_);
        auto it = expected_.find(id);
        known = it != expected_.end();
        if (known) {
            e = it->second;
            // A matching token is used up. After a wrong one the expectation stays, so the
            // announced newcomer can still link.
            if (wire::DigestEqual(e.token, token)) expected_.erase(it);
        }
    }
    if (!known) {
        // Kept for OnPeerExpect. If the notice does not come, Timers resets the connection at its
        // join deadline.
        conn.helloPending = true;
        conn.helloId = id;
        std::memcpy(conn.helloToken, token, 16);
        return;
    }
    if (!wire::DigestEqual(e.token, token)) {
        conns_.erase(peer);
        enet_peer_reset(peer);
        return;
    }
    AcceptMeshPeer(peer, conn, id, e);
}

// Makes the player, answers the hello and tells the application. Both callers pass their own copy
// of the expectation, since the one in expected_ may change as soon as mu_ is free.
void SessionCore::AcceptMeshPeer(ENetPeer* peer, Conn& conn, DPNID id, const Expected& e) {
    wire::Writer w;
    {
        std::lock_guard lk(mu_);
        Player p = Player::Remote(id, peer, e.name, e.data, e.infoFlags);
        p.created = true;
        players_[id] = std::move(p);
        // The host told the newcomer only our id and address, so name and data travel in this
        // answer.
        w.u8(wire::kMeshOk);
        w.u32(localId_);
        w.u32(localInfoFlags_);
        w.text(localName_);
        w.blob(localData_);
    }
    conn.player = id;
    conn.answered = true;
    SendFrame(peer, w);
    MsgCreatePlayer cp;
    cp.dpnidPlayer = id;
    Call(DPN_MSGID_CREATE_PLAYER, &cp);
    std::lock_guard lk(mu_);
    // A fresh lookup, because the player may have been removed while the handler ran.
    auto it = players_.find(id);
    if (it != players_.end()) {
        it->second.ctx = cp.pvPlayerContext;
        it->second.created = true;
    }
}

// The dialling side's end of a mesh link. The id in the answer must be the one this connection was
// made for; anything else is ignored and the link runs into its deadline.
void SessionCore::OnMeshOk(ENetPeer* peer, Conn& conn, wire::Reader& r) {
    if (conn.kind != ConnKind::MeshOut || conn.player != 0) return;
    wire::MeshOkFrame ok;
    if (!wire::ParseMeshOk(r, &ok) || ok.id != conn.expectId) return;
    const DPNID id = ok.id;
    const DWORD infoFlags = ok.infoFlags;
    std::u16string name = std::move(ok.name);
    std::vector<std::uint8_t> data = std::move(ok.data);
    {
        std::lock_guard lk(mu_);
        expected_.erase(id);
        // The player is already known, so no second entry and no second CREATE_PLAYER.
        if (players_.count(id) != 0) return;
        Player p = Player::Remote(id, peer, std::move(name), std::move(data), infoFlags);
        p.created = true;
        players_[id] = std::move(p);
    }
    conn.player = id;
    MsgCreatePlayer cp;
    cp.dpnidPlayer = id;
    Call(DPN_MSGID_CREATE_PLAYER, &cp);
    std::lock_guard lk(mu_);
    auto it = players_.find(id);
    if (it != players_.end()) {
        it->second.ctx = cp.pvPlayerContext;
        it->second.created = true;
    }
}

// The host says that a player has gone. Word from anyone else is ignored, and so is a notice about
// ourselves.
void SessionCore::OnPeerGone(Conn& conn, wire::Reader& r) {
    const DPNID id = r.u32();
    if (!r.atEnd()) return;
    ENetPeer* victim = nullptr;
    {
        std::lock_guard lk(mu_);
        if (role_ != Role::Peer || conn.player == 0 || conn.player != hostId_ || id == localId_) return;
        auto it = players_.find(id);
        if (it == players_.end() || it->second.local) return;
        victim = it->second.peer;
        // Cleared here, and the connection erased below, so that the later disconnect event finds
        // nothing and the departure is reported once.
        it->second.peer = nullptr;
    }
    if (victim != nullptr) {
        conns_.erase(victim);
        // The far end reads the code 2 as removed by the host, see HandleDisconnect.
        enet_peer_disconnect(victim, 2);
    }
    RemovePlayer(id, DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER, DPNERR_CONNECTIONLOST);
}

// Each remaining peer chooses the new host by itself, with no messages exchanged, which works
// because all apply the same rule: of the created ids 5, 9 and 12 each picks 5.
void SessionCore::MigrateHost() {
    MsgHostMigrate hm;
    {
        std::lock_guard lk(mu_);
        // The oldest remaining peer: ids grow with the order of joining.
        DPNID best = 0;
        for (auto& [id, p] : players_)
            if (p.created && (best == 0 || id < best)) best = id;
        if (best == 0) return;
        hostId_ = best;
        // This mark is what makes OnJoin judge joins and OnRawDatagram answer host queries on this
        // peer from now on.
        isHost_ = best == localId_;
        hm.dpnidNewHost = best;
        hm.pvPlayerContext = players_[best].ctx;
    }
    Call(DPN_MSGID_HOST_MIGRATE, &hm);
}

// ------------------------------------------------------------------------------------------------ data
bool SessionCore::OnData(ENetPeer* peer, Conn& conn, wire::Reader& r, bool reliable, bool again) {
    // The return value asks the caller to hold the frame and offer it again. False means the frame
    // is done with, also when it was dropped.
    const std::uint8_t flags = r.u8();
    std::uint32_t seq = 0;
    if (flags & wire::kDataCompleteOnProcess) seq = r.u32();
    if (!r.ok()) return false;
    std::size_t n = 0;
    // Points into the received frame without a copy, so it is valid only during this call.
    const std::uint8_t* payload = r.rest(&n);
    MsgReceive m;
    bool deliver = false;
    {
        std::lock_guard lk(mu_);
        auto it = players_.find(conn.player);
        if (conn.player == 0 || it == players_.end() || !it->second.created || it->second.peer != peer ||
            terminated_ || closing_)
            return false;
        Player& p = it->second;
        if (again) {
            // Counted when it first arrived.
        } else if (reliable) {
            p.stats.dwBytesReceivedGuaranteed += static_cast<DWORD>(n);
            p.stats.dwPacketsReceivedGuaranteed++;
        } else {
            p.stats.dwBytesReceivedNonGuaranteed += static_cast<DWORD>(n);
            p.stats.dwPacketsReceivedNonGuaranteed++;
        }
        // A message over the limit is not delivered, but a sender waiting for processing still
        // gets its answer below and is not left hanging.
        if (n <= caps_.dwMaxRecvMsgSize) {
            if (!again) p.stats.dwMessagesReceived++;
            deliver = true;
        }
        m.dpnidSender = conn.player;
        m.pvPlayerContext = p.ctx;
    }
    if (deliver) {
        m.pReceiveData = n > 0 ? payload : nullptr;
        m.dwReceiveDataSize = static_cast<DWORD>(n);
        m.dwReceiveFlags = (flags & wire::kDataGuaranteed) ? DPNRECEIVE_GUARANTEED : 0;
        // Only a guaranteed message may be held back; an unguaranteed one the handler cannot take is gone.
        if (Call(DPN_MSGID_RECEIVE, &m) == DPNERR_NOTREADY && (flags & wire::kDataGuaranteed)) return true;
    }
    // Reached only when the frame is not held, so for a held message the sender hears of the
    // processing after the delivery that the handler took.
    if (flags & wire::kDataCompleteOnProcess) {
        wire::Writer w;
        w.u8(wire::kProcessed);
        w.u32(seq);
        SendFrame(peer, w);
    }
    return false;
}

void SessionCore::OnProcessed(Conn& conn, wire::Reader& r) {
    const std::uint32_t seq = r.u32();
    if (!r.atEnd()) return;
    std::lock_guard lk(mu_);
    auto it = players_.find(conn.player);
    if (conn.player == 0 || it == players_.end()) return;
    auto w = it->second.cop.find(seq);
    // The wait may have timed out or been cancelled already; ignoring the answer keeps the send
    // from finishing twice.
    if (w == it->second.cop.end()) return;
    // Takes its own share of the operation, since the erase below destroys the wait that held it.
    auto op = w->second.op;
    it->second.cop.erase(w);
    FinishPieceLocked(op, S_OK);
}

void SessionCore::OnInfo(Conn& conn, wire::Reader& r) {
    const DWORD flags = r.u32();
    std::u16string name = r.text();
    std::vector<std::uint8_t> data = r.blob();
    // One test after all reads: a frame that is too short or has bytes left over changes nothing.
    if (!r.atEnd()) return;
    DPNID id;
    void* ctx;
    {
        std::lock_guard lk(mu_);
        auto it = players_.find(conn.player);
        if (conn.player == 0 || it == players_.end() || !it->second.created) return;
        Player& p = it->second;
        // Parts not marked in the flags are ignored, so a change of the name leaves the data
        // alone.
        if (flags & DPNINFO_NAME) p.name = std::move(name);
        if (flags & DPNINFO_DATA) p.data = std::move(data);
        p.infoFlags |= flags & (DPNINFO_NAME | DPNINFO_DATA);
        id = p.id;
        ctx = p.ctx;
    }
    // The same change is reported under a different message for each role: as the server's to a
    // client, as a client's to a server, as a peer's between peers.
    if (role_ == Role::Client) {
        MsgServerInfo m;
        m.dpnidServer = id;
        m.pvPlayerContext = ctx;
        Call(DPN_MSGID_SERVER_INFO, &m);
    } else if (role_ == Role::Server) {
        MsgClientInfo m;
        m.dpnidClient = id;
        m.pvPlayerContext = ctx;
        Call(DPN_MSGID_CLIENT_INFO, &m);
    } else {
        MsgPeerInfo m;
        m.dpnidPeer = id;
        m.pvPlayerContext = ctx;
        Call(DPN_MSGID_PEER_INFO, &m);
    }
}

void SessionCore::OnTerminate(ENetPeer* peer, Conn& conn, wire::Reader& r) {
    const HRESULT hr = static_cast<HRESULT>(r.u32());
    std::vector<std::uint8_t> data = r.blob();
    if (!r.atEnd()) return;
    {
        std::lock_guard lk(mu_);
        // Only the session host can end the session for us.
        if (role_ == Role::Server || conn.player == 0 || conn.player != hostId_) return;
    }
    (void)peer;
    // The end of a session is reported as a failure in any case, so a success code from the host
    // is replaced.
    EndSession(Failed(hr) ? hr : DPNERR_HOSTTERMINATEDSESSION, data, DPNDESTROYPLAYERREASON_SESSIONTERMINATED);
}

void SessionCore::OnGroupFrame(Conn& conn, wire::Reader& r) {
    if (role_ != Role::Peer) return;
    const std::uint8_t op = r.u8();
    const DPNID gid = r.u32();
    const DPNID pid = r.u32();
    const DWORD flags = r.u32();
    std::u16string name = r.text();
    std::vector<std::uint8_t> data = r.blob();
    // Neither 0 nor 0xFFFFFFFF is accepted as a group id.
    if (!r.atEnd() || gid == 0 || gid == 0xFFFFFFFF) return;
    // Filled while the table is changed under mu_ and run after the lock is released, because it
    // calls the handler.
    Task notice;
    {
        std::lock_guard lk(mu_);
        if (conn.player == 0 || players_.count(conn.player) == 0) return;
        switch (op) {
            case wire::kGroupCreate: {
                // Groups and players share one range of ids, so an id in use on either side is
                // refused.
                if (groups_.count(gid) != 0 || players_.count(gid) != 0) return;
                Group g;
                g.id = gid;
                g.name = std::move(name);
                g.data = std::move(data);
                g.infoFlags = flags & (DPNINFO_NAME | DPNINFO_DATA);
                groups_[gid] = std::move(g);
                const DPNID owner = conn.player;
                notice = [this, gid, owner] {
                    MsgCreateGroup m;
                    m.dpnidGroup = gid;
                    m.dpnidOwner = owner;
                    Call(DPN_MSGID_CREATE_GROUP, &m);
                    std::lock_guard l2(mu_);
                    // The handler may have destroyed the group again, so the context is stored
                    // only when the group is still there.
                    auto g2 = groups_.find(gid);
                    if (g2 != groups_.end()) g2->second.ctx = m.pvGroupContext;
                };
                break;
            }
            case wire::kGroupDestroy: {
                auto g = groups_.find(gid);
                if (g == groups_.end()) return;
                void* ctx = g->second.ctx;
                // Collected before the erase, since the notice still has to tell about the
                // members.
                GroupMembers members = GroupMembersLocked(g->second);
                groups_.erase(g);
                notice = [this, gid, ctx, members] { NotifyGroupDestroyed(gid, ctx, members); };
                break;
            }
            case wire::kGroupAdd:
            case wire::kGroupRemove: {
                auto g = groups_.find(gid);
                auto p = players_.find(pid);
                if (g == groups_.end() || p == players_.end()) return;
                const bool add = op == wire::kGroupAdd;
                // The set reports whether anything changed: adding a member twice or removing a
                // stranger gives no notice.
                if (add ? !g->second.members.insert(pid).second : g->second.members.erase(pid) == 0) return;
                void* gctx = g->second.ctx;
                void* pctx = p->second.ctx;
                notice = [this, gid, pid, gctx, pctx, add] {
                    MsgAddPlayerToGroup m;
                    m.dpnidGroup = gid;
                    m.pvGroupContext = gctx;
                    m.dpnidPlayer = pid;
                    m.pvPlayerContext = pctx;
                    Call(add ? DPN_MSGID_ADD_PLAYER_TO_GROUP : DPN_MSGID_REMOVE_PLAYER_FROM_GROUP, &m);
                };
                break;
            }
            case wire::kGroupInfo: {
                auto g = groups_.find(gid);
                if (g == groups_.end()) return;
                if (flags & DPNINFO_NAME) g->second.name = std::move(name);
                if (flags & DPNINFO_DATA) g->second.data = std::move(data);
                g->second.infoFlags |= flags & (DPNINFO_NAME | DPNINFO_DATA);
                void* ctx = g->second.ctx;
                notice = [this, gid, ctx] {
                    MsgGroupInfo m;
                    m.dpnidGroup = gid;
                    m.pvGroupContext = ctx;
                    Call(DPN_MSGID_GROUP_INFO, &m);
                };
                break;
            }
            default:
                return;
        }
    }
    if (notice) notice();
}

// ------------------------------------------------------------------------------------------------ leaving
void SessionCore::RemovePlayer(DPNID id, DWORD reason, HRESULT sendResult) {
    // Messages are gathered while the tables are locked and sent afterwards, when the entry is
    // already gone.
    std::vector<MsgAddPlayerToGroup> removals;
    MsgDestroyPlayer dp;
    {
        std::lock_guard lk(mu_);
        auto it = players_.find(id);
        if (it == players_.end()) return;
        Player& p = it->second;
        // Queued sends and waits for processing end with sendResult before the entry goes, so none
        // is left without a result. Packets already with ENet are settled in ProcessFreed.
        CancelQueuedLocked(p, 7, nullptr, sendResult);
        for (auto& [seq, w] : p.cop) FinishPieceLocked(w.op, sendResult);
        p.cop.clear();
        for (auto& [gid, g] : groups_) {
            if (g.members.erase(id) != 0) {
                MsgAddPlayerToGroup m;
                m.dpnidGroup = gid;
                m.pvGroupContext = g.ctx;
                m.dpnidPlayer = id;
                m.pvPlayerContext = p.ctx;
                removals.push_back(m);
            }
        }
        const bool wasCreated = p.created;
        dp.dpnidPlayer = id;
        dp.pvPlayerContext = p.ctx;
        dp.dwReason = reason;
        // In-flight packets of this player report back through their trackers; keep nothing else.
        players_.erase(it);
        // A client gets no player messages, and a player that was not created was not announced,
        // so there is nothing to take back.
        if (!wasCreated || role_ == Role::Client) return;
    }
    // The player leaves its groups first and is destroyed last, so the handler still knows it when
    // the group messages arrive.
    for (auto& m : removals) Call(DPN_MSGID_REMOVE_PLAYER_FROM_GROUP, &m);
    Call(DPN_MSGID_DESTROY_PLAYER, &dp);
}

// Ends the session on this end, at the host's word or after losing it. The application hears of
// the termination first, then of the groups, then of the remote players, and of the local player
// last.
void SessionCore::EndSession(HRESULT hr, const std::vector<std::uint8_t>& data, DWORD reason) {
    std::vector<DPNID> remote;
    std::vector<ENetPeer*> peers;
    std::vector<MsgDestroyGroup> groups;
    DPNID local = 0;
    {
        std::lock_guard lk(mu_);
        // Further calls return here, so the messages go out once even when several links fail
        // together.
        if (terminated_) return;
        terminated_ = true;
        connected_ = false;
        if (role_ != Role::Client) {
            for (auto& [gid, g] : groups_) {
                MsgDestroyGroup m;
                m.dpnidGroup = gid;
                m.pvGroupContext = g.ctx;
                m.dwReason = DPNDESTROYGROUPREASON_SESSIONTERMINATED;
                groups.push_back(m);
            }
        }
        // Cleared before the players are removed, so RemovePlayer finds no memberships and sends
        // no remove-from-group messages.
        groups_.clear();
        for (auto& [id, p] : players_) {
            if (p.local) {
                local = id;
            } else {
                remote.push_back(id);
                if (p.peer != nullptr) peers.push_back(p.peer);
                // With the link cleared here and its connection erased below, a later disconnect
                // event for it changes nothing.
                p.peer = nullptr;
            }
        }
    }
    for (ENetPeer* p : peers) {
        conns_.erase(p);
        enet_peer_disconnect(p, 1);
    }
    MsgTerminateSession ts;
    ts.hResultCode = hr;
    ts.pvTerminateData = data.empty() ? nullptr : data.data();
    ts.dwTerminateDataSize = static_cast<DWORD>(data.size());
    Call(DPN_MSGID_TERMINATE_SESSION, &ts);
    for (auto& m : groups) Call(DPN_MSGID_DESTROY_GROUP, &m);
    // Works from the list of ids, because RemovePlayer erases entries from players_.
    for (DPNID id : remote) RemovePlayer(id, reason, DPNERR_CONNECTIONLOST);
    if (local != 0) RemovePlayer(local, reason, DPNERR_CONNECTIONLOST);
}

// ------------------------------------------------------------------------------------------------ timers
void SessionCore::Timers() {
    const std::uint64_t now = Now();
    // Pending connect.
    bool connectExpired = false;
    {
        std::lock_guard lk(mu_);
        connectExpired = connect_.active && now > connect_.deadline;
    }
    if (connectExpired) FinishConnect(DPNERR_NOCONNECTION, {});
    LinkUpkeep(now);
    // Connections that never finished joining or linking.
    for (auto it = conns_.begin(); it != conns_.end();) {
        // The link to the host is left out: the join has its own deadline in connect_, tested
        // above.
        if (it->second.player == 0 && it->second.kind != ConnKind::ToHost && now > it->second.deadline) {
            enet_peer_reset(it->first);
            it = conns_.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<std::pair<DPNHANDLE, void*>> finished;
    std::vector<EnumOp> toSend;
    {
        std::lock_guard lk(mu_);
        for (auto it = expected_.begin(); it != expected_.end();)
            it = now > it->second.deadline ? expected_.erase(it) : std::next(it);
        // Complete-on-process waits and queued unguaranteed sends past their time-out. A guaranteed send, once
        // accepted, is never dropped: it waits behind the in-flight cap however long that takes.
        for (auto& [id, p] : players_) {
            for (int prio = 0; prio < 3; ++prio) {
                auto& q = p.q[prio];
                for (auto it = q.begin(); it != q.end();) {
                    if (Expired(*it, now)) {
                        // Takes its own share of the operation before the erase destroys the
                        // queued piece.
                        auto op = it->op;
                        p.stats.dwPacketsDropped++;
                        p.stats.dwBytesDropped += static_cast<DWORD>(it->payload->size());
                        it = q.erase(it);
                        TimedOut(p.stats, prio)++;
                        FinishPieceLocked(op, DPNERR_TIMEDOUT);
                    } else {
                        ++it;
                    }
                }
            }
            for (auto w = p.cop.begin(); w != p.cop.end();) {
                // After the time-out a late kProcessed finds no entry in OnProcessed and is
                // ignored. A deadline of 0 waits without limit.
                if (w->second.deadline != 0 && now > w->second.deadline) {
                    auto op = w->second.op;
                    const int prio = w->second.prio;
                    w = p.cop.erase(w);
                    TimedOut(p.stats, prio)++;
                    FinishPieceLocked(op, DPNERR_TIMEDOUT);
                } else {
                    ++w;
                }
            }
        }
        // Enumerations.
        for (auto it = enums_.begin(); it != enums_.end();) {
            EnumOp& e = it->second;
            // With count 3, retry 1500, timeout 1000 and the first query at 0, the others leave at
            // 1500 and 3000, and the enumeration finishes in the first pass from 4000 on. An
            // INFINITE count or timeout does not finish by itself.
            const bool more = e.count == INFINITE || e.sent < e.count;
            if (more && now >= e.nextSend) {
                e.sent++;
                e.lastSend = now;
                e.nextSend = now + e.retry;
                // A copy, since the query is sent after mu_ is released and the original may be
                // gone by then.
                toSend.push_back(e);
            }
            // Asked again, because the query just sent may have been the last one.
            const bool moreAfter = e.count == INFINITE || e.sent < e.count;
            if (!moreAfter && e.timeout != INFINITE && now >= e.lastSend + e.timeout) {
                finished.emplace_back(e.handle, e.ctx);
                it = enums_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& e : toSend) SendEnumQuery(e);
    for (auto& [h, ctx] : finished) {
        MsgAsyncOpComplete m;
        m.hAsyncOp = h;
        m.pvUserContext = ctx;
        m.hResultCode = S_OK;
        Call(DPN_MSGID_ASYNC_OP_COMPLETE, &m);
    }
    if (!finished.empty()) cv_.notify_all();
}

// Goes straight through ENet's socket as a single datagram, without a connection; the answer comes
// back through OnRawDatagram. The host returns the time stamp unchanged, so the round trip needs
// no record on this end.
void SessionCore::SendEnumQuery(EnumOp& e) {
    wire::EnumQuery eq;
    eq.app = e.app;
    eq.nonce = e.nonce;
    eq.stamp = static_cast<std::uint32_t>(Now());
    std::vector<std::uint8_t> q = wire::WriteEnumQuery(eq);
    ENetBuffer b;
    b.data = q.data();
    b.dataLength = q.size();
    // The system refuses broadcasts on a socket without this option, so it is set before the send.
    if (e.broadcast) enet_socket_set_option(host_->socket, ENET_SOCKOPT_BROADCAST, 1);
    enet_socket_send(host_->socket, &e.addr, &b, 1);
}

// Takes the datagrams of host enumeration out of ENet's stream. A datagram with one of the two
// tags is used up even when it is malformed or unwanted; anything else returns 0 and goes to ENet.
// It runs inside enet_host_service, so it must not call the handler directly.
int SessionCore::OnRawDatagram(const ENetAddress& from, const std::uint8_t* data, std::size_t len) {
    if (len < 4) return 0;
    if (std::memcmp(data, wire::kEnumQueryTag, 4) == 0) {
        wire::EnumQuery query;
        if (!wire::ParseEnumQuery(data, len, &query)) return 1;
        const GUID app = query.app;
        const std::uint64_t now = Now();
        // Per-source rate limit, in a bounded table.
        if (rate_.size() >= kRateTableMax) {
            // A full table first drops the sources whose window has run out. If none can go, the
            // query stays unanswered.
            for (auto it = rate_.begin(); it != rate_.end();)
                it = now - it->second.windowStart >= 1000 ? rate_.erase(it) : std::next(it);
            if (rate_.size() >= kRateTableMax) return 1;
        }
        RateEntry& re = rate_[from.host];
        // A window of 1000 ms starts with a source's first query: its first eight are answered,
        // the ninth is dropped, and the count restarts with the first query after the window.
        if (now - re.windowStart >= 1000) {
            re.windowStart = now;
            re.count = 0;
        }
        if (++re.count > kEnumPerSecond) return 1;
        std::vector<std::uint8_t> reply;
        {
            std::lock_guard lk(mu_);
            // A server answers while it hosts; among peers only the current host does, until the
            // session ends.
            const bool host = role_ == Role::Server ? hosting_ : (role_ == Role::Peer && isHost_ && !terminated_);
            if (!host || closing_) return 1;
            // A null application GUID in the query matches any session.
            if (app != GUID_NULL && app != desc_.app) return 1;
            wire::EnumReply er;
            er.nonce = query.nonce;
            er.stamp = query.stamp;
            er.flags = desc_.flags;
            er.instance = desc_.instance;
            er.app = desc_.app;
            er.maxPlayers = desc_.maxPlayers;
            er.currentPlayers = static_cast<DWORD>(players_.size());
            er.name = desc_.name;
            reply = wire::WriteEnumReply(er);  // the name is cut so the reply stays within its bound
        }
        ENetBuffer b;
        b.data = reply.data();
        b.dataLength = reply.size();
        enet_socket_send(host_->socket, &from, &b, 1);
        return 1;
    }
    if (std::memcmp(data, wire::kEnumReplyTag, 4) == 0) {
        wire::EnumReply er;
        if (!wire::ParseEnumReply(data, len, &er)) return 1;
        const std::uint32_t nonce = er.nonce;
        const std::uint32_t stamp = er.stamp;
        auto d = std::make_shared<AppDesc>();
        d->flags = er.flags;
        d->instance = er.instance;
        d->app = er.app;
        d->maxPlayers = er.maxPlayers;
        d->currentPlayers = er.currentPlayers;
        d->name = std::move(er.name);
        void* ctx = nullptr;
        {
            std::lock_guard lk(mu_);
            bool found = false;
            for (auto& [h, e] : enums_)
                if (e.nonce == nonce && (e.app == GUID_NULL || e.app == d->app)) {
                    found = true;
                    ctx = e.ctx;
                }
            // No enumeration with this nonce: it has finished or was cancelled, so the late answer
            // is dropped.
            if (!found) return 1;
        }
        // Unsigned 32-bit arithmetic stays right when the clock wraps: sent at 4294967290 and
        // answered at 10 gives 16.
        const std::uint32_t rtt = static_cast<std::uint32_t>(Now()) - stamp;
        // Copied, because the reference leads to ENet's own field, which the next datagram
        // overwrites.
        const ENetAddress src = from;
        // Deferred until RunTasks, outside enet_host_service: Call releases the ENet lock, which
        // must not happen while ENet is in the middle of receiving.
        deferred_.push_back([this, d, ctx, rtt, src] {
            Address sender;
            AppendAddress(&sender, src.host, src.port);
            Address device;
            AppendAddress(&device, 0, boundPort_);
            std::u16string name = d->name;
            ApplicationDesc ad;
            ad.dwFlags = d->flags;
            ad.guidInstance = d->instance;
            ad.guidApplication = d->app;
            ad.dwMaxPlayers = d->maxPlayers;
            ad.dwCurrentPlayers = d->currentPlayers;
            // Points into the local copy of the name, so it is valid only while the handler runs.
            ad.pwszSessionName = name.c_str();
            MsgEnumHostsResponse m;
            m.pAddressSender = &sender;
            m.pAddressDevice = &device;
            m.pApplicationDescription = &ad;
            m.pvUserContext = ctx;
            m.dwRoundTripLatencyMS = rtt;
            {
                // The enumeration may have ended meanwhile.
                std::lock_guard lk(mu_);
                if (closing_ && stop_.load()) return;
            }
            Call(DPN_MSGID_ENUM_HOSTS_RESPONSE, &m);
        });
        return 1;
    }
    return 0;
}

// ------------------------------------------------------------------------------------------------ sending
void SessionCore::DrainLocked(DPNID id, Player& p, std::uint64_t now, std::vector<Out>& out) {
    // Strict order: a lower priority gets its turn only when the higher queues are empty. The
    // in-flight cap is shared, so a full one stops all three.
    for (int prio = 0; prio < 3; ++prio) {
        auto& q = p.q[prio];
        while (!q.empty() && p.inflight < kMaxInflight) {
            Piece pc = std::move(q.front());
            q.pop_front();
            // A piece may have waited behind the cap past its time, so the deadline is tested once
            // more just before sending.
            if (Expired(pc, now)) {
                TimedOut(p.stats, prio)++;
                p.stats.dwPacketsDropped++;
                p.stats.dwBytesDropped += static_cast<DWORD>(pc.payload->size());
                FinishPieceLocked(pc.op, DPNERR_TIMEDOUT);
                continue;
            }
            const DWORD f = pc.op->flags;
            const bool guaranteed = (f & DPNSEND_GUARANTEED) != 0;
            const bool cop = (f & DPNSEND_COMPLETEONPROCESS) != 0;
            wire::Writer w;
            w.u8(wire::kData);
            w.u8(static_cast<std::uint8_t>((guaranteed ? wire::kDataGuaranteed : 0) |
                                           (cop ? wire::kDataCompleteOnProcess : 0)));
            // Owned here until the packet exists; from then on it lives until the packet is freed.
            auto* t = new Tracker;
            t->core = this;
            t->player = id;
            t->op = pc.op;
            t->peer = p.peer;
            t->cop = cop;
            if (cop) {
                t->seq = p.nextSeq++;
                // When the counter wraps to 0 it is moved on to 1, so 0 is not handed out after a
                // wrap.
                if (p.nextSeq == 0) p.nextSeq = 1;
                w.u32(t->seq);
                // Entered before the packet leaves, so the answer finds its wait however soon it
                // comes.
                p.cop[t->seq] = CopWait{pc.op, pc.deadline, prio};
            }
            w.bytes(pc.payload->data(), pc.payload->size());
            std::uint32_t pf = 0;
            std::uint8_t channel = 0;
            // Guaranteed data goes reliably on channel 0. Other data goes on channel 1, where ENet
            // drops what arrives behind a newer packet, or on channel 2 without any order when the
            // sender allowed that.
            if (guaranteed) {
                pf = ENET_PACKET_FLAG_RELIABLE;
            } else if (f & DPNSEND_NONSEQUENTIAL) {
                pf = ENET_PACKET_FLAG_UNSEQUENCED;
                channel = 2;
            } else {
                channel = 1;
            }
            // Without this flag ENet sends the fragments of a large unreliable packet reliably.
            // The size includes this layer's header: a payload of 1199 with the 2 header bytes
            // makes 1201 and gets the flag, 1198 does not.
            if (!guaranteed && w.data().size() > 1200) pf |= ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
            ENetPacket* pkt = enet_packet_create(w.data().data(), w.data().size(), pf);
            if (pkt == nullptr) {
                // No packet, no answer: the wait entered above is taken back before the send is
                // finished as failed.
                if (cop) p.cop.erase(t->seq);
                delete t;
                FinishPieceLocked(pc.op, E_OUTOFMEMORY);
                continue;
            }
            pkt->userData = t;
            pkt->freeCallback = FreeThunk;
            // Counted before ENet has the packet. ProcessFreed counts it down again when the
            // packet is freed, also when the send fails.
            p.inflight++;
            p.bytesSentTotal += w.data().size();
            if (guaranteed) {
                p.stats.dwBytesSentGuaranteed += static_cast<DWORD>(w.data().size());
                p.stats.dwPacketsSentGuaranteed++;
            } else {
                p.stats.dwBytesSentNonGuaranteed += static_cast<DWORD>(w.data().size());
                p.stats.dwPacketsSentNonGuaranteed++;
            }
            Transmitted(p.stats, prio)++;
            // Only collected here, since mu_ is held; SendOut hands the packets to ENet
            // afterwards.
            out.push_back(Out{p.peer, pkt, channel, t});
        }
    }
}

void SessionCore::SendOut(std::vector<Out>& out) {
    for (auto& o : out) {
        if (enet_peer_send(o.peer, o.channel, o.pkt) < 0) {
            // Marked by hand, because the peer may still be live, in which case OnPacketFreed
            // would take the packet for delivered.
            o.t->failed = true;
            enet_packet_destroy(o.pkt);  // the free callback reports the failure
        }
    }
    out.clear();
}

// Moves queued sends of all linked players to ENet and refreshes their connection statistics on
// the way.
void SessionCore::Pump() {
    std::vector<Out> out;
    const std::uint64_t now = Now();
    {
        std::lock_guard lk(mu_);
        const bool stats = now - lastStats_ >= 1000;
        if (stats) lastStats_ = now;
        for (auto& [id, p] : players_) {
            if (p.local || p.peer == nullptr || !p.created) continue;
            p.stats.dwRoundTripLatencyMS = p.peer->roundTripTime;
            p.stats.dwPacketsRetried = p.peer->packetsLost;
            if (stats) {
                // The figure is the growth since the last sample, at least 1000 ms ago: totals of
                // 40000 and then 52000 give 12000.
                p.stats.dwThroughputBPS = static_cast<DWORD>(p.bytesSentTotal - p.lastBytes);
                p.stats.dwPeakThroughputBPS = std::max(p.stats.dwPeakThroughputBPS, p.stats.dwThroughputBPS);
                p.lastBytes = p.bytesSentTotal;
            }
            DrainLocked(id, p, now, out);
        }
    }
    if (!out.empty()) {
        // Both stamps keep the service thread watching for an answer in Run.
        lastActiveUs_ = NowUs();
        lastSendUs_.store(lastActiveUs_, std::memory_order_relaxed);
    }
    SendOut(out);
}

// The second half of OnPacketFreed: settles the sends whose packets ENet has let go of and makes
// room under the in-flight cap.
void SessionCore::ProcessFreed() {
    if (freed_.empty()) return;
    std::vector<Tracker*> list;
    // Swapped out, so that freed_ is empty again for packets freed from now on.
    list.swap(freed_);
    std::lock_guard lk(mu_);
    for (Tracker* t : list) {
        auto it = players_.find(t->player);
        if (it != players_.end()) {
            Player& p = it->second;
            if (p.inflight > 0) p.inflight--;
            // Arrival alone does not finish such a send; OnProcessed or the time-out in Timers
            // does. Only a lost packet ends it here, and only when its wait still exists.
            if (t->cop) {
                if (t->failed) {
                    auto w = p.cop.find(t->seq);
                    if (w != p.cop.end()) {
                        p.cop.erase(w);
                        FinishPieceLocked(t->op, DPNERR_CONNECTIONLOST);
                    }
                }
            } else {
                FinishPieceLocked(t->op, t->failed ? DPNERR_CONNECTIONLOST : S_OK);
            }
        } else if (!t->cop) {
            // The player has gone: what it still had in flight did not arrive for sure.
            FinishPieceLocked(t->op, DPNERR_CONNECTIONLOST);
        }
        // The tracker ends here whether or not its player still exists.
        delete t;
    }
}

// ------------------------------------------------------------------------------------------------ close
void SessionCore::Teardown() {
    std::vector<ENetPeer*> peers;
    // The connections are forgotten before they are cut. The immediate disconnect tells the far
    // end, resets the peer and raises no event here, so the players are removed explicitly further
    // down.
    for (auto& [p, c] : conns_) peers.push_back(p);
    conns_.clear();
    for (ENetPeer* p : peers) enet_peer_disconnect_now(p, 1);
    // Cutting the links made ENet free their packets; those sends are settled while the player
    // entries still exist.
    ProcessFreed();
    if (true) {
        bool pending;
        {
            std::lock_guard lk(mu_);
            pending = connect_.active;
        }
        // A join still open ends as cancelled, so a Connect waiting for it can return.
        if (pending) FinishConnect(DPNERR_USERCANCEL, {});
    }
    std::vector<std::pair<DPNHANDLE, void*>> enums;
    std::vector<MsgDestroyGroup> groups;
    std::vector<DPNID> remote;
    DPNID local = 0;
    {
        std::lock_guard lk(mu_);
        for (auto& [h, e] : enums_) enums.emplace_back(h, e.ctx);
        enums_.clear();
        for (auto& [id, p] : players_) {
            // Sends that have not reached ENet and waits for processing end as cancelled; the
            // RunTasks below delivers what that posts.
            CancelQueuedLocked(p, 7, nullptr, DPNERR_USERCANCEL);
            for (auto& [seq, w] : p.cop) FinishPieceLocked(w.op, DPNERR_USERCANCEL);
            p.cop.clear();
            p.peer = nullptr;
            if (p.local) local = id;
            else remote.push_back(id);
        }
        // After EndSession the groups have been reported already, and a client gets no group
        // messages.
        if (role_ != Role::Client && !terminated_) {
            for (auto& [gid, g] : groups_) {
                MsgDestroyGroup m;
                m.dpnidGroup = gid;
                m.pvGroupContext = g.ctx;
                m.dwReason = DPNDESTROYGROUPREASON_SESSIONTERMINATED;
                groups.push_back(m);
            }
        }
        groups_.clear();
    }
    RunTasks();
    for (auto& [h, ctx] : enums) {
        MsgAsyncOpComplete m;
        m.hAsyncOp = h;
        m.pvUserContext = ctx;
        m.hResultCode = DPNERR_USERCANCEL;
        Call(DPN_MSGID_ASYNC_OP_COMPLETE, &m);
    }
    // The same order as in EndSession: groups, remote players, and the local player last.
    for (auto& m : groups) Call(DPN_MSGID_DESTROY_GROUP, &m);
    for (DPNID id : remote) RemovePlayer(id, DPNDESTROYPLAYERREASON_NORMAL, DPNERR_USERCANCEL);
    if (local != 0) RemovePlayer(local, DPNDESTROYPLAYERREASON_NORMAL, DPNERR_USERCANCEL);
    enet_host_destroy(host_);
    {
        std::lock_guard lk(mu_);
        // Cleared under mu_, where DoWork and SetSPCaps look at it.
        host_ = nullptr;
    }
    // Destroying the host may free further packets, so their trackers are collected once more.
    ProcessFreed();
    RunTasks();
    std::lock_guard lk(mu_);
    // Anything still open completes now; no handler call follows.
    for (auto& [h, op] : sendOps_) op->done = true;
    sendOps_.clear();
    tasks_.clear();
    // Wakes the threads that wait for an operation, after all marks are set.
    cv_.notify_all();
}

}  // namespace dp
