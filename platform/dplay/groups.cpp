// Groups: the table of the session's groups, the calls that change and read it, the frames in which peers
// tell each other of their changes, and the handler's notices about them (the same on every peer).
#include "platform/dplay/groups.h"

#include "platform/dplay/core.h"
#include "platform/dplay/info_pack.h"

namespace dp {

// ------------------------------------------------------------------------------------------------ table
Group* GroupTable::Find(DPNID id) {
  auto it = groups_.find(id);
  return it != groups_.end() ? &it->second : nullptr;
}

const Group* GroupTable::Find(DPNID id) const {
  auto it = groups_.find(id);
  return it != groups_.end() ? &it->second : nullptr;
}

void GroupTable::Add(Group g) {
  // The id is copied out first because g is moved from in the next statement. Adding an id that is
  // already in the table replaces that group, so callers check or allocate the id beforehand.
  const DPNID id = g.id;
  groups_[id] = std::move(g);
}

std::vector<DPNID> GroupTable::Ids() const {
  std::vector<DPNID> ids;
  for (auto& [id, g] : groups_) ids.push_back(id);
  return ids;
}

// Only the member sets change, not the map, so erasing inside the loop is fine. The contexts are
// returned with the ids so that the caller can report the departures without another look at the
// table.
std::vector<GroupTable::Entry> GroupTable::RemoveMember(DPNID player) {
  std::vector<Entry> left;
  for (auto& [gid, g] : groups_)
    if (g.members.erase(player) != 0) left.emplace_back(gid, g.ctx);
  return left;
}

std::vector<GroupTable::Entry> GroupTable::TakeAll() {
  std::vector<Entry> all;
  // The contexts are gathered before the clear, which destroys the groups that hold them.
  for (auto& [gid, g] : groups_) all.emplace_back(gid, g.ctx);
  groups_.clear();
  return all;
}

// ------------------------------------------------------------------------------------------------ notices
void Groups::NotifyGroupCreated(DPNID group, DPNID owner, void* ctx) {
  // Called without the layer lock, which it takes itself once the handler has returned. The
  // handler may put its own context into the message, and that value is then stored in the group.
  // The group is looked up again by id because it may have been destroyed while the handler ran;
  // then the new context is simply dropped.
  MsgCreateGroup m;
  m.dpnidGroup = group;
  m.dpnidOwner = owner;
  m.pvGroupContext = ctx;
  core_.Call(DPN_MSGID_CREATE_GROUP, &m);
  std::lock_guard lk(core_.mu_);
  if (Group* g = table_.Find(group)) g->ctx = m.pvGroupContext;
}

void Groups::NotifyGroupMember(bool add, DPNID group, void* groupCtx, DPNID player, void* playerCtx) {
  MsgAddPlayerToGroup m;  // the same structure as MsgRemovePlayerFromGroup
  m.dpnidGroup = group;
  m.pvGroupContext = groupCtx;
  m.dpnidPlayer = player;
  m.pvPlayerContext = playerCtx;
  core_.Call(add ? DPN_MSGID_ADD_PLAYER_TO_GROUP : DPN_MSGID_REMOVE_PLAYER_FROM_GROUP, &m);
}

void Groups::NotifyGroupInfo(DPNID group, void* ctx) {
  MsgGroupInfo m;
  m.dpnidGroup = group;
  m.pvGroupContext = ctx;
  core_.Call(DPN_MSGID_GROUP_INFO, &m);
}

// Takes a snapshot under the layer lock, since the notices go out later, when the group may be
// erased and the players changed. A member that is no longer in the player table is still listed,
// with a null context.
Groups::GroupMembers Groups::GroupMembersLocked(const Group& g) const {
  GroupMembers members;
  for (DPNID m : g.members) {
    auto p = core_.players_.find(m);
    members.emplace_back(m, p != core_.players_.end() ? p->second.ctx : nullptr);
  }
  return members;
}

void Groups::NotifyGroupDestroyed(DPNID group, void* ctx, const GroupMembers& members) {
  // Works from the copied context and member list alone: both callers have already erased the
  // group from the table.
  for (auto& [pid, pctx] : members) NotifyGroupMember(false, group, ctx, pid, pctx);
  MsgDestroyGroup m;
  m.dpnidGroup = group;
  m.pvGroupContext = ctx;
  core_.Call(DPN_MSGID_DESTROY_GROUP, &m);
}

// A Client has no groups of its own to report, and a session that ended already reported them: the caller
// says whether to notify.
std::vector<MsgDestroyGroup> Groups::EndGroupsLocked(bool notify) {
  std::vector<MsgDestroyGroup> notices;
  // TakeAll empties the table whether or not notify is set; notify only decides if notices are
  // built. They are returned rather than delivered because the layer lock is held here.
  for (auto& [gid, ctx] : table_.TakeAll()) {
    if (!notify) continue;
    MsgDestroyGroup m;
    m.dpnidGroup = gid;
    m.pvGroupContext = ctx;
    m.dwReason = DPNDESTROYGROUPREASON_SESSIONTERMINATED;
    notices.push_back(m);
  }
  return notices;
}

// Peers tell each other of every change of a group they make; the service thread sends it.
void Groups::PostGroupFrameLocked(std::uint8_t op, DPNID group, DPNID player, DWORD infoFlags,
                                  const std::u16string& name, const std::vector<std::uint8_t>& data) {
  if (core_.role_ != Role::Peer) return;
  // Each operation uses this one layout, with zero or empty values where a field doesn't apply,
  // and OnGroupFrame reads it back in the same order. A new field has to be added in both places.
  wire::Writer w;
  w.u8(wire::kGroup);
  w.u8(op);
  w.u32(group);
  w.u32(player);
  w.u32(infoFlags);
  w.text(name);
  w.blob(data);
  // The frame is encoded now and captured by value, so it carries the change as it was made even
  // if the group is altered or erased before the queued work runs.
  core_.loop_.QueueLocked([this, w]() mutable { core_.BroadcastFrame(w); });
}

// ------------------------------------------------------------------------------------------------ calls
HRESULT SessionCore::CreateGroup(const GroupInfo* info, void* groupCtx, void* asyncCtx, DPNHANDLE* h,
                                 DWORD flags) {
  return groups_.CreateGroup(info, groupCtx, asyncCtx, h, flags);
}
HRESULT SessionCore::DestroyGroup(DPNID group, void* asyncCtx, DPNHANDLE* h, DWORD flags) {
  return groups_.DestroyGroup(group, asyncCtx, h, flags);
}
HRESULT SessionCore::AddPlayerToGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h, DWORD flags) {
  return groups_.ChangeGroupMember(true, group, player, asyncCtx, h, flags);
}
HRESULT SessionCore::RemovePlayerFromGroup(DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h,
                                           DWORD flags) {
  return groups_.ChangeGroupMember(false, group, player, asyncCtx, h, flags);
}
HRESULT SessionCore::SetGroupInfo(DPNID group, const GroupInfo* info, void* asyncCtx, DPNHANDLE* h,
                                  DWORD flags) {
  return groups_.SetGroupInfo(group, info, asyncCtx, h, flags);
}
HRESULT SessionCore::GetGroupInfo(DPNID group, GroupInfo* buf, DWORD* size, DWORD flags) {
  return groups_.GetGroupInfo(group, buf, size, flags);
}
HRESULT SessionCore::EnumGroupMembers(DPNID group, DPNID* buf, DWORD* count, DWORD flags) {
  return groups_.EnumGroupMembers(group, buf, count, flags);
}
HRESULT SessionCore::GetGroupContext(DPNID group, void** ctx, DWORD flags) {
  return groups_.GetGroupContext(group, ctx, flags);
}

