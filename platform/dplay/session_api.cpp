// The calls of the session objects that start, join, send, cancel and end sessions. They run on the
// caller's thread, take the layer lock briefly and hand ENet work to the service thread; a send leaves from
// the caller's thread itself when ENet is free at that moment.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

#include "platform/dplay/core.h"
#include "platform/dplay/netif.h"

namespace dp {

namespace {

// ENet is initialised once per process, however many session objects exist. gEnetOk keeps the
// outcome, so after a failure each later attempt to create a host gets DPNERR_GENERIC without a
// new try.
std::once_flag gEnetOnce;
bool gEnetOk = false;

// Player and group ids handed out by hosts in this process: never 0 or 0xFFFFFFFF, never reused.
std::atomic<std::uint32_t> gNextId{[] {
    // The first id lies between 0x00100000 and 0x001FFFFF: the low 20 bits are random and the
    // added bit keeps it well above 0, which SendTo reads as "everybody".
    std::random_device rd;
    return 0x00100000u + (rd() & 0x000FFFFFu);
}()};

constexpr DWORD kSendFlags = DPNSEND_NOCOPY | DPNSEND_NOCOMPLETE | DPNSEND_COMPLETEONPROCESS | DPNSEND_GUARANTEED |
                             DPNSEND_NONSEQUENTIAL | DPNSEND_NOLOOPBACK | DPNSEND_PRIORITY_LOW |
                             DPNSEND_PRIORITY_HIGH | DPNSEND_COALESCE | DPNSEND_SYNC;
// 8 MiB (8388608 bytes) for the sum of a send's buffers. EnsureHostLocked derives ENet's own
// packet limits from it, so a change here moves both ends.
constexpr std::size_t kMaxSendSize = 8u << 20;
// Flushes from senders' threads: one per 10 us on average, bursts of up to 16 (see SendTo).
constexpr std::uint64_t kQuietUs = 20;           // a send this long after the caller's last one leaves at once
constexpr std::uint64_t kFlushIntervalUs = 100;  // the longest a burst of sends gathers on the caller's thread
// Connection slots beyond the player limit: joins that are refused, links of players still leaving.
constexpr std::size_t kJoinSlotMargin = 6;
constexpr std::size_t kInlineTargets = 4;  // sends to more players leave from the service thread

// Fails on a port above 65535, a name over 255 characters or a failed lookup. A missing name is no
// failure: out gets the broadcast address and hasName is false, which EnumHosts accepts and
// Connect refuses. The lookup may block, so both callers run it before they take the layer lock.
bool ResolveHost(const Address* a, std::uint16_t defPort, ENetAddress* out, bool* hasName) {
    std::string name;
    *hasName = a != nullptr && a->GetString(DPNA_KEY_HOSTNAME, &name) && !name.empty();
    DWORD port = defPort;
    if (a != nullptr) a->GetDword(DPNA_KEY_PORT, &port);
    // Tested before the narrowing cast, which would turn 65536 into port 0.
    if (port > 0xFFFF) return false;
    out->port = static_cast<enet_uint16>(port);
    if (!*hasName) {
        out->host = ENET_HOST_BROADCAST;
        return true;
    }
    if (name.size() > 255) return false;
    // ENet fills in only the host part here, so the port set above stays.
    return enet_address_set_host(out, name.c_str()) == 0;
}

// The local end named by a device address: its "port" (or defPort) and, with a "device", that interface.
HRESULT DeviceBind(const Address* dev, std::uint16_t defPort, ENetAddress* bind) {
    // Without a device address the socket listens on all interfaces at defPort. Host passes the
    // default port; Connect and EnumHosts pass 0, which lets the system pick a free one.
    bind->host = ENET_HOST_ANY;
    bind->port = defPort;
    if (dev == nullptr) return S_OK;
    DWORD port;
    if (dev->GetDword(DPNA_KEY_PORT, &port)) {
        if (port > 0xFFFF) return DPNERR_INVALIDDEVICEADDRESS;
        bind->port = static_cast<enet_uint16>(port);
    }
    GUID device;
    if (dev->GetGuid(DPNA_KEY_DEVICE, &device)) {
        std::uint32_t ip;
        if (!netif::DeviceIp(device, &ip)) return DPNERR_INVALIDDEVICEADDRESS;
        bind->host = ip;
    }
    return S_OK;
}

}  // namespace

SessionCore::SessionCore(Role role) : role_(role) {}

SessionCore::~SessionCore() {
    bool init;
    {
        // The flag is read in a block of its own because Close takes mu_ itself, and the mutex is
        // not recursive.
        std::lock_guard lk(mu_);
        init = initialized_;
    }
    if (init && !OnServiceThread()) Close(0);
    // Still joinable only when Close did not get to wait for the thread. A thread cannot join
    // itself, so when the last reference goes away on the service thread it is detached instead;
    // destroying a joinable std::thread would end the process.
    if (thread_.joinable()) {
        if (OnServiceThread()) thread_.detach();
        else thread_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Milliseconds of the steady clock, which a change of the system time does not move. Deadlines and
// send times use this unit; the flush pacing uses NowUs, and the two must not be mixed.
std::uint64_t SessionCore::Now() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint64_t SessionCore::NowUs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Takes no lock, so it may be called with the layer lock held or not. The work must be queued
// before the call, or the service thread may look, find nothing and go back to sleep.
void SessionCore::Wake() {
    if (OnServiceThread()) {
        // Work posted by the service thread itself: the loop goes round once more without sleeping.
        selfWake_ = true;
        return;
    }
    // One wake-up at a time is enough: the service thread clears the mark before it looks at its work.
    if (wakePending_.exchange(true)) return;
    // Before a host exists there is no fd to write to. The task simply stays in tasks_ until
    // EnsureHostLocked starts the thread.
    if (wakeFd_ >= 0) {
        std::uint64_t one = 1;
        // The result can be ignored: a non-blocking eventfd refuses the write only when its
        // counter is full, and then it is readable anyway.
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

// For callers without the layer lock. Code that holds mu_ pushes to tasks_ directly and calls
// Wake, since Post would lock the mutex a second time.
void SessionCore::Post(Task t) {
    {
        std::lock_guard lk(mu_);
        tasks_.push_back(std::move(t));
    }
    Wake();
}

// One sequence serves sends, connects and enumerations. It runs up to 0x7FFFFFFE and then starts
// again at 1; 0 is left out because CancelAsyncOperation takes it as "no particular operation".
DPNHANDLE SessionCore::NewHandleLocked() {
    DPNHANDLE h = nextHandle_++;
    if (nextHandle_ == 0 || nextHandle_ >= 0x7FFFFFFF) nextHandle_ = 1;
    return h;
}

DPNID SessionCore::AllocIdLocked() {
    // After a host migration the new host continues above every id it knows.
    DPNID highest = 0;
    for (auto& [id, p] : players_) highest = std::max(highest, id);
    for (auto& [id, g] : groups_) highest = std::max(highest, id);
    std::uint32_t cur = gNextId.load();
    // Lifts the process-wide counter past the highest known id. With highest 0x00150000 and the
    // counter at 0x00120000, it becomes 0x00150001, the next id handed out. A failed exchange
    // reloads cur, so the loop also ends when another session has already moved the counter
    // further.
    while (cur <= highest && !gNextId.compare_exchange_weak(cur, highest + 1)) {
    }
    while (true) {
        DPNID id = gNextId.fetch_add(1);
        if (id == 0 || id == 0xFFFFFFFF) continue;
        if (players_.count(id) || groups_.count(id)) continue;
        return id;
    }
}

// A server is the host just while it hosts. For the other roles isHost_ decides, because a peer
// can be connected to a session without being its host.
bool SessionCore::IsHostLocked() const { return role_ == Role::Server ? hosting_ : isHost_; }

HRESULT SessionCore::CheckStructSize(DWORD size, std::size_t expected) const {
    return size == expected ? S_OK : DPNERR_INVALIDPARAM;
}

// Enter with lk held: it is released during the wait and held again on return, and pred runs under
// it. Nothing tells a timeout from success, so a caller that cares must look at the state again.
// On the service thread this would block the very thread that makes pred true.
void SessionCore::WaitDone(std::unique_lock<std::mutex>& lk, const std::function<bool()>& pred,
                           std::uint64_t maxMs) {
    cv_.wait_for(lk, std::chrono::milliseconds(maxMs), pred);
}

// The first caller decides the bind address and the number of slots. While a host exists later
// values are ignored, so a Connect after an EnumHosts goes on with the enumeration's socket. host_
// and wakeFd_ are set only once both have been created.
HRESULT SessionCore::EnsureHostLocked(const ENetAddress* bind, std::size_t peers) {
    if (host_ != nullptr) return S_OK;
    std::call_once(gEnetOnce, [] { gEnetOk = enet_initialize() == 0; });
    if (!gEnetOk) return DPNERR_GENERIC;
    // Three channels, of which unguaranteed sends use 1 (in sequence) and 2 (unsequenced). The
    // zeros leave bandwidth unlimited. A null result usually means the address could not be bound,
    // hence the error below.
    ENetHost* h = enet_host_create(bind, peers, 3, 0, 0);
    if (h == nullptr) return DPNERR_INVALIDDEVICEADDRESS;
    // Nothing the layer sends is larger; bigger packets from the network are refused by ENet itself.
    h->maximumPacketSize = kMaxSendSize + 64;
    // Room for four of the largest packets, 33554688 bytes, as the limit on what one peer may have
    // waiting for delivery.
    h->maximumWaitingData = 4 * (kMaxSendSize + 64);
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // With bind port 0 the system has chosen the port, so the real one is read back from the
    // socket for BoundPort.
    if (::getsockname(h->socket, reinterpret_cast<sockaddr*>(&sa), &len) == 0) boundPort_ = ntohs(sa.sin_port);
    int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        enet_host_destroy(h);
        return DPNERR_GENERIC;
    }
    // Raw datagrams (enumeration) go through a hook that finds this object on the service thread.
    h->intercept = DplayInterceptThunk;
    host_ = h;
    wakeFd_ = fd;
    wakePending_ = false;  // a mark left by an earlier session would hold back the first wake-ups
    // Zero puts the last send far in the past, so the first send of the new session counts as
    // quiet and is flushed at once.
    lastCallerSendUs_ = lastCallerFlushUs_ = 0;
    flushHeld_ = false;
    // Put at the front so that it runs before any task that was posted while there was no thread
    // yet.
    if (spcapsSet_) tasks_.push_front([this] { ApplySocketBuffers(); });
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    threadId_ = thread_.get_id();
    return S_OK;
}

// Called once for each target of a send as its piece ends. The first failure is kept: if one of
// three pieces is cancelled, the send ends with that error even when the other two succeed. The
// third call brings remaining to 0, wakes synchronous senders and, where wanted, posts the
// completion message. A null or finished op is ignored.
void SessionCore::FinishPieceLocked(const std::shared_ptr<SendOp>& op, HRESULT r) {
    if (!op || op->done) return;
    if (Failed(r) && Succeeded(op->result)) op->result = r;
    if (--op->remaining > 0) return;
    op->done = true;
    // From here on the handle is unknown, and cancelling it gives DPNERR_INVALIDHANDLE.
    sendOps_.erase(op->handle);
    cv_.notify_all();
    if (op->notify) {
        const DWORD elapsed = static_cast<DWORD>(Now() - op->start);
        // The send record has just left sendOps_, so the task holds a reference of its own until
        // the handler has seen it. The handler is called from a task because mu_ is held here and
        // the handler may call back into this object.
        auto o = op;
        tasks_.push_back([this, o, elapsed] {
            MsgSendComplete m;
            m.hAsyncOp = o->handle;
            m.pvUserContext = o->ctx;
            m.hResultCode = o->result;
            m.dwSendTime = elapsed;
            Call(DPN_MSGID_SEND_COMPLETE, &m);
        });
        Wake();
    }
}

// Bit n of prioMask selects queue n, so 5 (binary 101) empties the high and low queues and leaves
// the normal one. A null only matches every piece. Only pieces still queued here can be taken
// back; with none found the answer is DPNERR_CANNOTCANCEL.
HRESULT SessionCore::CancelQueuedLocked(Player& p, int prioMask, const std::shared_ptr<SendOp>& only, HRESULT why) {
    bool any = false;
    for (int prio = 0; prio < 3; ++prio) {
        if (!(prioMask & (1 << prio))) continue;
        auto& q = p.q[prio];
        for (auto it = q.begin(); it != q.end();) {
            if (!only || it->op == only) {
                // Copied out first, since erasing the piece destroys its reference and
                // FinishPieceLocked still needs the record.
                auto op = it->op;
                it = q.erase(it);
                any = true;
                FinishPieceLocked(op, why);
            } else {
                ++it;
            }
        }
    }
    return any ? S_OK : DPNERR_CANNOTCANCEL;
}

// ------------------------------------------------------------------------------------------------ lifecycle
HRESULT SessionCore::Initialize(void* userCtx, MessageHandler handler, DWORD flags) {
    if (handler == nullptr) return DPNERR_INVALIDPARAM;
    if (flags & ~(DPNINITIALIZE_DISABLEPARAMVAL | DPNINITIALIZE_HINTLANSESSION | DPNINITIALIZE_DISABLELINKTUNING))
        return DPNERR_INVALIDFLAGS;
    std::lock_guard lk(mu_);
    if (initialized_) return DPNERR_ALREADYINITIALIZED;
    initialized_ = true;
    handler_ = handler;
    userCtx_ = userCtx;
    initFlags_ = flags;
    return S_OK;
}

HRESULT SessionCore::Close(DWORD flags) {
    if (flags & ~DPNCLOSE_IMMEDIATE) return DPNERR_INVALIDFLAGS;
    {
        std::lock_guard lk(mu_);
        if (!initialized_) return DPNERR_UNINITIALIZED;
        // The service thread cannot wait for itself: closing from inside the handler is refused.
        if (thread_.joinable() && OnServiceThread()) return DPNERR_NOTALLOWED;
        // mu_ is given up while the thread is awaited. This mark makes Host, Connect, SendTo and
        // EnumHosts refuse in the meantime, so no new session starts under the teardown.
        closing_ = true;
    }
    // Joined without the layer lock: the thread's remaining tasks take mu_, and holding it here
    // would leave both waiting for each other. stop_ is set before the wake-up so that the woken
    // thread sees it.
    if (thread_.joinable()) {
        stop_ = true;
        Wake();
        thread_.join();
    }
    std::lock_guard lk(mu_);
    // Only after the join, because until then the service thread may be waiting on this fd.
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    threadId_ = std::thread::id();
    // From here the object goes back to its state before Initialize, so it can be initialised and
    // used again.
    initialized_ = false;
    closing_ = false;
    handler_ = nullptr;
    userCtx_ = nullptr;
    hosting_ = connected_ = terminated_ = isHost_ = false;
    localId_ = hostId_ = 0;
    localCtx_ = nullptr;
    desc_ = AppDesc{};
    boundPort_ = 0;
    players_.clear();
    groups_.clear();
    sendOps_.clear();
    expected_.clear();
    connect_ = ConnectOp{};
    enums_.clear();
    // Tasks that did not run are dropped along with their messages; handler_ is already null by
    // now.
    tasks_.clear();
    conns_.clear();
    rate_.clear();
    deferred_.clear();
    stop_ = false;
    // Lets threads blocked in WaitDone test their condition again. A synchronous EnumHosts, for
    // one, finds its entry gone and returns.
    cv_.notify_all();
    return S_OK;
}

HRESULT SessionCore::Host(const ApplicationDesc* desc, Address* const* devices, DWORD numDevices,
                          const void* security, const void* credentials, void* playerContext, DWORD flags) {
    if (role_ == Role::Client) return DPNERR_INVALIDINTERFACE;
    if (desc == nullptr || CheckStructSize(desc->dwSize, sizeof(ApplicationDesc)) != S_OK) return DPNERR_INVALIDPARAM;
    if (flags & ~DPNHOST_OKTOQUERYFORADDRESSING) return DPNERR_INVALIDFLAGS;
    if (security != nullptr || credentials != nullptr) return DPNERR_INVALIDPARAM;
    if (desc->dwFlags & (DPNSESSION_FAST_SIGNED | DPNSESSION_FULL_SIGNED)) return DPNERR_UNSUPPORTED;
    const bool cs = (desc->dwFlags & DPNSESSION_CLIENT_SERVER) != 0;
    // The client/server flag must match the object: a server needs it, a peer must not have it.
    if (cs != (role_ == Role::Server)) return DPNERR_INVALIDFLAGS;
    if (numDevices > 0 && devices == nullptr) return DPNERR_INVALIDPARAM;
    if (desc->dwApplicationReservedDataSize > wire::kMaxBlob || desc->dwReservedDataSize > wire::kMaxBlob)
        return DPNERR_INVALIDPARAM;

    ENetAddress bind{};
    // Only the first device address is used; the rest of the list is not looked at.
    if (Failed(DeviceBind(numDevices > 0 ? devices[0] : nullptr, DPN_DEFAULT_PORT, &bind)))
        return DPNERR_INVALIDDEVICEADDRESS;

    std::unique_lock lk(mu_);
    if (!initialized_ || closing_) return DPNERR_UNINITIALIZED;
    if (hosting_ || connected_ || connect_.active || terminated_) return DPNERR_ALREADYCONNECTED;
    AppDesc d;
    d.flags = desc->dwFlags;
    // A null instance GUID asks for a fresh one, so that each session can be told apart from
    // others of the same application.
    d.instance = desc->guidInstance == GUID_NULL ? NewGuid() : desc->guidInstance;
    d.app = desc->guidApplication;
    d.maxPlayers = desc->dwMaxPlayers;
    if (desc->pwszSessionName != nullptr) d.name = std::u16string(desc->pwszSessionName).substr(0, wire::kMaxNameUnits);
    if (desc->pwszPassword != nullptr) {
        d.password = desc->pwszPassword;
        d.hasPassword = true;
    }
    if (desc->pvApplicationReservedData != nullptr) {
        const auto* p = static_cast<const std::uint8_t*>(desc->pvApplicationReservedData);
        d.appReserved.assign(p, p + desc->dwApplicationReservedDataSize);
    }
    if (desc->pvReservedData != nullptr) {
        const auto* p = static_cast<const std::uint8_t*>(desc->pvReservedData);
        d.reserved.assign(p, p + desc->dwReservedDataSize);
    }
    // ENet walks every connection slot at each service, so there are as many as the session can hold (the
    // host's own player counts, but a few joins that are being refused also need a slot to hear why);
    // "no limit" gets a generous fixed number.
    const std::size_t peers =
        d.maxPlayers == 0 ? 256 : std::min<std::size_t>(4095, std::size_t(d.maxPlayers) + kJoinSlotMargin);
    // Eight players give 14 slots and 5000 are capped at 4095, the most peers an ENet host can
    // have. Session fields are written only after this succeeds, so a failed bind leaves the
    // object free for another Host.
    const HRESULT made = EnsureHostLocked(&bind, peers);
    if (Failed(made)) return made;
    desc_ = std::move(d);
    localId_ = AllocIdLocked();
    hostId_ = localId_;
    isHost_ = true;
    hosting_ = true;
    localCtx_ = playerContext;
    Player self;
    self.id = localId_;
    self.local = true;
    self.ctx = playerContext;
    self.name = localName_;
    self.data = localData_;
    self.infoFlags = localInfoFlags_;
    // Set already here, before the handler has heard of the player, because SendTo skips players
    // that are not created.
    self.created = true;
    players_[localId_] = std::move(self);
    const DPNID id = localId_;
    // Shared rather than a plain local: the wait below gives up after 5 seconds, and the task may
    // then still run after Host has returned and its stack is gone.
    auto delivered = std::make_shared<bool>(false);
    tasks_.push_back([this, id, playerContext, delivered] {
        MsgCreatePlayer m;
        m.dpnidPlayer = id;
        m.pvPlayerContext = playerContext;
        Call(DPN_MSGID_CREATE_PLAYER, &m);
        std::lock_guard l2(mu_);
        // Looked up again because mu_ was free while the handler ran and the player may have gone.
        // The handler may also have put its own context into the message, and that one is kept.
        auto it = players_.find(id);
        if (it != players_.end()) {
            it->second.ctx = m.pvPlayerContext;
            it->second.created = true;
        }
        localCtx_ = m.pvPlayerContext;
        *delivered = true;
        cv_.notify_all();
    });
    Wake();
    // When Host is called from the handler, the task can run only after the handler returns, so
    // waiting here would just use up the 5 seconds.
    if (!OnServiceThread()) WaitDone(lk, [&] { return *delivered; }, 5000);
    return S_OK;
}

HRESULT SessionCore::Connect(const ApplicationDesc* desc, const Address* host, const Address* device,
                             const void* security, const void* credentials, const void* connectData,
                             DWORD connectDataSize, void* playerContext, void* asyncCtx, DPNHANDLE* h,
                             DWORD flags) {
    if (role_ == Role::Server) return DPNERR_INVALIDINTERFACE;
    if (desc == nullptr || CheckStructSize(desc->dwSize, sizeof(ApplicationDesc)) != S_OK) return DPNERR_INVALIDPARAM;
    if (flags & ~(DPNCONNECT_SYNC | DPNCONNECT_OKTOQUERYFORADDRESSING)) return DPNERR_INVALIDFLAGS;
    const bool sync = (flags & DPNCONNECT_SYNC) != 0;
    if (!sync && h == nullptr) return DPNERR_INVALIDPARAM;
    if (security != nullptr || credentials != nullptr) return DPNERR_INVALIDPARAM;
    if (connectDataSize > wire::kMaxBlob || (connectDataSize > 0 && connectData == nullptr)) return DPNERR_INVALIDPARAM;
    if (host == nullptr) return DPNERR_INVALIDHOSTADDRESS;
    ENetAddress addr{};
    bool hasName = false;
    // Unlike an enumeration, a connect needs a named host; the broadcast address that ResolveHost
    // gives without one is not accepted.
    if (!ResolveHost(host, DPN_DEFAULT_PORT, &addr, &hasName) || !hasName) return DPNERR_INVALIDHOSTADDRESS;
    ENetAddress bind{};
    if (Failed(DeviceBind(device, 0, &bind))) return DPNERR_INVALIDDEVICEADDRESS;

    std::unique_lock lk(mu_);
    if (!initialized_ || closing_) return DPNERR_UNINITIALIZED;
    if (connected_ || hosting_ || terminated_) return DPNERR_ALREADYCONNECTED;
    if (connect_.active) return DPNERR_CONNECTING;
    // A synchronous connect from the handler would wait for work that only this same thread can
    // do.
    if (sync && OnServiceThread()) return DPNERR_NOTALLOWED;
    // A client exchanges data with the host alone, so two slots are enough; a peer may hold links
    // to many players.
    const HRESULT made = EnsureHostLocked(&bind, role_ == Role::Client ? 2 : 256);
    if (Failed(made)) return made;
    connect_ = ConnectOp{};
    connect_.active = true;
    connect_.handle = NewHandleLocked();
    connect_.asyncCtx = asyncCtx;
    connect_.playerCtx = playerContext;
    // One timeout for the first try and one for each retry: 200 ms with 14 retries gives 200 * 15
    // = 3000 ms. The factors are widened first so that large settings cannot overflow 32 bits. The
    // result is kept between 1 second and 60 seconds.
    const std::uint64_t span =
        std::max<std::uint64_t>(1000, std::uint64_t(caps_.dwConnectTimeout) * (std::uint64_t(caps_.dwConnectRetries) + 1));
    connect_.deadline = Now() + std::min<std::uint64_t>(span, 60000);
    connect_.addr = addr;
    connect_.app = desc->guidApplication;
    connect_.instance = desc->guidInstance;
    if (desc->pwszPassword != nullptr) connect_.password = desc->pwszPassword;
    if (connectDataSize > 0) {
        const auto* p = static_cast<const std::uint8_t*>(connectData);
        connect_.connectData.assign(p, p + connectDataSize);
    }
    // There is a single connect_ slot, so the handle tells this attempt from a later one. The
    // posted task gets it, and the wait below compares it before it trusts done and result.
    const DPNHANDLE handle = connect_.handle;
    tasks_.push_back([this, handle] { StartConnectAttempt(handle); });
    Wake();
    if (h != nullptr) *h = handle;
    if (!sync) return DPNSUCCESS_PENDING;
    // Waits 3 seconds past the deadline, which gives the service thread time to end the attempt
    // itself and store the real result.
    WaitDone(lk, [&] { return connect_.done || connect_.handle != handle; }, (connect_.deadline - Now()) + 3000);
    if (connect_.handle == handle && connect_.done) return connect_.result;
    return DPNERR_NOCONNECTION;
}

// ------------------------------------------------------------------------------------------------ sending
DWORD& Transmitted(ConnectionInfo& s, int prio);  // session_service.cpp

// A send after a quiet spell leaves at once. Sends in quick succession share datagrams: the caller flushes
// at most every kFlushIntervalUs, and what it leaves unflushed the service thread flushes after a short hold
// (flushHeld_), so the last of a burst does not wait for a round of its own. False when the send was held.
bool SessionCore::FlushFromSenderLocked(ENetHost* host) {
    const std::uint64_t nowUs = NowUs();
    // Measured from the last send, held or not, so a steady stream never counts as quiet. With a
    // send every 15 us starting at 1000, the first is flushed, the ones from 1015 to 1090 are
    // held, and the one at 1105 is flushed because 100 us have passed since 1000.
    const bool quiet = nowUs >= lastCallerSendUs_ + kQuietUs;
    lastCallerSendUs_ = nowUs;
    lastSendUs_.store(nowUs, std::memory_order_relaxed);
    if (quiet || nowUs >= lastCallerFlushUs_ + kFlushIntervalUs) {
        lastCallerFlushUs_ = nowUs;
        enet_host_flush(host);
        return true;
    }
    // The flag alone does not rouse the service thread: both callers follow a false result with
    // Wake. The lock held here is enetMu_; they have released the layer lock by now.
    flushHeld_.store(true, std::memory_order_relaxed);
    return false;
}

// Works in three steps under the layer lock: find the targets, try the short path for a plain
// unguaranteed send, otherwise queue one piece for each target and drain the queues from this
// thread if ENet is free. A synchronous send then waits for its record to be done; others learn
// the result from the completion message, if they asked for one.
HRESULT SessionCore::SendTo(DPNID target, const BufferDesc* bufs, DWORD count, DWORD timeoutMs, void* ctx,
                            DPNHANDLE* h, DWORD flags) {
    if (bufs == nullptr || count == 0 || count > 64) return DPNERR_INVALIDPARAM;
    if (flags & ~kSendFlags) return DPNERR_INVALIDFLAGS;
    if ((flags & DPNSEND_PRIORITY_HIGH) && (flags & DPNSEND_PRIORITY_LOW)) return DPNERR_INVALIDFLAGS;
    if ((flags & DPNSEND_COMPLETEONPROCESS) && (flags & DPNSEND_NOCOMPLETE)) return DPNERR_INVALIDFLAGS;
    const bool sync = (flags & DPNSEND_SYNC) != 0;
    // The handle may be left out only when nobody will need it: a synchronous call returns the
    // result itself, and NOCOMPLETE sends no message.
    if (!sync && !(flags & DPNSEND_NOCOMPLETE) && h == nullptr) return DPNERR_INVALIDPARAM;
    std::size_t total = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (bufs[i].dwBufferSize > 0 && bufs[i].pBufferData == nullptr) return DPNERR_INVALIDPARAM;
        total += bufs[i].dwBufferSize;
        if (total > kMaxSendSize) return DPNERR_INVALIDPARAM;
    }
    std::unique_lock lk(mu_);
    if (!initialized_ || closing_) return DPNERR_UNINITIALIZED;
    if (role_ == Role::Client) {
        if (!connected_) return terminated_ ? DPNERR_CONNECTIONLOST : DPNERR_NOCONNECTION;
        // A client can send to its host only, so the id the caller gave is replaced.
        target = hostId_;
    } else {
        if (terminated_) return DPNERR_CONNECTIONLOST;
        if (!hosting_ && !connected_) return DPNERR_NOCONNECTION;
    }
    std::vector<Player*> targets;
    bool loop = false;
    const bool noLoop = (flags & DPNSEND_NOLOOPBACK) != 0;
    // NOLOOPBACK keeps the sender out of a send to a group or to everybody, but a send addressed
    // directly to the local player still arrives. Players not yet created or without a link are
    // passed over. The collected pointers hold only while mu_ is held.
    auto addPlayer = [&](Player& p, bool direct) {
        if (!p.created) return;
        if (p.local) {
            if (direct || !noLoop) loop = true;
        } else if (p.peer != nullptr) {
            targets.push_back(&p);
        }
    };
    if (target == 0) {
        for (auto& [id, p] : players_) addPlayer(p, false);
    } else if (auto g = groups_.find(target); g != groups_.end()) {
        for (DPNID m : g->second.members) {
            auto p = players_.find(m);
            if (p != players_.end()) addPlayer(p->second, false);
        }
    } else if (auto p = players_.find(target); p != players_.end() && p->second.created &&
                                               (p->second.local || p->second.peer != nullptr)) {
        addPlayer(p->second, true);
    } else {
        return role_ == Role::Client ? DPNERR_CONNECTIONLOST : DPNERR_INVALIDPLAYER;
    }
    if (role_ == Role::Client) loop = false;

    // An unguaranteed send that wants no completion, to one linked player with nothing queued before it,
    // goes straight into an ENet packet from the caller's buffers: no send record, no tracker, no copy.
    if ((flags & (DPNSEND_NOCOMPLETE | DPNSEND_GUARANTEED | DPNSEND_SYNC)) == DPNSEND_NOCOMPLETE && !loop &&
        targets.size() == 1 && targets[0]->linked && targets[0]->q[0].empty() && targets[0]->q[1].empty() &&
        targets[0]->q[2].empty() && !OnServiceThread() && tasks_.empty() && host_ != nullptr &&
        enetMu_.try_lock()) {
        // enetMu_ is held from here and must be unlocked by hand on each way out. It was the last
        // condition tested, so a send that fails an earlier one never takes it. The usual order is
        // enetMu_ before mu_; trying without waiting is what allows the reverse here.
        Player& p = *targets[0];
        const std::size_t size = 2 + total;
        std::uint32_t pf = 0;
        std::uint8_t channel = 1;
        if (flags & DPNSEND_NONSEQUENTIAL) {
            pf = ENET_PACKET_FLAG_UNSEQUENCED;
            channel = 2;
        }
        // Without this flag ENet sends the fragments of an oversized packet reliably, which would
        // make a large unguaranteed send wait for retransmissions.
        if (size > 1200) pf |= ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
        // Null data makes ENet only allocate the space. The two header bytes and the caller's
        // buffers are written straight into it: buffers of 10 and 20 bytes give size 32 and land
        // at offsets 2 and 12.
        ENetPacket* pkt = enet_packet_create(nullptr, size, pf);
        if (pkt == nullptr) {
            enetMu_.unlock();
            return E_OUTOFMEMORY;
        }
        pkt->data[0] = wire::kData;
        pkt->data[1] = 0;
        std::size_t at = 2;
        for (DWORD i = 0; i < count; ++i) {
            if (bufs[i].dwBufferSize > 0) std::memcpy(pkt->data + at, bufs[i].pBufferData, bufs[i].dwBufferSize);
            at += bufs[i].dwBufferSize;
        }
        const int prio = (flags & DPNSEND_PRIORITY_HIGH) ? 0 : (flags & DPNSEND_PRIORITY_LOW) ? 2 : 1;
        p.bytesSentTotal += size;
        p.stats.dwBytesSentNonGuaranteed += static_cast<DWORD>(size);
        p.stats.dwPacketsSentNonGuaranteed++;
        Transmitted(p.stats, prio)++;
        // Copied while mu_ is still held, since p and host_ may not be touched after the unlock.
        // enetMu_ keeps other threads out of ENet until the packet is handed over.
        ENetPeer* peer = p.peer;
        ENetHost* host = host_;
        // The caller gets a number, but no record goes into sendOps_, so this send cannot be
        // cancelled by it.
        const DPNHANDLE handle = NewHandleLocked();
        if (h != nullptr) *h = handle;
        lk.unlock();
        // ENet takes over the packet only on success; after a failure it still belongs to this
        // thread and must be freed here.
        if (enet_peer_send(peer, channel, pkt) < 0) enet_packet_destroy(pkt);
        const bool held = !FlushFromSenderLocked(host);
        ProcessFreed();
        enetMu_.unlock();
        // After the unlock, so that the woken service thread does not run straight into a lock
        // this thread still holds.
        if (held) Wake();
        return DPNSUCCESS_PENDING;
    }

    // One copy serves every target and the loopback task, and it lives as long as the last piece
    // that refers to it. The caller may reuse its buffers once SendTo returns.
    auto payload = std::make_shared<std::vector<std::uint8_t>>();
    payload->reserve(total);
    for (DWORD i = 0; i < count; ++i)
        payload->insert(payload->end(), bufs[i].pBufferData, bufs[i].pBufferData + bufs[i].dwBufferSize);

    auto op = std::make_shared<SendOp>();
    op->handle = NewHandleLocked();
    op->ctx = (flags & DPNSEND_NOCOMPLETE) ? nullptr : ctx;
    op->flags = flags;
    op->start = Now();
    op->notify = !sync && !(flags & DPNSEND_NOCOMPLETE);
    // One for each remote target and one for the local delivery: a group of the local player and
    // two linked ones gives 3, and the send is done after three FinishPieceLocked calls.
    op->remaining = static_cast<int>(targets.size()) + (loop ? 1 : 0);
    if (h != nullptr) *h = op->handle;
    if (op->remaining == 0) {
        // Nobody to send to: the send has succeeded.
        op->remaining = 1;
        // A caller that wants a completion message still gets it. The record was never put in
        // sendOps_, so the erase in there finds nothing.
        FinishPieceLocked(op, S_OK);
        return sync ? S_OK : DPNSUCCESS_PENDING;
    }
    sendOps_[op->handle] = op;
    const int prio = (flags & DPNSEND_PRIORITY_HIGH) ? 0 : (flags & DPNSEND_PRIORITY_LOW) ? 2 : 1;
    // 0 stands for no deadline, as a timeout of 0 does for the caller.
    const std::uint64_t deadline = timeoutMs != 0 ? op->start + timeoutMs : 0;
    for (Player* p : targets) p->q[prio].push_back(Piece{op, payload, deadline, prio});
    // The common case leaves from this thread at once, without waking the service thread: when ENet is free
    // (the service thread waits or runs the handler), no posted work comes before this send, and it goes to
    // a few players only. Otherwise the service thread sends it, in its next round: a send to many players
    // costs a datagram each, which the caller (a game frame) should not wait for.
    bool wake = loop;
    if (!targets.empty()) {
        if (!OnServiceThread() && tasks_.empty() && host_ != nullptr && targets.size() <= kInlineTargets &&
            enetMu_.try_lock()) {
            ENetHost* host = host_;
            std::vector<Out> out;
            const std::uint64_t now = Now();
            for (Player* p : targets) {
                if (p->linked) DrainLocked(p->id, *p, now, out);
                // Whatever is still queued after draining, for instance because a player is not
                // linked yet, is left to the service thread, which must then be woken.
                for (const auto& q : p->q) wake = wake || !q.empty();
            }
            targets.clear();  // the players may change while the layer lock is released
            lk.unlock();
            if (!out.empty()) lastSendUs_.store(NowUs(), std::memory_order_relaxed);
            SendOut(out);
            if (!FlushFromSenderLocked(host)) wake = true;
            ProcessFreed();
            enetMu_.unlock();
            lk.lock();
        } else {
            wake = true;
        }
    }
    if (loop) {
        const DPNID self = localId_;
        tasks_.push_back([this, op, payload, self] {
            MsgReceive m;
            {
                // The task runs later, when the player may be gone, so it is looked up again. The
                // lock is dropped before Call so that the handler can use the session.
                std::lock_guard l2(mu_);
                auto it = players_.find(self);
                if (it == players_.end()) {
                    FinishPieceLocked(op, DPNERR_CONNECTIONLOST);
                    return;
                }
                m.pvPlayerContext = it->second.ctx;
            }
            m.dpnidSender = self;
            m.pReceiveData = payload->empty() ? nullptr : payload->data();
            m.dwReceiveDataSize = static_cast<DWORD>(payload->size());
            m.dwReceiveFlags = (op->flags & DPNSEND_GUARANTEED) ? DPNRECEIVE_GUARANTEED : 0;
            Call(DPN_MSGID_RECEIVE, &m);
            // The piece is finished only after the handler has returned, so a synchronous send to
            // oneself comes back when the message has been handled.
            std::lock_guard l2(mu_);
            FinishPieceLocked(op, S_OK);
        });
    }
    if (wake) Wake();
    if (!sync) return DPNSUCCESS_PENDING;
    if (OnServiceThread()) return S_OK;  // cannot wait for our own thread: the send is on its way
    // A timeout of 500 ms waits at most 2500 ms: the extra 2 seconds let the service thread expire
    // the pieces and report first. With no timeout the wait ends after 30 seconds with
    // DPNERR_TIMEDOUT, and the record stays valid for pieces still under way.
    const std::uint64_t bound = timeoutMs != 0 ? std::uint64_t(timeoutMs) + 2000 : 30000;
    WaitDone(lk, [&] { return op->done; }, bound);
    return op->done ? op->result : DPNERR_TIMEDOUT;
}

HRESULT SessionCore::GetSendQueueInfo(DPNID player, DWORD* numMsgs, DWORD* numBytes, DWORD flags) {
    if (flags & ~DWORD(7)) return DPNERR_INVALIDFLAGS;
    // No flag means all three priorities.
    const int mask = flags == 0 ? 7 : static_cast<int>(flags);
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (role_ == Role::Client) {
        if (!connected_) return DPNERR_NOCONNECTION;
        player = hostId_;
    }
    DWORD msgs = 0, bytes = 0;
    // Flag bits: 1 normal, 2 high, 4 low; queues: 0 high, 1 normal, 2 low.
    const int bitOf[3] = {DPNGETSENDQUEUEINFO_PRIORITY_HIGH, DPNGETSENDQUEUEINFO_PRIORITY_NORMAL,
                          DPNGETSENDQUEUEINFO_PRIORITY_LOW};
    // Counts pieces, not calls of SendTo: a 100-byte message queued for three players adds 3
    // messages and 300 bytes to the total for player 0. Data already passed to ENet is no longer
    // in these queues.
    auto count = [&](const Player& p) {
        for (int q = 0; q < 3; ++q) {
            if (!(mask & bitOf[q])) continue;
            for (auto& pc : p.q[q]) {
                msgs++;
                bytes += static_cast<DWORD>(pc.payload->size());
            }
        }
    };
    if (player == 0) {
        // 0: the queues of every player together.
        for (auto& [id, p] : players_) count(p);
    } else {
        auto it = players_.find(player);
        if (it == players_.end() || it->second.local) return DPNERR_INVALIDPLAYER;
        count(it->second);
    }
    if (numMsgs != nullptr) *numMsgs = msgs;
    if (numBytes != nullptr) *numBytes = bytes;
    return S_OK;
}

HRESULT SessionCore::CancelAsyncOperation(DPNHANDLE h, DWORD flags) {
    std::unique_lock lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    // In this form h is a player id, not an operation handle, and 0 on a client stands for the
    // host.
    if (flags & DPNCANCEL_PLAYER_SENDS) {
        if (flags & ~(DPNCANCEL_PLAYER_SENDS | 0x00070000u)) return DPNERR_INVALIDFLAGS;
        int mask = 0;
        // The three priority bits become queue bits: 0x00050000 gives mask 5, the high and low
        // queues. With none set, all queues are emptied.
        if (flags & 0x00010000u) mask |= 1;
        if (flags & 0x00020000u) mask |= 2;
        if (flags & 0x00040000u) mask |= 4;
        if (mask == 0) mask = 7;
        DPNID player = role_ == Role::Client && h == 0 ? hostId_ : h;
        auto it = players_.find(player);
        if (it == players_.end() || it->second.local) return DPNERR_INVALIDPLAYER;
        // The result is dropped on purpose of the call's contract here: a player with empty queues
        // still gives S_OK.
        CancelQueuedLocked(it->second, mask, nullptr, DPNERR_USERCANCEL);
        return S_OK;
    }
    auto cancelConnect = [&] {
        if (!connect_.active) return false;
        const DPNHANDLE ch = connect_.handle;
        // Ending a connect is left to the service thread. By the time the task runs the attempt
        // may have finished or another may have begun, so it checks the handle again before it
        // cancels.
        tasks_.push_back([this, ch] {
            bool still;
            {
                std::lock_guard l2(mu_);
                still = connect_.active && connect_.handle == ch;
            }
            if (still) FinishConnect(DPNERR_USERCANCEL, {});
        });
        Wake();
        return true;
    };
    // With only equal to 0 every enumeration goes, otherwise just that one. The entry is erased at
    // once, which is what a synchronous EnumHosts waits for; the cancelled result reaches the
    // handler later through a task, since mu_ is held here.
    auto cancelEnum = [&](DPNHANDLE only) {
        bool any = false;
        for (auto it = enums_.begin(); it != enums_.end();) {
            if (only != 0 && it->first != only) {
                ++it;
                continue;
            }
            const DPNHANDLE eh = it->first;
            void* ctx = it->second.ctx;
            it = enums_.erase(it);
            any = true;
            tasks_.push_back([this, eh, ctx] {
                MsgAsyncOpComplete m;
                m.hAsyncOp = eh;
                m.pvUserContext = ctx;
                m.hResultCode = DPNERR_USERCANCEL;
                Call(DPN_MSGID_ASYNC_OP_COMPLETE, &m);
            });
        }
        if (any) {
            Wake();
            cv_.notify_all();
        }
        return any;
    };
    if (h != 0) {
        if (flags != 0 && flags != DPNCANCEL_SEND) return DPNERR_INVALIDFLAGS;
        if (auto op = sendOps_.find(h); op != sendOps_.end()) {
            // Holds the record during the loop: when the last piece is cancelled,
            // FinishPieceLocked erases the map entry that op points to.
            auto keep = op->second;
            bool any = false;
            for (auto& [id, p] : players_)
                if (CancelQueuedLocked(p, 7, keep, DPNERR_USERCANCEL) == S_OK) any = true;
            // One piece taken back is enough for S_OK. Pieces that had already left still count,
            // and the send completes as cancelled once they are finished.
            return any ? S_OK : DPNERR_CANNOTCANCEL;
        }
        if (flags == 0 && connect_.active && connect_.handle == h) return cancelConnect() ? S_OK : DPNERR_CANNOTCANCEL;
        if (flags == 0 && enums_.count(h) != 0) return cancelEnum(h) ? S_OK : DPNERR_CANNOTCANCEL;
        return DPNERR_INVALIDHANDLE;
    }
    switch (flags) {
        case DPNCANCEL_CONNECT:
            cancelConnect();
            return S_OK;
        case DPNCANCEL_ENUM:
            cancelEnum(0);
            return S_OK;
        case DPNCANCEL_ALL_OPERATIONS:
            cancelConnect();
            cancelEnum(0);
            for (auto& [id, p] : players_) CancelQueuedLocked(p, 7, nullptr, DPNERR_USERCANCEL);
            return S_OK;
        default:
            return DPNERR_INVALIDFLAGS;
    }
}

HRESULT SessionCore::TerminateSession(const void* data, DWORD size, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    if (size > wire::kMaxBlob || (size > 0 && data == nullptr)) return DPNERR_INVALIDPARAM;
    std::vector<std::uint8_t> blob;
    // The task runs after this call has returned, so it needs its own copy of the caller's data.
    if (size > 0) blob.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (role_ != Role::Peer) return DPNERR_INVALIDINTERFACE;
    if (terminated_ || (!hosting_ && !connected_)) return DPNERR_NOCONNECTION;
    if (!isHost_) return DPNERR_NOTHOST;
    // The call returns as soon as this is queued; the frames go out and the session ends on the
    // service thread.
    tasks_.push_back([this, blob] {
        wire::Writer w;
        w.u8(wire::kTerminate);
        w.u32(static_cast<std::uint32_t>(DPNERR_HOSTTERMINATEDSESSION));
        w.blob(blob);
        std::vector<ENetPeer*> peers;
        {
            std::lock_guard l2(mu_);
            for (auto& [id, p] : players_)
                if (!p.local && p.peer != nullptr) peers.push_back(p.peer);
        }
        for (ENetPeer* p : peers) {
            SendFrame(p, w);
            // The delayed form of disconnect lets ENet send what is queued first, so the terminate
            // frame leaves before the link closes.
            enet_peer_disconnect_later(p, 3);
            conns_.erase(p);
        }
        {
            std::lock_guard l2(mu_);
            // With the links cleared, SendTo no longer picks these players as targets while their
            // peers are disconnecting.
            for (auto& [id, p] : players_) p.peer = nullptr;
        }
        EndSession(DPNERR_HOSTTERMINATEDSESSION, blob, DPNDESTROYPLAYERREASON_SESSIONTERMINATED);
    });
    Wake();
    return S_OK;
}

HRESULT SessionCore::DestroyPlayer(DPNID player, const void* data, DWORD size, DWORD flags) {
    if (flags != 0) return DPNERR_INVALIDFLAGS;
    if (size > wire::kMaxBlob || (size > 0 && data == nullptr)) return DPNERR_INVALIDPARAM;
    std::vector<std::uint8_t> blob;
    if (size > 0) blob.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    std::lock_guard lk(mu_);
    if (!initialized_) return DPNERR_UNINITIALIZED;
    if (role_ == Role::Client) return DPNERR_INVALIDINTERFACE;
    if (!hosting_ && !connected_) return DPNERR_NOCONNECTION;
    if (!IsHostLocked()) return DPNERR_NOTHOST;
    auto it = players_.find(player);
    if (it == players_.end() || it->second.local || !it->second.created) return DPNERR_INVALIDPLAYER;
    // Checks the player again, because it may have left between the call and this task; then there
    // is nothing to do.
    tasks_.push_back([this, player, blob] {
        ENetPeer* peer = nullptr;
        {
            std::lock_guard l2(mu_);
            auto p = players_.find(player);
            if (p == players_.end()) return;
            peer = p->second.peer;
            // Cleared under the lock before the frame is sent, so that no other thread starts a
            // send on a link that is about to close.
            p->second.peer = nullptr;
        }
        if (peer != nullptr) {
            wire::Writer w;
            w.u8(wire::kTerminate);
            w.u32(static_cast<std::uint32_t>(DPNERR_HOSTTERMINATEDSESSION));
            w.blob(blob);
            SendFrame(peer, w);
            enet_peer_disconnect_later(peer, 2);
            conns_.erase(peer);
        }
        // In a peer session the other players are told as well; a server only drops its own
        // record.
        if (role_ == Role::Peer) {
            wire::Writer g;
            g.u8(wire::kPeerGone);
            g.u32(player);
            BroadcastFrame(g, player);
        }
        RemovePlayer(player, DPNDESTROYPLAYERREASON_HOSTDESTROYEDPLAYER, DPNERR_CONNECTIONLOST);
    });
    Wake();
    return S_OK;
}

// ------------------------------------------------------------------------------------------------ enumeration
HRESULT SessionCore::EnumHosts(const ApplicationDesc* desc, const Address* host, const Address* device,
                               const void* userData, DWORD userDataSize, DWORD enumCount, DWORD retryMs,
                               DWORD timeoutMs, void* userCtx, DPNHANDLE* h, DWORD flags) {
    if (role_ == Role::Server) return DPNERR_INVALIDINTERFACE;
    if (desc == nullptr || CheckStructSize(desc->dwSize, sizeof(ApplicationDesc)) != S_OK) return DPNERR_INVALIDPARAM;
    if (flags & ~(DPNENUMHOSTS_SYNC | DPNENUMHOSTS_OKTOQUERYFORADDRESSING)) return DPNERR_INVALIDFLAGS;
    const bool sync = (flags & DPNENUMHOSTS_SYNC) != 0;
    if (!sync && h == nullptr) return DPNERR_INVALIDPARAM;
    // Query user data is not carried: the query has a fixed size so that answers cannot amplify.
    if (userDataSize > 0 && userData == nullptr) return DPNERR_INVALIDPARAM;
    ENetAddress addr{};
    bool hasName = false;
    if (!ResolveHost(host, DPN_DEFAULT_PORT, &addr, &hasName)) return DPNERR_INVALIDHOSTADDRESS;
    ENetAddress bind{};
    if (Failed(DeviceBind(device, 0, &bind))) return DPNERR_INVALIDDEVICEADDRESS;
    std::unique_lock lk(mu_);
    if (!initialized_ || closing_) return DPNERR_UNINITIALIZED;
    // Zero asks for the provider's defaults, which are filled in before the checks below so that
    // an infinite default is caught too.
    if (enumCount == 0) enumCount = spcaps_.dwDefaultEnumCount;
    if (retryMs == 0) retryMs = spcaps_.dwDefaultEnumRetryInterval;
    if (timeoutMs == 0) timeoutMs = spcaps_.dwDefaultEnumTimeout;
    // A synchronous enumeration must come to an end and cannot wait on the service thread itself,
    // so an infinite count or timeout and a call from the handler are refused.
    if (sync && (enumCount == INFINITE || timeoutMs == INFINITE || OnServiceThread())) return DPNERR_INVALIDPARAM;
    const HRESULT made = EnsureHostLocked(&bind, role_ == Role::Client ? 2 : 256);
    if (Failed(made)) return made;
    EnumOp e;
    e.handle = NewHandleLocked();
    e.ctx = userCtx;
    e.app = desc->guidApplication;
    e.addr = addr;
    e.broadcast = !hasName;
    e.count = enumCount;
    e.retry = retryMs;
    e.timeout = timeoutMs;
    // Due at once. No task is posted: the entry in enums_ is itself the work, and the wake-up
    // below makes the service thread look at it.
    e.nextSend = Now();
    std::uint8_t n[4];
    wire::RandomBytes(n, 4);
    std::memcpy(&e.nonce, n, 4);
    const DPNHANDLE handle = e.handle;
    enums_[handle] = e;
    Wake();
    if (h != nullptr) *h = handle;
    if (!sync) return DPNSUCCESS_PENDING;
    // Five queries 1500 ms apart with a timeout of 1500 ms give 7500 + 1500 + 2000 = 11000 ms, a
    // bound 2 seconds beyond the expected end. The wait is capped at 10 minutes, and its end gives
    // S_OK either way.
    const std::uint64_t bound = std::uint64_t(enumCount) * retryMs + timeoutMs + 2000;
    WaitDone(lk, [&] { return enums_.count(handle) == 0; }, std::min<std::uint64_t>(bound, 600000));
    return S_OK;
}

// The port read back when the host was created; Close sets it to 0 again.
std::uint16_t SessionCore::BoundPort() const {
    std::lock_guard lk(mu_);
    return boundPort_;
}

DPNID SessionCore::LocalPlayerId() const {
    std::lock_guard lk(mu_);
    // The stored id counts only inside a session; outside one the answer is 0, which is never a
    // player's id.
    return (hosting_ || connected_) ? localId_ : 0;
}

DPNID SessionCore::HostPlayerId() const {
    std::lock_guard lk(mu_);
    return (hosting_ || connected_) ? hostId_ : 0;
}

}  // namespace dp
