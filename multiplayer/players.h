// Players and groups.
#pragma once

#include <cstdint>
#include <string>

namespace zrv {

int32_t SetPlayerInfo(const char* name, const char* data);
std::string GetPlayerName(int32_t player);
std::string GetPlayerData(int32_t player);
int32_t DestroyPlayer(int32_t player);
int32_t GroupCreate(const char* name, const char* data, int32_t sync);
int32_t GroupAddPlayer(int32_t player, int32_t group, int32_t sync);
int32_t GroupRemovePlayer(int32_t player, int32_t group, int32_t sync);
int32_t GroupDestroy(int32_t group, int32_t sync);
std::string GroupGetName(int32_t group);
std::string GroupGetData(int32_t group);
int32_t GroupGetContext(int32_t group);
// Member lists: a block of u32 count then the ids; only live lists of this library are read.
void* GroupGetList(int32_t group);
int32_t GroupFreeList(void* list);
int32_t GroupListCount(void* list);
int32_t GroupListGetID(void* list, int32_t index);
bool GroupListMember(void* list, int32_t index, int32_t& id);
// Disconnects every player whose address text equals `ip` (used by the ban list).
void DropPlayersByIP(const char* ip);
// Frees every live group member list (library unload).
void FreeAllGroupLists();

}  // namespace zrv