HRESULT Groups::CreateGroup(const GroupInfo* info, void* groupCtx, void* asyncCtx, DPNHANDLE* h,
                            DWORD flags) {
  if (flags & ~kSyncFlag) return DPNERR_INVALIDFLAGS;
  std::u16string name;
  std::vector<std::uint8_t> data;
  DWORD which = 0;
  // The description is read before the lock is taken and before an id is chosen, so a bad one
  // fails with nothing to undo.
  const HRESULT ok = ReadInfo(info, &name, &data, &which);
  if (Failed(ok)) return ok;
  SessionCore& c = core_;
  std::unique_lock lk(c.mu_);
  if (!c.initialized_) return DPNERR_UNINITIALIZED;
  if (c.role_ == Role::Client) return DPNERR_INVALIDINTERFACE;
  // The order decides which error the caller sees: a terminated session that is also no longer
  // connected reports DPNERR_CONNECTIONLOST, not DPNERR_NOCONNECTION.
  if (c.terminated_) return DPNERR_CONNECTIONLOST;
  if (!c.hosting_ && !c.connected_) return DPNERR_NOCONNECTION;
  DPNID gid = 0;
  if (c.role_ == Role::Peer && !c.isHost_) {
    // Other peers hand out ids too: a random one is all but sure to be unused session-wide.
    do {
      // Groups and players share one id space, so a draw that hits either table is repeated, as
      // are the two reserved values 0 and 0xFFFFFFFF.
      wire::RandomBytes(reinterpret_cast<std::uint8_t*>(&gid), sizeof gid);
    } while (gid == 0 || gid == 0xFFFFFFFF || c.players_.count(gid) || table_.Has(gid));
  } else {
    // A server or the hosting peer takes the next id from the session's own allocator instead of
    // drawing one.
    gid = c.AllocIdLocked();
  }
  Group g;
  g.id = gid;
  g.ctx = groupCtx;
  // Name and data are copied, not moved, because the frame for the other peers still needs them
  // after the group has gone into the table.
  g.name = name;
  g.data = data;
  g.infoFlags = which;
  // This reads info directly, so it must be non-null by now.
  g.groupFlags = info->dwGroupFlags;
  table_.Add(std::move(g));
  PostGroupFrameLocked(wire::kGroupCreate, gid, 0, which, name, data);
  // The local id is read while the lock is held. The notice captures plain values and no pointer
  // to the group, which another call could erase before the notice runs.
  const DPNID owner = c.localId_;
  return c.NoticeOperation(
      lk, [this, gid, owner, groupCtx] { NotifyGroupCreated(gid, owner, groupCtx); }, asyncCtx, h, flags);
}

