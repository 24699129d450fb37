// The session's groups: the table of groups (each with its name, data, context and members), the calls that
// change and read it, the frames in which peers tell each other of their changes and the handler's notices
// about them. Neither has a lock of its own: the session guards the table with its layer lock, like the
// player table it refers to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dplay/dplay.h"

namespace dp {

class SessionCore;
namespace wire {
class Reader;
}

struct Group {
  DPNID id = 0;
  void* ctx = nullptr;
  std::u16string name;
  std::vector<std::uint8_t> data;
  DWORD infoFlags = 0;
  DWORD groupFlags = 0;
  std::set<DPNID> members;
};

class GroupTable {
 public:
  // A group and its context, as a notice about it reports them.
  using Entry = std::pair<DPNID, void*>;

  Group* Find(DPNID id);
  const Group* Find(DPNID id) const;
  bool Has(DPNID id) const { return groups_.count(id) != 0; }
  void Add(Group g);
  void Erase(DPNID id) { groups_.erase(id); }
  DPNID HighestId() const { return groups_.empty() ? 0 : groups_.rbegin()->first; }
  std::vector<DPNID> Ids() const;
  // Takes a player out of every group it is in: the groups it left.
  std::vector<Entry> RemoveMember(DPNID player);
  // Empties the table: the groups it held.
  std::vector<Entry> TakeAll();
  void Clear() { groups_.clear(); }

 private:
  std::map<DPNID, Group> groups_;
};

// The groups of one session object: its DirectPlay group calls (SessionCore forwards them here), the group
// frames of other peers, and the notices. Reaches the session's shared state (the layer lock, the player
// table, the session's flags and ids) through core_.
class Groups {
 public:
  explicit Groups(SessionCore& core) : core_(core) {}
  Groups(const Groups&) = delete;
  Groups& operator=(const Groups&) = delete;

  HRESULT CreateGroup(const GroupInfo* info, void* groupCtx, void* asyncCtx, DPNHANDLE* h, DWORD flags);
  HRESULT DestroyGroup(DPNID group, void* asyncCtx, DPNHANDLE* h, DWORD flags);
  // Adding and removing a member take the same steps.
  HRESULT ChangeGroupMember(bool add, DPNID group, DPNID player, void* asyncCtx, DPNHANDLE* h, DWORD flags);
  HRESULT SetGroupInfo(DPNID group, const GroupInfo* info, void* asyncCtx, DPNHANDLE* h, DWORD flags);
  HRESULT GetGroupInfo(DPNID group, GroupInfo* buf, DWORD* size, DWORD flags);
  HRESULT EnumGroupMembers(DPNID group, DPNID* buf, DWORD* count, DWORD flags);
  HRESULT GetGroupContext(DPNID group, void** ctx, DWORD flags);

  // A group frame from the peer whose player is from (service thread).
  void OnGroupFrame(DPNID from, wire::Reader& r);
  // The session ends (layer lock held): every group goes, with a destroy notice each when notify.
  std::vector<MsgDestroyGroup> EndGroupsLocked(bool notify);

  // What the other concerns read of the table, under the layer lock.
  const Group* Find(DPNID id) const { return table_.Find(id); }
  bool Has(DPNID id) const { return table_.Has(id); }
  DPNID HighestId() const { return table_.HighestId(); }
  std::vector<DPNID> Ids() const { return table_.Ids(); }
  // A player leaves: the groups it was in, which it no longer is.
  std::vector<GroupTable::Entry> RemoveMember(DPNID player) { return table_.RemoveMember(player); }
  void Clear() { table_.Clear(); }

 private:
  // The group a change names (layer lock held): only a server or a peer changes groups.
  HRESULT ChangeableGroupLocked(DPNID group, Group** out);
  // A group's members with their player contexts, as the notices report them.
  using GroupMembers = std::vector<std::pair<DPNID, void*>>;
  GroupMembers GroupMembersLocked(const Group& g) const;
  // A group that is destroyed (here or by another peer): the notice that removes every member, then the
  // destroy notice, the same on every peer.
  void NotifyGroupDestroyed(DPNID group, void* ctx, const GroupMembers& members);
  void NotifyGroupCreated(DPNID group, DPNID owner, void* ctx);
  void NotifyGroupMember(bool add, DPNID group, void* groupCtx, DPNID player, void* playerCtx);
  void NotifyGroupInfo(DPNID group, void* ctx);
  void PostGroupFrameLocked(std::uint8_t op, DPNID group, DPNID player, DWORD infoFlags,
                            const std::u16string& name, const std::vector<std::uint8_t>& data);
  // The steps of OnGroupFrame, each under the layer lock: the notice to deliver after, or none.
  std::function<void()> CreatedByPeerLocked(DPNID from, DPNID gid, DWORD flags, std::u16string name,
                                            std::vector<std::uint8_t> data);
  std::function<void()> DestroyedByPeerLocked(DPNID gid);
  std::function<void()> MemberChangedByPeerLocked(bool add, DPNID gid, DPNID pid);
  std::function<void()> InfoChangedByPeerLocked(DPNID gid, DWORD flags, std::u16string name,
                                                std::vector<std::uint8_t> data);

  SessionCore& core_;
  GroupTable table_;  // guarded by the layer lock
};

}  // namespace dp
