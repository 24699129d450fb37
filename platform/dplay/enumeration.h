// Host enumeration: the enumerations this end runs (queries sent on a schedule until each is over) and the
// per-source rate limit of the queries a host answers. The operations are guarded by the session's layer
// lock; the rate table belongs to the thread doing the service work.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/dplay/dplay.h"

namespace dp {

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

}  // namespace dp