// Shared entry check of the calls that change an existing group. The pointer it hands out is good
// only while the layer lock stays held and the group isn't erased; on DPNERR_INVALIDGROUP it is
// null. Once EndGroupsLocked has emptied the table, changes to the old groups end here with that
// error.
HRESULT Groups::ChangeableGroupLocked(DPNID group, Group** out) {
  if (!core_.initialized_) return DPNERR_UNINITIALIZED;
  if (core_.role_ == Role::Client) return DPNERR_INVALIDINTERFACE;
  *out = table_.Find(group);
  return *out != nullptr ? S_OK : DPNERR_INVALIDGROUP;
}

HRESULT Groups::DestroyGroup(DPNID group, void* asyncCtx, DPNHANDLE* h, DWORD flags) {
  if (flags & ~kSyncFlag) return DPNERR_INVALIDFLAGS;
  std::unique_lock lk(core_.mu_);
  Group* g = nullptr;
  if (const HRESULT hr = ChangeableGroupLocked(group, &g); hr != S_OK) return hr;
  // Context and members must be copied before Erase, which destroys the group g points to.
  void* ctx = g->ctx;
  GroupMembers members = GroupMembersLocked(*g);
  table_.Erase(group);
  PostGroupFrameLocked(wire::kGroupDestroy, group, 0, 0, u"", {});
  return core_.NoticeOperation(
      lk, [this, group, ctx, members] { NotifyGroupDestroyed(group, ctx, members); }, asyncCtx, h, flags);
}

// Check, change the member set, tell the other peers, and notify the handler.
HRESULT Groups::ChangeGroupMember(bool add, DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h,
                                  DWORD flags) {
  if (flags & ~kSyncFlag) return DPNERR_INVALIDFLAGS;
  std::unique_lock lk(core_.mu_);
  Group* g = nullptr;
  if (const HRESULT hr = ChangeableGroupLocked(group, &g); hr != S_OK) return hr;
  auto p = core_.players_.find(player);
  // A player that is in the table but not yet marked created counts as unknown here.
  if (p == core_.players_.end() || !p->second.created) return DPNERR_INVALIDPLAYER;
  // The insert or erase is both the test and the change. If player 5 is already a member, insert
  // reports false and the call returns with the set as it was, no frame posted and no notice
  // given.
  if (add && !g->members.insert(player).second) return DPNERR_PLAYERALREADYINGROUP;
  if (!add && g->members.erase(player) == 0) return DPNERR_PLAYERNOTINGROUP;
  void* gctx = g->ctx;
  void* pctx = p->second.ctx;
  PostGroupFrameLocked(add ? wire::kGroupAdd : wire::kGroupRemove, group, player, 0, u"", {});
  return core_.NoticeOperation(
      lk, [this, add, group, player, gctx, pctx] { NotifyGroupMember(add, group, gctx, player, pctx); },
      asyncCtx, h, flags);
}

