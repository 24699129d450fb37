// Exports of players and groups.
#include "multiplayer/include/zarvik.h"
#include "multiplayer/players.h"
#include "multiplayer/session_frame.h"

using namespace zrv;

namespace {
// The getters return std::string by value; the text has to be handed over here, because the string
// itself is gone once the export returns.
ZRV_TEXT Out(const std::string& s) { return net::ReturnText(s); }
}  // namespace

// Both pointers go on exactly as the caller gave them, null included.
ZRV_API int32_t ZRV_SetPlayerInfo(const char* name, const char* data) { return SetPlayerInfo(name, data); }
ZRV_API ZRV_TEXT ZRV_GetPlayerName(int32_t player) { return Out(GetPlayerName(player)); }
ZRV_API ZRV_TEXT ZRV_GetPlayerData(int32_t player) { return Out(GetPlayerData(player)); }
ZRV_API int32_t ZRV_DestroyPlayer(int32_t player) { return DestroyPlayer(player); }
ZRV_API int32_t ZRV_GroupCreate(const char* name, const char* data, int32_t sync) {
  return GroupCreate(name, data, sync);
}
ZRV_API int32_t ZRV_GroupAddPlayer(int32_t player, int32_t group, int32_t sync) {
  return GroupAddPlayer(player, group, sync);
}
ZRV_API int32_t ZRV_GroupRemovePlayer(int32_t player, int32_t group, int32_t sync) {
  return GroupRemovePlayer(player, group, sync);
}
ZRV_API int32_t ZRV_GroupDestroy(int32_t group, int32_t sync) { return GroupDestroy(group, sync); }
ZRV_API ZRV_TEXT ZRV_GroupGetName(int32_t group) { return Out(GroupGetName(group)); }
ZRV_API ZRV_TEXT ZRV_GroupGetData(int32_t group) { return Out(GroupGetData(group)); }
ZRV_API int32_t ZRV_GroupGetContext(int32_t group) { return GroupGetContext(group); }
// The list handle returned here is what the ZRV_GroupList exports take; pass it to
// ZRV_GroupFreeList when done.
ZRV_API ZRV_GROUPLIST ZRV_GroupGetList(int32_t group) { return GroupGetList(group); }
ZRV_API int32_t ZRV_GroupFreeList(ZRV_GROUPLIST list) { return GroupFreeList(list); }
ZRV_API int32_t ZRV_GroupListCount(ZRV_GROUPLIST list) { return GroupListCount(list); }
ZRV_API int32_t ZRV_GroupListGetID(ZRV_GROUPLIST list, int32_t index) { return GroupListGetID(list, index); }
ZRV_API ZRV_TEXT ZRV_GroupListGetName(ZRV_GROUPLIST list, int32_t index) {
  int32_t id = 0;
  // GroupListMember both checks the index and fills id, so the name is looked up only for a real
  // member. A bad list or index gives null, which differs from the text returned for an empty
  // name.
  return GroupListMember(list, index, id) ? Out(GetPlayerName(id)) : nullptr;
}
ZRV_API ZRV_TEXT ZRV_GroupListGetData(ZRV_GROUPLIST list, int32_t index) {
  int32_t id = 0;
  // Same path as the name: null when GroupListMember refuses, otherwise the data of the player
  // whose id it found.
  return GroupListMember(list, index, id) ? Out(GetPlayerData(id)) : nullptr;
}
