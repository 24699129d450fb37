/*
 * Turns player and group requests into calls on whichever session object exists, trying the server
 * first, and maps failed results to the library's own error codes. Variable-length answers are
 * fetched in two steps: a call without a buffer asks for the size, then a second call fills a
 * buffer of that size. Member lists are handed out as raw heap blocks and registered in a shared,
 * mutex-guarded set. The list accessors and the free functions honour a pointer only while it is
 * in that set, so a list must come from GroupGetList and is void once freed.
 */
#include "multiplayer/players.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "multiplayer/enumerate.h"
#include "multiplayer/frame.h"
#include "multiplayer/ini.h"
#include "multiplayer/receive.h"
#include "multiplayer/session_frame.h"
#include "multiplayer/session_state.h"
#include "platform/dplay/dplay.h"

namespace zrv {
namespace {

// Live group member lists: a list argument is used only when it is one of these.
std::mutex gListsMutex;
// Allocated once and never deleted, so the set still exists while static destructors run at
// process exit.
std::set<const void*>& gLists = *new std::set<const void*>;

// Each byte becomes the UTF-16 unit of the same number, so 0xE9 becomes U+00E9. The loop variable
// must be unsigned: a negative char would widen to 0xFFE9 instead.
std::u16string Widen(const std::string& t) {
  std::u16string w;
  for (unsigned char c : t) w += char16_t(c);
  return w;
}

// Reverses Widen by keeping the low byte of each unit. A null pointer gives an empty text.
std::string Narrow(const char16_t* w) {
  std::string s;
  for (; w && *w; ++w) s += char(uint8_t(*w));
  return s;
}

// The data text of an info block: 8-bit text up to its NUL, never past the data size.
std::string DataText(const void* data, uint32_t size) {
  if (!data || size == 0) return std::string();
  const char* d = static_cast<const char*>(data);
  const void* nul = std::memchr(d, 0, size);
  return std::string(d, nul ? size_t(static_cast<const char*>(nul) - d) : size);
}

// Looks up the address alone and never reads through it, so a null or unregistered pointer is
// turned down without being dereferenced.
const uint32_t* LiveList(const void* list) {
  std::lock_guard lock(gListsMutex);
  return (list && gLists.count(list)) ? static_cast<const uint32_t*>(list) : nullptr;
}

enum class InfoKind { kPlayerName, kPlayerData, kGroupName, kGroupData };

// Shared body of the four name and data getters. An empty result can mean a failure or a text that
// is really empty; only the raised error tells them apart.
std::string ReadInfo(InfoKind kind, int32_t id, const char* location) {
  if (!net::Initialized()) return std::string();
  const bool group = kind == InfoKind::kGroupName || kind == InfoKind::kGroupData;
  dp::Server* s = SessionServer();
  dp::Peer* p = SessionPeer();
  if (!s && !p) {
    net::Raise(kErrNotAllowed, location);
    return std::string();
  }
  // Error for a failed size query; player data has a code of its own here, the other three kinds
  // share one.
  const int32_t firstError = kind == InfoKind::kPlayerData ? kErrBufferSize : kErrInfoNotSet;
  const int32_t secondError = group ? kErrGroupInfo : kErrGetPlayerInfo;
  dp::DWORD size = 0;
  std::vector<uint8_t> buf;
  // Both passes go through this lambda and share `size`: the first pass writes the needed size
  // into it, the second passes that size in as the buffer's capacity.
  auto call = [&](void* b) -> dp::HRESULT {
    if (group) {
      auto* g = static_cast<dp::GroupInfo*>(b);
      return s ? s->GetGroupInfo(dp::DPNID(id), g, &size, 0) : p->GetGroupInfo(dp::DPNID(id), g, &size, 0);
    }
    auto* pi = static_cast<dp::PlayerInfo*>(b);
    return s ? s->GetClientInfo(dp::DPNID(id), pi, &size, 0) : p->GetPeerInfo(dp::DPNID(id), pi, &size, 0);
  };
  // With no buffer, "too small" is the expected answer. Anything else, success included, means
  // there is no info block to fetch.
  if (call(nullptr) != dp::DPNERR_BUFFERTOOSMALL) {
    net::Raise(firstError, location);
    return std::string();
  }
  const size_t header = group ? sizeof(dp::GroupInfo) : sizeof(dp::PlayerInfo);
  // A size below the structure would make the casts below reach past the buffer, and one above 16
  // MiB (16777216 bytes) is refused before anything is allocated.
  if (size < header || size > (16u << 20)) {
    net::Raise(kErrOutOfMemory, location);
    return std::string();
  }
  buf.assign(size, 0);
  if (group) {
    // DirectPlay requires dwSize to be set before it fills the structure, so this must come
    // between the zeroing and the second call.
    reinterpret_cast<dp::GroupInfo*>(buf.data())->dwSize = sizeof(dp::GroupInfo);
  } else {
    reinterpret_cast<dp::PlayerInfo*>(buf.data())->dwSize = sizeof(dp::PlayerInfo);
  }
  if (dp::Failed(call(buf.data()))) {
    net::Raise(secondError, location);
    return std::string();
  }
  if (group) {
    const auto* g = reinterpret_cast<const dp::GroupInfo*>(buf.data());
    // The texts are copied into strings here because the buffer that holds the block is released
    // on return.
    return kind == InfoKind::kGroupName ? Narrow(g->pwszName) : DataText(g->pvData, g->dwDataSize);
  }
  const auto* pi = reinterpret_cast<const dp::PlayerInfo*>(buf.data());
  return kind == InfoKind::kPlayerName ? Narrow(pi->pwszName) : DataText(pi->pvData, pi->dwDataSize);
}

}  // namespace

// Returns -1 when the change was accepted and 0 otherwise. An empty or null name is turned away
// with 0 and no raised error.
int32_t SetPlayerInfo(const char* nameText, const char* dataText) {
  if (!net::Initialized()) return 0;
  const std::string name = nameText ? nameText : "";
  const std::string data = dataText ? dataText : "";
  if (name.empty()) return 0;
  const std::u16string wide = Widen(name);
  dp::PlayerInfo info;
  // The data flag is set only for a non-empty text, so an empty one leaves the data out of the
  // request.
  info.dwInfoFlags = dp::DPNINFO_NAME | (data.empty() ? 0 : dp::DPNINFO_DATA);
  info.pwszName = wide.c_str();
  info.pvData = data.empty() ? nullptr : data.c_str();
  // The terminating NUL is counted: "red" is sent as 4 bytes, and DataText cuts the text at that
  // NUL when it is read back.
  info.dwDataSize = data.empty() ? 0 : dp::DWORD(data.size() + 1);
  dp::DPNHANDLE h = 0;
  dp::HRESULT r = dp::S_OK;
  if (dp::Server* s = SessionServer())
    r = s->SetServerInfo(&info, nullptr, &h, 0);
  else if (dp::Client* c = SessionClient())
    r = c->SetClientInfo(&info, nullptr, &h, 0);
  else if (dp::Peer* p = SessionPeer())
    r = p->SetPeerInfo(&info, nullptr, &h, 0);
  // A pending result counts as success, so -1 means the request was accepted, not that it has
  // completed.
  if (r == dp::S_OK || r == dp::DPNSUCCESS_PENDING) return -1;
  net::Raise(kErrSetPlayerInfo, "ZRV_SetPlayerInfo");
  return 0;
}

std::string GetPlayerName(int32_t player) {
  return ReadInfo(InfoKind::kPlayerName, player, "ZRV_GetPlayerName");
}
std::string GetPlayerData(int32_t player) {
  return ReadInfo(InfoKind::kPlayerData, player, "ZRV_GetPlayerData");
}
std::string GroupGetName(int32_t group) { return ReadInfo(InfoKind::kGroupName, group, "ZRV_GroupGetName"); }
std::string GroupGetData(int32_t group) { return ReadInfo(InfoKind::kGroupData, group, "ZRV_GroupGetData"); }

// A server may remove a player, and a peer may only while it hosts. Returns -1 on S_OK; all other
// results raise an error and give 0.
int32_t DestroyPlayer(int32_t player) {
  if (!net::Initialized()) return 0;
  dp::HRESULT r;
  if (dp::Server* s = SessionServer()) {
    r = s->DestroyClient(dp::DPNID(player), nullptr, 0, 0);
  } else if (dp::Peer* p = SessionPeer(); p && SessionIsHost()) {
    r = p->DestroyPeer(dp::DPNID(player), nullptr, 0, 0);
  } else {
    net::Raise(kErrNotAllowed, "ZRV_DestroyPlayer");
    return 0;
  }
  if (r == dp::S_OK) return -1;
  if (r == dp::DPNERR_INVALIDFLAGS)
    net::Raise(kErrInvalidFlags, "ZRV_DestroyPlayer");
  else if (r == dp::DPNERR_INVALIDPLAYER)
    net::Raise(kErrInvalidPlayer, "ZRV_DestroyPlayer");
  else
    net::Raise(kErrPlayerDestroy, "ZRV_DestroyPlayer");
  return 0;
}

// The context cell is made before the group, because it is passed to the create call as the
// group's context.
int32_t GroupCreate(const char* nameText, const char* dataText, int32_t sync) {
  if (!net::Initialized()) return 0;
  const std::string name = nameText ? nameText : "";
  const std::string data = dataText ? dataText : "";
  if (name.empty()) {
    net::Raise(kErrNoGroupName, "ZRV_GroupCreate");
    return 0;
  }
  dp::Server* s = SessionServer();
  dp::Peer* p = SessionPeer();
  if (!s && !p) {
    net::Raise(kErrNotAllowed, "ZRV_GroupCreate");
    return 0;
  }
  const std::u16string wide = Widen(name);
  dp::GroupInfo info;
  info.dwInfoFlags = dp::DPNINFO_NAME | (data.empty() ? 0 : dp::DPNINFO_DATA);
  info.pwszName = wide.c_str();
  info.pvData = data.empty() ? nullptr : data.c_str();
  info.dwDataSize = data.empty() ? 0 : dp::DWORD(data.size() + 1);
  void* cell = NewGroupContext();
  // Taken before the call so that the failure path can release the cell by its number.
  const int32_t number = cell ? ContextNumber(cell) : 0;
  dp::DPNHANDLE h = 0;
  // The flag and the handle go together: a synchronous call passes no handle address, an
  // asynchronous one must supply one.
  const dp::DWORD flags = sync ? dp::DPNCREATEGROUP_SYNC : 0;
  const dp::HRESULT r = s ? s->CreateGroup(&info, cell, SentinelContext(7), sync ? nullptr : &h, flags)
                          : p->CreateGroup(&info, cell, SentinelContext(7), sync ? nullptr : &h, flags);
  if (r == dp::S_OK || r == dp::DPNSUCCESS_PENDING) return -1;
  // A group that was not made never gets a destroy notice: its cell is released now.
  if (cell) FreeGroupContext(number);
  net::Raise(kErrGroupCreate, "ZRV_GroupCreate");
  return 0;
}

namespace {
// Shared body for adding and removing; `add` selects the call, the flag, the context and the error
// codes. Unlike GroupDestroy, it does not ask whether a peer hosts.
int32_t GroupMembership(bool add, int32_t player, int32_t group, int32_t sync) {
  const char* location = add ? "ZRV_GroupAddPlayer" : "ZRV_GroupRemovePlayer";
  if (!net::Initialized()) return 0;
  dp::Server* s = SessionServer();
  dp::Peer* p = SessionPeer();
  if (!s && !p) {
    net::Raise(kErrNotAllowed, location);
    return 0;
  }
  void* ctx = SentinelContext(add ? 8 : 9);
  dp::DPNHANDLE h = 0;
  dp::DPNHANDLE* hp = sync ? nullptr : &h;
  const dp::DWORD flags = sync ? (add ? dp::DPNADDPLAYERTOGROUP_SYNC : dp::DPNREMOVEPLAYERFROMGROUP_SYNC) : 0;
  dp::HRESULT r;
  if (add) {
    r = s ? s->AddPlayerToGroup(dp::DPNID(group), dp::DPNID(player), ctx, hp, flags)
          : p->AddPlayerToGroup(dp::DPNID(group), dp::DPNID(player), ctx, hp, flags);
  } else {
    r = s ? s->RemovePlayerFromGroup(dp::DPNID(group), dp::DPNID(player), ctx, hp, flags)
          : p->RemovePlayerFromGroup(dp::DPNID(group), dp::DPNID(player), ctx, hp, flags);
  }
  if (r == dp::S_OK || r == dp::DPNSUCCESS_PENDING) return -1;
  // Adding a present member or removing an absent one already has the wanted outcome, so both
  // answer -1 and repeating a call is harmless.
  if (add && r == dp::DPNERR_PLAYERALREADYINGROUP) return -1;
  if (!add && r == dp::DPNERR_PLAYERNOTINGROUP) return -1;
  if (r == dp::DPNERR_INVALIDFLAGS)
    net::Raise(kErrInvalidFlags, location);
  else if (r == dp::DPNERR_INVALIDGROUP)
    net::Raise(kErrInvalidGroup, location);
  else if (r == dp::DPNERR_INVALIDPLAYER)
    net::Raise(kErrInvalidPlayer, location);
  else
    net::Raise(add ? kErrGroupAdd : kErrGroupRemove, location);
  return 0;
}
}  // namespace

int32_t GroupAddPlayer(int32_t player, int32_t group, int32_t sync) {
  return GroupMembership(true, player, group, sync);
}
int32_t GroupRemovePlayer(int32_t player, int32_t group, int32_t sync) {
  return GroupMembership(false, player, group, sync);
}

// A peer must be hosting to destroy a group; a server needs no further check.
int32_t GroupDestroy(int32_t group, int32_t sync) {
  if (!net::Initialized()) return 0;
  dp::Server* s = SessionServer();
  dp::Peer* p = SessionPeer();
  if (!s && !(p && SessionIsHost())) {
    net::Raise(kErrNotAllowed, "ZRV_GroupDestroy");
    return 0;
  }
  dp::DPNHANDLE h = 0;
  const dp::DWORD flags = sync ? dp::DPNDESTROYGROUP_SYNC : 0;
  const dp::HRESULT r =
      s ? s->DestroyGroup(dp::DPNID(group), SentinelContext(10), sync ? nullptr : &h, flags)
        : p->DestroyGroup(dp::DPNID(group), SentinelContext(10), sync ? nullptr : &h, flags);
  if (r == dp::S_OK || r == dp::DPNSUCCESS_PENDING) return -1;
  if (r == dp::DPNERR_INVALIDFLAGS)
    net::Raise(kErrInvalidFlags, "ZRV_GroupDestroy");
  else if (r == dp::DPNERR_INVALIDGROUP)
    net::Raise(kErrInvalidGroup, "ZRV_GroupDestroy");
  else
    net::Raise(kErrGroupDestroy, "ZRV_GroupDestroy");
  return 0;
}

int32_t GroupGetContext(int32_t group) {
  if (!net::Initialized()) return 0;
  void* ctx = nullptr;
  // Stays in place when there is neither server nor peer, and the switch below then reports it as
  // "not allowed".
  dp::HRESULT r = dp::E_FAIL;
  if (dp::Server* s = SessionServer())
    r = s->GetGroupContext(dp::DPNID(group), &ctx, 0);
  else if (dp::Peer* p = SessionPeer())
    r = p->GetGroupContext(dp::DPNID(group), &ctx, 0);
  if (dp::Succeeded(r)) return ContextNumber(ctx);
  switch (r) {
    case dp::E_FAIL:
      net::Raise(kErrNotAllowed, "ZRV_GroupGetContext");
      break;
    case dp::DPNERR_INVALIDGROUP:
      net::Raise(kErrInvalidGroup, "ZRV_GroupGetContext");
      break;
    case dp::DPNERR_INVALIDPARAM:
      net::Raise(kErrInvalidParam, "ZRV_GroupGetContext");
      break;
    case dp::DPNERR_NOTREADY:
      net::Raise(kErrNotReady, "ZRV_GroupGetContext");
      break;
    default:
      net::Raise(kErrFailure, "ZRV_GroupGetContext");
      break;
  }
  return 0;
}

// Returns a block of 32-bit cells: the member count first, then the ids. Three members take 4
// cells, 16 bytes, with ids in cells 1 to 3. The caller gives it back through GroupFreeList.
void* GroupGetList(int32_t group) {
  if (!net::Initialized()) return nullptr;
  dp::Server* s = SessionServer();
  dp::Peer* p = SessionPeer();
  if (!s && !p) {
    net::Raise(kErrNotAllowed, "ZRV_GroupListMembers");
    return nullptr;
  }
  auto call = [&](dp::DPNID* buf, dp::DWORD* count) {
    return s ? s->EnumGroupMembers(dp::DPNID(group), buf, count, 0)
             : p->EnumGroupMembers(dp::DPNID(group), buf, count, 0);
  };
  for (int attempt = 0; attempt < 8; ++attempt) {
    dp::DWORD count = 0;
    dp::HRESULT r = call(nullptr, &count);
    // S_OK with a count of zero is an empty group, which still yields a valid one-cell block
    // rather than null.
    if (r != dp::DPNERR_BUFFERTOOSMALL && !(r == dp::S_OK && count == 0)) {
      net::Raise(kErrGroupMembers, "ZRV_GroupListMembers");
      return nullptr;
    }
    if (count > (1u << 20)) {
      net::Raise(kErrOutOfMemory, "ZRV_GroupListMembers");
      return nullptr;
    }
    auto* block = static_cast<uint32_t*>(std::calloc(size_t(count) + 1, 4));
    if (!block) {
      net::Raise(kErrOutOfMemory, "ZRV_GroupListMembers");
      return nullptr;
    }
    dp::DWORD capacity = count;
    if (count > 0) {
      r = call(reinterpret_cast<dp::DPNID*>(block + 1), &capacity);
      if (r == dp::DPNERR_BUFFERTOOSMALL) {
        std::free(block);
        continue;  // members joined in between
      }
      if (dp::Failed(r)) {
        std::free(block);
        net::Raise(kErrGroupMembers, "ZRV_GroupListMembers");
        return nullptr;
      }
    }
    // Members may leave between the two calls: if 5 were counted and 4 returned, the count becomes
    // 4 and the last cell is out of reach.
    block[0] = std::min(capacity, count);
    std::lock_guard lock(gListsMutex);
    gLists.insert(block);
    return block;
  }
  net::Raise(kErrGroupMembers, "ZRV_GroupListMembers");
  return nullptr;
}

// Erasing and freeing happen under one lock, and erase succeeds once per registration, so null,
// unknown or already freed pointers are ignored.
int32_t GroupFreeList(void* list) {
  std::lock_guard lock(gListsMutex);
  if (list && gLists.erase(list)) std::free(list);
  return 0;
}

int32_t GroupListCount(void* list) {
  const uint32_t* l = LiveList(list);
  return l ? int32_t(l[0]) : 0;
}

// Indexes start at 0. A bad list or index gives 0; GroupListMember reports the same case as false.
int32_t GroupListGetID(void* list, int32_t index) {
  const uint32_t* l = LiveList(list);
  if (!l || index < 0 || uint32_t(index) >= l[0]) return 0;
  return int32_t(l[1 + index]);
}

// On false, `id` is left as the caller had it.
bool GroupListMember(void* list, int32_t index, int32_t& id) {
  const uint32_t* l = LiveList(list);
  if (!l || index < 0 || uint32_t(index) >= l[0]) return false;
  id = int32_t(l[1 + index]);
  return true;
}

// Pointers still held by callers stop being live here, so the accessors answer them as unknown
// lists.
void FreeAllGroupLists() {
  std::lock_guard lock(gListsMutex);
  for (const void* l : gLists) std::free(const_cast<void*>(l));
  gLists.clear();
}

void DropPlayersByIP(const char* ipText) {
  if (!net::Initialized() || !ipText) return;
  const std::string want = CanonicalIP(ipText);
  if (want.empty()) return;
  dp::Server* s = SessionServer();
  dp::Peer* p = SessionPeer();
  if (!s && !p) {
    net::Raise(kErrNotAllowed, "ZRV_BanIP");
    return;
  }
  if (!s && !SessionIsHost()) return;  // a peer that does not host drops nobody
  auto list = [&](dp::DPNID* buf, dp::DWORD* n) {
    return s ? s->EnumPlayersAndGroups(buf, n, dp::DPNENUM_PLAYERS)
             : p->EnumPlayersAndGroups(buf, n, dp::DPNENUM_PLAYERS);
  };
  std::vector<dp::DPNID> ids;
  // Players who join between the two calls make the list longer than the count: ask again (a
  // bounded number of times; a session that keeps growing that fast is left as it is).
  for (int attempt = 0;; ++attempt) {
    dp::DWORD count = 0;
    if (list(nullptr, &count) != dp::DPNERR_BUFFERTOOSMALL || count > 65536) {
      net::Raise(kErrDropPlayerIp, "ZRV_BanIP");
      return;
    }
    try {
      ids.assign(count, 0);
    } catch (const std::bad_alloc&) {
      net::Raise(kErrDropPlayerIp, "ZRV_BanIP");
      return;
    }
    const dp::HRESULT r = list(ids.data(), &count);
    // Attempts 0 to 15 may retry; at attempt 16 the same result falls through to the failure
    // branch, which ends the loop after 17 passes.
    if (r == dp::DPNERR_BUFFERTOOSMALL && attempt < 16) continue;
    if (dp::Failed(r)) {
      net::Raise(kErrDropPlayerIp, "ZRV_BanIP");
      return;
    }
    // Drops unused slots when players left between the two calls.
    ids.resize(std::min<size_t>(count, ids.size()));
    break;
  }
  // The ids are collected in full before anyone is removed, so removals cannot disturb the
  // enumeration.
  for (dp::DPNID id : ids) {
    // The local player is skipped even when its own address matches.
    if (id == 0 || int32_t(id) == SessionLocalPlayerId()) continue;
    // An address that cannot be parsed becomes "", which never equals `want`, known to be
    // non-empty here.
    if (CanonicalIP(PlayerAddressIP(int32_t(id))) != want) continue;
    // The result is not checked: a failed removal raises its own error and the loop goes on to the
    // next player.
    DestroyPlayer(int32_t(id));
  }
}

}  // namespace zrv
