// The session's groups: each with its name, data, context and members. The table has no lock of its own:
// the session guards it with its layer lock, like the player table it refers to.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dplay/dplay.h"

namespace dp {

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

}  // namespace dp