HRESULT Groups::SetGroupInfo(DPNID group, const GroupInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD flags) {
  if (flags & ~kSyncFlag) return DPNERR_INVALIDFLAGS;
  std::unique_lock lk(core_.mu_);
  Group* g = nullptr;
  if (const HRESULT hr = ChangeableGroupLocked(group, &g); hr != S_OK) return hr;
  // Starts from the current values, so a part that ReadInfo leaves alone keeps its old content.
  // Working on copies also means that a failed read leaves the group untouched.
  std::u16string name = g->name;
  std::vector<std::uint8_t> data = g->data;
  DWORD which = 0;
  const HRESULT ok = ReadInfo(info, &name, &data, &which);
  if (Failed(ok)) return ok;
  g->name = name;
  g->data = data;
  // Flags accumulate: a group that had only a name (DPNINFO_NAME, 1) and now gets data
  // (DPNINFO_DATA, 2) ends with 3.
  g->infoFlags |= which;
  void* ctx = g->ctx;
  // Sends which, not the accumulated flags, so the other peers replace just the parts this call
  // set, although the frame holds both name and data.
  PostGroupFrameLocked(wire::kGroupInfo, group, 0, which, name, data);
  return core_.NoticeOperation(
      lk, [this, group, ctx] { NotifyGroupInfo(group, ctx); }, asyncCtx, h, flags);
}

// The reading calls have no role check, unlike those that change groups: a client gets past it and
// is answered from whatever its table holds.
HRESULT Groups::GetGroupInfo(DPNID group, GroupInfo* buf, DWORD* size, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  std::lock_guard lk(core_.mu_);
  if (!core_.initialized_) return DPNERR_UNINITIALIZED;
  const Group* g = table_.Find(group);
  if (g == nullptr) return DPNERR_INVALIDGROUP;
  // Packing is done with the lock still held because it reads the name and data straight from the
  // group. The pointer to member names the GroupInfo field for the group flags.
  return PackInfo(buf, size, g->name, g->data, g->infoFlags, g->groupFlags, &GroupInfo::dwGroupFlags);
}

HRESULT Groups::EnumGroupMembers(DPNID group, DPNID* buf, DWORD* count, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  std::lock_guard lk(core_.mu_);
  if (!core_.initialized_) return DPNERR_UNINITIALIZED;
  const Group* g = table_.Find(group);
  if (g == nullptr) return DPNERR_INVALIDGROUP;
  // The members come from a std::set, so the ids are listed in ascending order: players 7, 3 and 5
  // are returned as 3, 5, 7.
  std::vector<DPNID> ids(g->members.begin(), g->members.end());
  return PackIds(ids, buf, count);
}

HRESULT Groups::GetGroupContext(DPNID group, void** ctx, DWORD flags) {
  if (flags != 0) return DPNERR_INVALIDFLAGS;
  // Checked before the lock, as it needs no session state. On an error return, the caller's
  // variable isn't written.
  if (ctx == nullptr) return DPNERR_INVALIDPARAM;
  std::lock_guard lk(core_.mu_);
  if (!core_.initialized_) return DPNERR_UNINITIALIZED;
  const Group* g = table_.Find(group);
  if (g == nullptr) return DPNERR_INVALIDGROUP;
  *ctx = g->ctx;
  return S_OK;
}

