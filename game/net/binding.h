// The game's binding of the multiplayer library: libZarvik.so is loaded once at start-up from the
// program's own folder and its entry points are looked up by name into LibraryEntryPoints. Every
// library call of the game goes through that table. An entry that the library lacks holds a
// placeholder that, when called, reports "Attempt to call uninitialized function pointer" and ends
// the program; nothing fails before the call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zarvik.h"

namespace game {

// The 127 bound entry points, by family.
// clang-format off
#define GAME_ZRV_BOUND_EXPORTS(X) \
  /* Library and options */ \
  X(ZRV_Initialize) X(ZRV_Shutdown) X(ZRV_GetVersion) X(ZRV_ParseString) X(ZRV_StringOption) \
  X(ZRV_SetReceiveQueueLimit) \
  /* Session */ \
  X(ZRV_SetSession) X(ZRV_GetSession) X(ZRV_GetServerName) X(ZRV_GetServerData) X(ZRV_GetGameInfo) \
  X(ZRV_GetCaps) X(ZRV_SetCaps) X(ZRV_GetSPCaps) X(ZRV_SetSPCaps) X(ZRV_CreateHost) X(ZRV_Connect) \
  X(ZRV_CancelConnect) X(ZRV_GetConnectionInfo) X(ZRV_TerminateSession) \
  /* Game timer */ \
  X(ZRV_StartTimer) X(ZRV_StopTimer) X(ZRV_GetTimer) \
  /* Errors */ \
  X(ZRV_ErrorOption) X(ZRV_SetLogFile) X(ZRV_CheckErrors) X(ZRV_GetErrorCode) X(ZRV_GetErrorText) \
  X(ZRV_GetErrorMsg) X(ZRV_GetErrorLocalTime) X(ZRV_GetErrorGameTime) X(ZRV_ErrorQueueCount) \
  X(ZRV_CatchError) X(ZRV_ClearError) X(ZRV_ClearErrors) \
  /* Messages and queues */ \
  X(ZRV_UpdateNetwork) X(ZRV_CancelMessage) X(ZRV_CancelMessages) X(ZRV_CheckMessages) \
  X(ZRV_GetMessageID) X(ZRV_MessageFields) X(ZRV_SendQueueCount) X(ZRV_ReceiveQueueCount) \
  X(ZRV_ForwardMessage) X(ZRV_ClearMessage) X(ZRV_ClearStream) \
  /* Building messages */ \
  X(ZRV_SetFieldName) X(ZRV_SendInteger) X(ZRV_SendFloat) X(ZRV_SendString) X(ZRV_SendByte) \
  X(ZRV_ArraySendInteger) X(ZRV_ArraySendFloat) X(ZRV_ArraySendParsedString) \
  /* Reading fields by index */ \
  X(ZRV_GetByte) X(ZRV_GetInteger) X(ZRV_GetFloat) X(ZRV_GetString) X(ZRV_ArrayGetInteger) \
  X(ZRV_ArrayGetFloat) X(ZRV_ArrayGetString) \
  /* Reading fields by name, field information */ \
  X(ZRV_FieldName) X(ZRV_FieldType) X(ZRV_FieldSize) X(ZRV_FieldIndex) X(ZRV_FieldElements) \
  X(ZRV_FieldGetInteger) X(ZRV_FieldGetFloat) X(ZRV_FieldGetString) X(ZRV_FieldArrayGetInteger) \
  X(ZRV_FieldArrayGetFloat) X(ZRV_FieldArrayGetString) \
  /* File transfer */ \
  X(ZRV_FileSend) X(ZRV_FileAccept) X(ZRV_FileRefuse) X(ZRV_FileProgress) X(ZRV_FileCancel) \
  /* Groups */ \
  X(ZRV_GroupCreate) X(ZRV_GroupAddPlayer) X(ZRV_GroupRemovePlayer) X(ZRV_GroupDestroy) \
  X(ZRV_GroupGetName) X(ZRV_GroupGetData) X(ZRV_GroupGetContext) X(ZRV_GroupGetList) \
  X(ZRV_GroupListCount) X(ZRV_GroupListGetID) X(ZRV_GroupListGetName) X(ZRV_GroupListGetData) \
  X(ZRV_GroupFreeList) \
  /* Players */ \
  X(ZRV_SetPlayerInfo) X(ZRV_GetPlayerName) X(ZRV_GetPlayerData) X(ZRV_DestroyPlayer) \
  /* Enumeration */ \
  X(ZRV_EnumerateProviders) X(ZRV_GetProviderName) X(ZRV_GetProviderGUID) X(ZRV_EnumerateDevices) \
  X(ZRV_GetDeviceName) X(ZRV_GetDeviceGUID) X(ZRV_EnumerateHosts) X(ZRV_StopHostsEnumeration) \
  X(ZRV_QueryHost) \
  /* Addresses */ \
  X(ZRV_GetComputerName) X(ZRV_CountLocalIPs) X(ZRV_GetLocalIP) X(ZRV_GetPlayerIP) X(ZRV_GetHostIP) \
  /* INI and ban list */ \
  X(ZRV_ReadINI) X(ZRV_WriteINI) X(ZRV_SetBanFile) X(ZRV_BanIP) X(ZRV_AllowIP) \
  /* Splines */ \
  X(ZRV_SplineDestroy) X(ZRV_SplineSetKnot) X(ZRV_SplineCalculate) X(ZRV_SplineCreate) \
  X(ZRV_SplineGetX) X(ZRV_SplineGetY) X(ZRV_SplineGetZ) \
  /* HTTP download */ \
  X(ZRV_Download) X(ZRV_DownloadGetHandle) X(ZRV_DownloadSize) X(ZRV_DownloadBytes) \
  X(ZRV_DownloadProgress) X(ZRV_DownloadCancel) X(ZRV_DownloadFreeHandle)
// clang-format on

inline constexpr int kBoundExportCount = 127;

// One member per bound export, named as the export, typed as the library's header declares it.
struct LibraryEntryPointsType {
#define GAME_ZRV_MEMBER(name) decltype(&::name) name;
  GAME_ZRV_BOUND_EXPORTS(GAME_ZRV_MEMBER)
#undef GAME_ZRV_MEMBER
  LibraryEntryPointsType();  // every entry starts as its placeholder
};

extern LibraryEntryPointsType LibraryEntryPoints;

// The library file and the message shown when it cannot be loaded.
inline constexpr const char* kLibraryFileName = "libZarvik.so";
inline constexpr const char* kLibraryLoadFailure = "Unable to initialize dll : libZarvik.so";
inline constexpr const char* kUninitialisedEntry = "Attempt to call uninitialized function pointer";

// Loads libZarvik.so from the folder of the running program (never the search path) and binds
// the 127 entry points. When the library cannot be loaded it shows the failure message and ends
// the program (exit status -1).
void BindLibrary();
// The same from an explicit library path; returns false (binding nothing, ending nothing) when the
// file cannot be loaded. Used by BindLibrary and by tests.
bool BindLibraryFrom(const std::string& path);
// The same as BindLibrary for the library file at path: shows the failure message and ends the
// program when it cannot be loaded.
void BindLibraryAt(const std::string& path);
// How many of the 127 entries the loaded library provided, and the names of those it lacked.
int BoundEntryCount();
std::vector<std::string> MissingEntryNames();

// Text across the boundary: the game's text goes in as a NUL-terminated 8-bit copy; text that comes
// back is copied, and a null pointer gives the empty text.
std::string LibraryText(const char* fromLibrary);

// The send helpers: they send the library's outgoing message and empty it. A send that the library
// refuses would leave the items in its outgoing stream to corrupt the next message, so the stream
// is cleared then. Each returns 0.
// To the player in slot (1-15: Roster[slot].netId; 0: all players); priority 2, 1500 ms, flags 50.
int SendReliable(int slot);
// To all players; priority 1, 500 ms, flags 48.
int SendFrequent();
// To the player with that network id; priority 2, 1500 ms, flags 50.
int SendReliableTo(int32_t netId);

// Thin typed calls through the table for the entries that the game uses.
int32_t ZrvSendByte(int value);
int32_t ZrvSendInteger(int32_t value);
int32_t ZrvSendString(const std::string& text);
std::string ZrvGetString(int32_t field);
std::string ZrvParseString(const std::string& text, int32_t piece, const std::string& separator);

}  // namespace game
