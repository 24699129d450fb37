// Host enumeration: the enumerations this end runs (queries sent on a schedule until each is over), the
// per-source rate limit of the queries a host answers, and the concern that runs both on a session object.
// The operations are guarded by the session's layer lock; the rate table belongs to the thread doing the
// service work.
#pragma once

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/dplay/dplay.h"

namespace dp {

class SessionCore;
namespace wire {
struct EnumReply;
}

struct EnumOp {
  DPNHANDLE handle = 0;
  void* ctx = nullptr;
  GUID app{};
  ENetAddress addr{};
  bool broadcast = false;
  DWORD count = 0;
  DWORD sent = 0;
  DWORD retry = 0;
  DWORD timeout = 0;
  std::uint64_t nextSend = 0;
  std::uint64_t lastSend = 0;
  std::uint32_t nonce = 0;
};

class Enumerations {
 public:
  // An enumeration and its context, as its completion reports them.
  using Ended = std::pair<DPNHANDLE, void*>;

  void Add(const EnumOp& e) { ops_[e.handle] = e; }
  bool Has(DPNHANDLE h) const { return ops_.count(h) != 0; }
  // The queries due at now (counted as sent), and the enumerations over by then (removed).
  void Due(std::uint64_t now, std::vector<EnumOp>* send, std::vector<Ended>* over);
  // Whether a reply with this nonce and application answers one of ours, and that one's context.
  bool Answers(std::uint32_t nonce, const GUID& app, void** ctx) const;
  // Removes the enumeration with handle only, or every one for 0: those removed.
  std::vector<Ended> Cancel(DPNHANDLE only);
  // Whether a query from source (IPv4, network order) may be answered at now: a few a second per source,
  // in a table of bounded size.
  bool AdmitQuery(std::uint32_t source, std::uint64_t now);
  void Clear();

 private:
  struct RateEntry {
    std::uint64_t windowStart = 0;
    int count = 0;
  };
  std::map<DPNHANDLE, EnumOp> ops_;
  std::map<std::uint32_t, RateEntry> rate_;
};

// Enumeration on one session object: EnumHosts (SessionCore forwards it here) and its schedule of queries,
// a host's answers to queries (raw datagrams on the session socket, outside any connection) and the
// responses handed to the handler. Reaches the session's shared state (the layer lock, the ENet host, the
// description it answers with) through core_.
class Enumerating {
 public:
  explicit Enumerating(SessionCore& core) : core_(core) {}
  Enumerating(const Enumerating&) = delete;
  Enumerating& operator=(const Enumerating&) = delete;

  HRESULT EnumHosts(const ApplicationDesc* desc, const Address* host, const Address* device,
                    const void* userData, DWORD userDataSize, DWORD enumCount, DWORD retryMs, DWORD timeoutMs,
                    void* userCtx, DPNHANDLE* h, DWORD flags);
  // Layer lock held: whether h is a running enumeration.
  bool HasLocked(DPNHANDLE h) const { return ops_.Has(h); }
  // Layer lock held: cancels the enumeration with handle only, or every one for 0; each completes with
  // DPNERR_USERCANCEL on the service thread. False when there was none.
  bool CancelEnumsLocked(DPNHANDLE only);
  // Layer lock held: removes every enumeration without a notice; the caller completes each (CompleteEnum).
  std::vector<Enumerations::Ended> TakeAllLocked() { return ops_.Cancel(0); }
  // Layer lock held, no service thread running: forgets every enumeration and the rate table.
  void ClearLocked() { ops_.Clear(); }
  // The handler's notice that enumeration h is over.
  void CompleteEnum(DPNHANDLE h, void* ctx, HRESULT result);

  // Service thread: the queries that are due leave; enumerations that are over complete.
  void EnumTimers(std::uint64_t now);
  // Service thread, from ENet's intercept hook: 1 for a datagram of enumeration (answered or dropped here),
  // 0 for one ENet is to read.
  int OnRawDatagram(const ENetAddress& from, const std::uint8_t* data, std::size_t len);

 private:
  void SendEnumQuery(const EnumOp& e);
  void AnswerEnumQuery(const ENetAddress& from, const std::uint8_t* data, std::size_t len);
  void TakeEnumReply(const ENetAddress& from, const std::uint8_t* data, std::size_t len);
  void DeliverEnumResponse(const wire::EnumReply& er, const ENetAddress& src, void* ctx, std::uint32_t rtt);

  SessionCore& core_;
  Enumerations ops_;  // guarded by the layer lock (its rate table: service thread)
};

}  // namespace dp