// ------------------------------------------------------------------------------------------------ frames
// A change another peer made. Applied under the layer lock; the handler hears of it after.
void Groups::OnGroupFrame(DPNID from, wire::Reader& r) {
  if (core_.role_ != Role::Peer) return;
  // All fields are read whatever the operation is, so the whole frame is known to be well formed
  // before anything is applied. The player id gets no range check here; the member step looks it
  // up in the player table instead.
  const std::uint8_t op = r.u8();
  const DPNID gid = r.u32();
  const DPNID pid = r.u32();
  const DWORD flags = r.u32();
  std::u16string name = r.text();
  std::vector<std::uint8_t> data = r.blob();
  if (!r.atEnd() || gid == 0 || gid == 0xFFFFFFFF) return;
  // Filled in under the lock and run after the block has released it, because the notice calls the
  // handler, and NotifyGroupCreated takes the layer lock itself.
  std::function<void()> notice;
  {
    std::lock_guard lk(core_.mu_);
    // A change counts only if its sender is a player in the table at this moment; 0 means that no
    // player belongs to the sender.
    if (from == 0 || core_.players_.count(from) == 0) return;
    // None of these steps posts a group frame, so a change received from a peer is applied here
    // and not passed on again.
    switch (op) {
      case wire::kGroupCreate:
        notice = CreatedByPeerLocked(from, gid, flags, std::move(name), std::move(data));
        break;
      case wire::kGroupDestroy:
        notice = DestroyedByPeerLocked(gid);
        break;
      case wire::kGroupAdd:
      case wire::kGroupRemove:
        notice = MemberChangedByPeerLocked(op == wire::kGroupAdd, gid, pid);
        break;
      case wire::kGroupInfo:
        notice = InfoChangedByPeerLocked(gid, flags, std::move(name), std::move(data));
        break;
      default:
        return;
    }
  }
  // Empty when the step changed nothing, for example on a repeated create or an unknown group; the
  // handler then hears nothing.
  if (notice) notice();
}

std::function<void()> Groups::CreatedByPeerLocked(DPNID from, DPNID gid, DWORD flags, std::u16string name,
                                                  std::vector<std::uint8_t> data) {
  // The first holder of an id keeps it: a create that names an existing group or player is
  // dropped, so neither that group's members nor its context are lost.
  if (table_.Has(gid) || core_.players_.count(gid) != 0) return {};
  Group g;
  g.id = gid;
  g.name = std::move(name);
  g.data = std::move(data);
  // Keeps only the two known bits: flags of 7 are stored as 3.
  g.infoFlags = flags & (DPNINFO_NAME | DPNINFO_DATA);
  table_.Add(std::move(g));
  // The sender is reported as owner. The context starts as null, and the handler can supply one
  // through the notice.
  return [this, gid, from] { NotifyGroupCreated(gid, from, nullptr); };
}

std::function<void()> Groups::DestroyedByPeerLocked(DPNID gid) {
  const Group* g = table_.Find(gid);
  // Two peers may destroy the same group at about the same time. The frame that arrives second
  // finds nothing and gives no second notice.
  if (g == nullptr) return {};
  // As in DestroyGroup, the copies come before the erase that frees the group.
  void* ctx = g->ctx;
  GroupMembers members = GroupMembersLocked(*g);
  table_.Erase(gid);
  return [this, gid, ctx, members] { NotifyGroupDestroyed(gid, ctx, members); };
}

std::function<void()> Groups::MemberChangedByPeerLocked(bool add, DPNID gid, DPNID pid) {
  Group* g = table_.Find(gid);
  auto p = core_.players_.find(pid);
  if (g == nullptr || p == core_.players_.end()) return {};
  // True when nothing changed: adding a player who is already a member, or removing one who isn't.
  // Either way no notice is given, so the handler hears of each real change once.
  if (add ? !g->members.insert(pid).second : g->members.erase(pid) == 0) return {};
  // Both contexts are captured under the lock, since the group or the player may be gone when the
  // notice runs.
  void* gctx = g->ctx;
  void* pctx = p->second.ctx;
  return [this, gid, pid, gctx, pctx, add] { NotifyGroupMember(add, gid, gctx, pid, pctx); };
}

std::function<void()> Groups::InfoChangedByPeerLocked(DPNID gid, DWORD flags, std::u16string name,
                                                      std::vector<std::uint8_t> data) {
  Group* g = table_.Find(gid);
  if (g == nullptr) return {};
  // Only the flagged parts are taken over. With DPNINFO_DATA alone, the name in the frame is
  // ignored and the group keeps its own.
  if (flags & DPNINFO_NAME) g->name = std::move(name);
  if (flags & DPNINFO_DATA) g->data = std::move(data);
  g->infoFlags |= flags & (DPNINFO_NAME | DPNINFO_DATA);
  void* ctx = g->ctx;
  // The notice goes out for a known group even if no flag was set. It carries the id and context
  // only, so the handler calls GetGroupInfo to see the new values.
  return [this, gid, ctx] { NotifyGroupInfo(gid, ctx); };
}

}  // namespace dp
