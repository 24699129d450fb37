/*
 * Zarvik: the multiplayer library's public interface (usable from C and C++).
 *
 * Conventions shared by every ZRV_ function:
 *  - 32-bit integers, handles and ids are int32_t; floating-point values are 32-bit floats.
 *  - Truth values: -1 means true / success, 0 means false / failure. A function with nothing to
 *    report returns 0. Errors are never returned as codes: they go to the error queue or the log
 *    file as chosen with ZRV_ErrorOption.
 *  - Text arguments are NUL-terminated 8-bit text, one byte per character code 0-255. A null
 *    pointer counts as the empty text. The library copies every text argument at entry.
 *  - Text results (type ZRV_TEXT) come in the form chosen with ZRV_StringOption:
 *      mode 0 ZRV_STRING_HEAP        a NUL-terminated 8-bit copy owned by the library. The
 *                                    library never frees it; it stays valid until the library
 *                                    is unloaded. Null only when memory runs out.
 *      mode 1 ZRV_STRING_WIDE        the same, as NUL-terminated UTF-16 (char16_t) code units:
 *                                    unit k = byte k. Cast the result to const char16_t*
 *                                    (const uint16_t* in C).
 *      modes 2, 3 ZRV_STRING_BSTR_LEN / ZRV_STRING_BSTR
 *                                    a length-prefixed system string owned by the CALLER:
 *                                    a uint32_t byte count n (= 2 x characters) stored in the 4
 *                                    bytes just before the returned address, then n bytes of
 *                                    UTF-16 code units, then a 16-bit NUL. The result points at
 *                                    the first code unit.
 *      mode 4 ZRV_STRING_BSTR_BYTES  the same layout holding the 8-bit bytes: uint32_t n (= the
 *                                    number of bytes), the n bytes, then two NUL bytes.
 *                                    Release a mode 2-4 result with ZRV_FreeSystemString() below.
 *      any other mode                every text result is a null pointer.
 *  - ZRV_GetErrorLocalTime answers the time in UTC, as "YYYYMMDD HH:MM:SS".
 */
#ifndef ZARVIK_H
#define ZARVIK_H

#include <stdint.h>
#include <stdlib.h>

#ifdef __cplusplus
#define ZRV_EXTERN_C extern "C"
#else
#define ZRV_EXTERN_C
#endif

#if defined(_WIN32)
#define ZRV_API ZRV_EXTERN_C __declspec(dllexport)
#else
#define ZRV_API ZRV_EXTERN_C __attribute__((visibility("default")))
#endif

/* A text result; see the string modes above. */
typedef const char* ZRV_TEXT;
/* The optional callback procedure of ZRV_SetCallBack (called with no arguments, result ignored). */
typedef int32_t (*ZRV_CALLBACK)(void);
/* A group member list of ZRV_GroupGetList: uint32_t count, then count uint32_t player ids. */
typedef void* ZRV_GROUPLIST;

/* Releases a text result of string modes 2-4 (it belongs to the caller). Null is ignored. */
static inline void ZRV_FreeSystemString(const void* text) {
  if (text) free((char*)text - 4);
}

/* ---- String-result modes (ZRV_StringOption) ---- */
enum {
  ZRV_STRING_HEAP = 0,
  ZRV_STRING_WIDE = 1,
  ZRV_STRING_BSTR_LEN = 2,
  ZRV_STRING_BSTR = 3,
  ZRV_STRING_BSTR_BYTES = 4
};

/* ---- Error modes (ZRV_ErrorOption) ---- */
enum { ZRV_ERRORS_DISCARD = 0, ZRV_ERRORS_QUEUE = 1, ZRV_ERRORS_LOG = 2 };

/* ---- Truth values ---- */
enum { ZRV_TRUE = -1, ZRV_FALSE = 0 };

/* ---- ZRV_Initialize flags and service providers ---- */
enum {
  ZRV_INIT_CLIENT_SERVER = 0x1,
  ZRV_INIT_PEER = 0x2,
  ZRV_INIT_HOST = 0x4,
  ZRV_INIT_CLIENT = 0x8,
  ZRV_INIT_MIGRATE_HOST = 0x10,
  ZRV_INIT_GUARANTEED = 0x20,
  ZRV_INIT_SEQUENTIAL = 0x40,
  ZRV_INIT_LINK_TUNING = 0x80,
  ZRV_INIT_QUERY_ADDRESSING = 0x100,
  ZRV_INIT_SIGNED = 0x200,
  ZRV_INIT_FULL_SIGNED = 0x400,
  ZRV_INIT_LAN = 0x800
};
enum {
  ZRV_PROVIDER_IPX = 1,
  ZRV_PROVIDER_MODEM = 2,
  ZRV_PROVIDER_SERIAL = 4,
  ZRV_PROVIDER_TCPIP = 8,
  ZRV_PROVIDER_BLUETOOTH = 16
};

/* ---- ZRV_UpdateNetwork priorities and flags ---- */
enum { ZRV_PRIORITY_NORMAL = 0, ZRV_PRIORITY_LOW = 1, ZRV_PRIORITY_HIGH = 2 };
enum {
  ZRV_SEND_SYNC = 1,
  ZRV_SEND_GUARANTEED = 2,
  ZRV_SEND_COMPLETE_ON_PROCESS = 4,
  ZRV_SEND_SEQUENTIAL = 8,
  ZRV_SEND_NO_COMPLETE = 16,
  ZRV_SEND_NO_PENDING_EVENT = 32
};

/* ---- Item and field types (bit 0 marks an array) ---- */
enum {
  ZRV_TYPE_NAME = 0,
  ZRV_TYPE_ARRAY = 1,
  ZRV_TYPE_BYTE = 2,
  ZRV_TYPE_WORD = 4,
  ZRV_TYPE_LONG = 8,
  ZRV_TYPE_FLOAT = 16,
  ZRV_TYPE_DOUBLE = 32,
  ZRV_TYPE_STRING = 64,
  ZRV_TYPE_PARSED_STRING = 65,
  /* ZRV_FieldType reads the type byte as signed: raw answers -128, a raw array -127. */
  ZRV_TYPE_RAW = -128,
  ZRV_TYPE_RAW_ARRAY = -127
};

/* ---- Event ids answered by ZRV_GetMessageID ---- */
enum {
  ZRV_MSG_INDICATE_CONNECT = 1,
  ZRV_MSG_CONNECT_ABORTED = 2,
  ZRV_MSG_CONNECT_COMPLETE = 3,
  ZRV_MSG_CREATE_PLAYER = 4,
  ZRV_MSG_DESTROY_PLAYER = 5,
  ZRV_MSG_SEND_PENDING = 6,
  ZRV_MSG_APP_MESSAGE = 7,
  ZRV_MSG_SEND_COMPLETE = 9,
  ZRV_MSG_SERVER_INFO = 10,
  ZRV_MSG_PLAYER_INFO = 11,
  ZRV_MSG_CREATE_GROUP = 12,
  ZRV_MSG_ADD_PLAYER_TO_GROUP = 13,
  ZRV_MSG_REMOVE_PLAYER_FROM_GROUP = 14,
  ZRV_MSG_DESTROY_GROUP = 15,
  ZRV_MSG_GROUP_INFO = 16,
  ZRV_MSG_HOST_MIGRATE = 17,
  ZRV_MSG_TERMINATE_SESSION = 18,
  ZRV_MSG_CONNECT_PENDING = 19,
  ZRV_MSG_CONNECTION_INFO = 20,
  ZRV_MSG_GAME_INFO = 21,
  ZRV_MSG_FILE_OFFER = 22,
  ZRV_MSG_FILE_ACCEPTED = 23,
  ZRV_MSG_FILE_REFUSED = 24,
  ZRV_MSG_FILE_END = 25,
  ZRV_MSG_TIMER_SYNCED = 26,
  ZRV_MSG_TIMER_RESET = 27,
  ZRV_MSG_LOCAL_PLAYER = 28,
  ZRV_MSG_CAPS = 29,
  ZRV_MSG_SP_CAPS = 30,
  ZRV_MSG_ENUM_HOSTS_RESPONSE = 31,
  ZRV_MSG_DOWNLOAD_END = 32,
  ZRV_MSG_DOWNLOAD_DATA = 33
};

/* ---- Error codes (ZRV_GetErrorCode; texts from ZRV_GetErrorMsg) ---- */
enum {
  ZRV_ERR_SUCCESS = -1,
  ZRV_ERR_FAILURE = 0,
  ZRV_ERR_NOT_INITIALIZED = 1,
  ZRV_ERR_ALREADY_INITIALIZED = 2,
  ZRV_ERR_COM_INIT = 3,
  ZRV_ERR_ADDRESS_CREATE = 4,
  ZRV_ERR_ADDRESS_SHUTDOWN = 5,
  ZRV_ERR_SERVER_CREATE = 6,
  ZRV_ERR_SERVER_INIT = 7,
  ZRV_ERR_SERVER_SHUTDOWN = 8,
  ZRV_ERR_CLIENT_CREATE = 9,
  ZRV_ERR_CLIENT_INIT = 10,
  ZRV_ERR_CLIENT_SHUTDOWN = 11,
  ZRV_ERR_PEER_CREATE = 12,
  ZRV_ERR_PEER_INIT = 13,
  ZRV_ERR_PEER_SHUTDOWN = 14,
  ZRV_ERR_COUNT_PROVIDERS = 15,
  ZRV_ERR_GET_PROVIDERS = 16,
  ZRV_ERR_SET_PROVIDER = 17,
  ZRV_ERR_COUNT_DEVICES = 18,
  ZRV_ERR_GET_DEVICES = 19,
  ZRV_ERR_ENUMERATE_PROVIDERS_FIRST = 20,
  ZRV_ERR_CONFLICTING_SESSION_FLAGS = 21,
  ZRV_ERR_NO_SESSION_TYPE = 22,
  ZRV_ERR_CONFLICTING_ROLE_FLAGS = 23,
  ZRV_ERR_NO_GAME_TYPE = 24,
  ZRV_ERR_INVALID_GAME_ID = 25,
  ZRV_ERR_NO_GAME_NAME = 26,
  ZRV_ERR_NO_PLAYER_NAME = 27,
  ZRV_ERR_NO_GROUP_NAME = 28,
  ZRV_ERR_SET_PORT = 29,
  ZRV_ERR_BUFFER_SIZE = 30,
  ZRV_ERR_OUT_OF_MEMORY = 31,
  ZRV_ERR_SET_PLAYER_INFO = 32,
  ZRV_ERR_GET_PLAYER_INFO = 33,
  ZRV_ERR_SET_GAME_INFO = 34,
  ZRV_ERR_GET_GAME_INFO = 35,
  ZRV_ERR_INVALID_PARAMETER = 36,
  ZRV_ERR_INVALID_SETTING = 37,
  ZRV_ERR_OUT_OF_BOUNDS = 38,
  ZRV_ERR_NOT_ALLOWED = 39,
  ZRV_ERR_HOST_START = 40,
  ZRV_ERR_CONNECT = 41,
  ZRV_ERR_GROUP_CREATE = 42,
  ZRV_ERR_GROUP_ADD = 43,
  ZRV_ERR_GROUP_REMOVE = 44,
  ZRV_ERR_GROUP_DESTROY = 45,
  ZRV_ERR_PLAYER_DESTROY = 46,
  ZRV_ERR_PROCESS_MESSAGE = 47,
  ZRV_ERR_TIMER_RUNNING = 48,
  ZRV_ERR_TIMER_RESET = 49,
  ZRV_ERR_CONNECT_REJECTED = 50,
  ZRV_ERR_INVALID_APPLICATION = 51,
  ZRV_ERR_INVALID_DEVICE_ADDRESS = 52,
  ZRV_ERR_INVALID_FLAGS = 53,
  ZRV_ERR_INVALID_HOST_ADDRESS = 54,
  ZRV_ERR_INVALID_INSTANCE = 55,
  ZRV_ERR_INVALID_INTERFACE = 56,
  ZRV_ERR_INVALID_PASSWORD = 57,
  ZRV_ERR_NO_CONNECTION = 58,
  ZRV_ERR_NOT_HOST = 59,
  ZRV_ERR_SESSION_FULL = 60,
  ZRV_ERR_ALREADY_CONNECTED = 61,
  ZRV_ERR_ALREADY_INITIALIZED_DP = 62,
  ZRV_ERR_TERMINATE = 63,
  ZRV_ERR_STREAM_EMPTY = 64,
  ZRV_ERR_CONNECTION_RESET = 65,
  ZRV_ERR_INVALID_PLAYER = 66,
  ZRV_ERR_INVALID_GROUP = 67,
  ZRV_ERR_TIMED_OUT = 68,
  ZRV_ERR_PLAYER_IP = 69,
  ZRV_ERR_CONNECTION_INFO = 70,
  ZRV_ERR_DROP_PLAYER_IP = 72,
  ZRV_ERR_CANCEL_SEND = 73,
  ZRV_ERR_GAME_INFORMATION = 74,
  ZRV_ERR_INVALID_TRANSFER = 75,
  ZRV_ERR_INVALID_FILE_NAME = 76,
  ZRV_ERR_SYNC_PLAYERS = 77,
  ZRV_ERR_INFO_NOT_SET = 78,
  ZRV_ERR_THREADPOOL_CREATE = 79,
  ZRV_ERR_THREADPOOL_INIT = 80,
  ZRV_ERR_THREADPOOL_SHUTDOWN = 81,
  ZRV_ERR_WINSOCK = 82,
  ZRV_ERR_GET_CAPS = 83,
  ZRV_ERR_SET_CAPS = 84,
  ZRV_ERR_GET_SP_CAPS = 85,
  ZRV_ERR_SET_SP_CAPS = 86,
  ZRV_ERR_FILE_STACK_POP = 87,
  ZRV_ERR_FILE_STACK_EMPTY = 88,
  ZRV_ERR_DATABLOCK_CREATE = 89,
  ZRV_ERR_FIELD_CREATE = 90,
  ZRV_ERR_SPLINE_CREATE = 91,
  ZRV_ERR_UNPREDICTED = 92,
  ZRV_ERR_STOP_ENUMERATION = 93,
  ZRV_ERR_HTTP_START = 94,
  ZRV_ERR_URL_ACCESS = 95,
  ZRV_ERR_GROUP_INFO = 96,
  ZRV_ERR_NOT_READY = 97,
  ZRV_ERR_CANCELED = 98,
  ZRV_ERR_GROUP_MEMBERS = 99
};

/* ================= Library frame, options, callback (5) ================= */
ZRV_API ZRV_TEXT ZRV_GetVersion(void);
ZRV_API int32_t ZRV_StringOption(int32_t mode);
ZRV_API int32_t ZRV_SetCallBack(ZRV_CALLBACK procedure);
ZRV_API ZRV_TEXT ZRV_ParseString(const char* text, int32_t index, const char* separator);
ZRV_API int32_t ZRV_SetReceiveQueueLimit(int32_t limit);

/* ================= Errors and log (12) ================= */
ZRV_API int32_t ZRV_ErrorOption(int32_t mode);
ZRV_API int32_t ZRV_SetLogFile(const char* fileName, int32_t append);
ZRV_API int32_t ZRV_CheckErrors(void);
ZRV_API int32_t ZRV_GetErrorCode(void);
ZRV_API ZRV_TEXT ZRV_GetErrorText(void);
ZRV_API ZRV_TEXT ZRV_GetErrorMsg(int32_t code);
ZRV_API ZRV_TEXT ZRV_GetErrorLocalTime(void);
ZRV_API int32_t ZRV_GetErrorGameTime(void);
ZRV_API int32_t ZRV_CatchError(int32_t code, const char* text);
ZRV_API int32_t ZRV_ClearError(void);
ZRV_API int32_t ZRV_ClearErrors(void);
ZRV_API int32_t ZRV_ErrorQueueCount(void);

/* ================= Splines (7) ================= */
ZRV_API int32_t ZRV_SplineCreate(int32_t points, float range, float step);
ZRV_API int32_t ZRV_SplineSetKnot(int32_t spline, int32_t index, float x, float y, float z);
ZRV_API int32_t ZRV_SplineCalculate(int32_t spline);
ZRV_API float ZRV_SplineGetX(int32_t spline, float t);
ZRV_API float ZRV_SplineGetY(int32_t spline, float t);
ZRV_API float ZRV_SplineGetZ(int32_t spline, float t);
ZRV_API int32_t ZRV_SplineDestroy(int32_t spline);

/* ================= Building and sending messages (22) ================= */
ZRV_API int32_t ZRV_SetFieldName(const char* name);
ZRV_API int32_t ZRV_SendByte(int32_t value);
ZRV_API int32_t ZRV_SendWord(int32_t value);
ZRV_API int32_t ZRV_SendInt(int32_t value);
ZRV_API int32_t ZRV_SendDWord(int32_t value);
ZRV_API int32_t ZRV_SendLong(int32_t value);
ZRV_API int32_t ZRV_SendInteger(int32_t value);
ZRV_API int32_t ZRV_SendFloat(float value);
ZRV_API int32_t ZRV_SendReal(float value);
ZRV_API int32_t ZRV_SendString(const char* text);
ZRV_API int32_t ZRV_SendRawData(const void* data, int32_t size);
ZRV_API int32_t ZRV_ArraySendByte(const void* data, int32_t count);
ZRV_API int32_t ZRV_ArraySendWord(const void* data, int32_t count);
ZRV_API int32_t ZRV_ArraySendInt(const void* data, int32_t count);
ZRV_API int32_t ZRV_ArraySendDWord(const void* data, int32_t count);
ZRV_API int32_t ZRV_ArraySendLong(const void* data, int32_t count);
ZRV_API int32_t ZRV_ArraySendInteger(const void* data, int32_t count);
ZRV_API int32_t ZRV_ArraySendFloat(const void* data, int32_t count);
ZRV_API int32_t ZRV_ArraySendReal(const void* data, int32_t count);
ZRV_API int32_t ZRV_ArraySendParsedString(const char* text, const char* separator);
/* Sends the items appended since the last send as one message and empties the stream (-1).
 * When the send is refused (0, with its error), the items are kept for a retry of the same
 * message: calling ZRV_UpdateNetwork again, with no append in between, sends them. The next
 * append instead starts a new message without them, so that items of a refused message never
 * lead the next one. ZRV_ClearStream drops kept items at once. */
ZRV_API int32_t ZRV_UpdateNetwork(int32_t target, int32_t priority, int32_t timeout, int32_t flags);
ZRV_API int32_t ZRV_ClearStream(void);

/* ================= Receive queue and send queue (9) ================= */
ZRV_API int32_t ZRV_CheckMessages(void);
ZRV_API int32_t ZRV_GetMessageID(void);
ZRV_API int32_t ZRV_MessageFields(void);
ZRV_API int32_t ZRV_ClearMessage(void);
ZRV_API int32_t ZRV_ReceiveQueueCount(void);
ZRV_API int32_t ZRV_ForwardMessage(void);
ZRV_API int32_t ZRV_SendQueueCount(int32_t player);
ZRV_API int32_t ZRV_CancelMessage(int32_t asyncHandle);
ZRV_API int32_t ZRV_CancelMessages(int32_t player, int32_t priority);

/* ================= Reading message fields (45) ================= */
ZRV_API int32_t ZRV_GetByte(int32_t index);
ZRV_API int32_t ZRV_GetWord(int32_t index);
ZRV_API int32_t ZRV_GetInt(int32_t index);
ZRV_API int32_t ZRV_GetDWord(int32_t index);
ZRV_API int32_t ZRV_GetLong(int32_t index);
ZRV_API int32_t ZRV_GetInteger(int32_t index);
ZRV_API float ZRV_GetFloat(int32_t index);
ZRV_API float ZRV_GetReal(int32_t index);
ZRV_API ZRV_TEXT ZRV_GetString(int32_t index);
/* Address of the field's data in the head event; valid until ZRV_ClearMessage. */
ZRV_API void* ZRV_GetRawPtr(int32_t index);
ZRV_API int32_t ZRV_ArrayGetByte(int32_t index, int32_t element);
ZRV_API int32_t ZRV_ArrayGetWord(int32_t index, int32_t element);
ZRV_API int32_t ZRV_ArrayGetInt(int32_t index, int32_t element);
ZRV_API int32_t ZRV_ArrayGetDWord(int32_t index, int32_t element);
ZRV_API int32_t ZRV_ArrayGetLong(int32_t index, int32_t element);
ZRV_API int32_t ZRV_ArrayGetInteger(int32_t index, int32_t element);
ZRV_API float ZRV_ArrayGetFloat(int32_t index, int32_t element);
ZRV_API float ZRV_ArrayGetReal(int32_t index, int32_t element);
ZRV_API ZRV_TEXT ZRV_ArrayGetString(int32_t index, int32_t element);
/* Copies the whole array (ZRV_FieldElements x element size bytes) to destination. */
ZRV_API int32_t ZRV_ArrayDump(int32_t index, void* destination);
ZRV_API ZRV_TEXT ZRV_FieldName(int32_t index);
ZRV_API int32_t ZRV_FieldType(int32_t index);
ZRV_API int32_t ZRV_FieldSize(int32_t index);
ZRV_API int32_t ZRV_FieldElements(int32_t index);
ZRV_API int32_t ZRV_FieldIndex(const char* name);
ZRV_API int32_t ZRV_FieldGetByte(const char* name);
ZRV_API int32_t ZRV_FieldGetWord(const char* name);
ZRV_API int32_t ZRV_FieldGetDWord(const char* name);
ZRV_API int32_t ZRV_FieldGetInt(const char* name);
ZRV_API int32_t ZRV_FieldGetLong(const char* name);
ZRV_API int32_t ZRV_FieldGetInteger(const char* name);
ZRV_API void* ZRV_FieldGetRawPtr(const char* name);
ZRV_API float ZRV_FieldGetFloat(const char* name);
ZRV_API float ZRV_FieldGetReal(const char* name);
/* Null (not the empty text) when there is no field of that name. */
ZRV_API ZRV_TEXT ZRV_FieldGetString(const char* name);
ZRV_API int32_t ZRV_FieldArrayGetByte(const char* name, int32_t element);
ZRV_API int32_t ZRV_FieldArrayGetWord(const char* name, int32_t element);
ZRV_API int32_t ZRV_FieldArrayGetDWord(const char* name, int32_t element);
ZRV_API int32_t ZRV_FieldArrayGetInt(const char* name, int32_t element);
ZRV_API int32_t ZRV_FieldArrayGetLong(const char* name, int32_t element);
ZRV_API int32_t ZRV_FieldArrayGetInteger(const char* name, int32_t element);
ZRV_API float ZRV_FieldArrayGetFloat(const char* name, int32_t element);
ZRV_API float ZRV_FieldArrayGetReal(const char* name, int32_t element);
/* Null (not the empty text) when there is no field of that name. */
ZRV_API ZRV_TEXT ZRV_FieldArrayGetString(const char* name, int32_t element);
ZRV_API int32_t ZRV_FieldArrayDump(const char* name, void* destination);

/* ================= Session lifecycle (6) ================= */
ZRV_API int32_t ZRV_Initialize(const char* applicationGuid, int32_t provider, int32_t flags);
ZRV_API int32_t ZRV_Shutdown(void);
ZRV_API int32_t ZRV_CreateHost(int32_t port, const char* sessionName, const char* password,
                               const char* sessionData, int32_t maxPlayers);
ZRV_API int32_t ZRV_Connect(const char* playerName, const char* playerData, const char* host, int32_t port,
                            const char* password, int32_t synchronous);
ZRV_API int32_t ZRV_CancelConnect(void);
ZRV_API int32_t ZRV_TerminateSession(void);

/* ================= Address components and session queries (10) ================= */
ZRV_API int32_t ZRV_SetSession(const char* key, const char* value);
ZRV_API ZRV_TEXT ZRV_GetSession(const char* key);
ZRV_API ZRV_TEXT ZRV_GetServerName(void);
ZRV_API ZRV_TEXT ZRV_GetServerData(void);
ZRV_API int32_t ZRV_GetGameInfo(void);
ZRV_API int32_t ZRV_GetConnectionInfo(int32_t player);
ZRV_API int32_t ZRV_GetCaps(void);
ZRV_API int32_t ZRV_SetCaps(const char* capability, int32_t value);
ZRV_API int32_t ZRV_GetSPCaps(int32_t provider);
ZRV_API int32_t ZRV_SetSPCaps(int32_t provider, int32_t systemBufferSize);

/* ================= Enumeration and local addresses (14) ================= */
ZRV_API int32_t ZRV_EnumerateProviders(void);
ZRV_API ZRV_TEXT ZRV_GetProviderName(int32_t index);
ZRV_API ZRV_TEXT ZRV_GetProviderGUID(int32_t index);
ZRV_API int32_t ZRV_EnumerateDevices(int32_t providerNumber);
ZRV_API ZRV_TEXT ZRV_GetDeviceName(int32_t index);
ZRV_API ZRV_TEXT ZRV_GetDeviceGUID(int32_t index);
ZRV_API int32_t ZRV_EnumerateHosts(int32_t port);
ZRV_API int32_t ZRV_StopHostsEnumeration(void);
ZRV_API int32_t ZRV_QueryHost(const char* host, int32_t port);
ZRV_API ZRV_TEXT ZRV_GetComputerName(void);
ZRV_API int32_t ZRV_CountLocalIPs(void);
ZRV_API ZRV_TEXT ZRV_GetLocalIP(int32_t index);
ZRV_API ZRV_TEXT ZRV_GetPlayerIP(int32_t player);
ZRV_API ZRV_TEXT ZRV_GetHostIP(void);

/* ================= INI files and ban list (5) ================= */
ZRV_API ZRV_TEXT ZRV_ReadINI(const char* file, const char* section, const char* key,
                             const char* defaultValue);
ZRV_API int32_t ZRV_WriteINI(const char* file, const char* section, const char* key, const char* value);
ZRV_API int32_t ZRV_SetBanFile(const char* file);
ZRV_API int32_t ZRV_BanIP(const char* ip, int32_t persist);
ZRV_API int32_t ZRV_AllowIP(const char* ip);

/* ================= Game timer (3) ================= */
/* Every start of the host's timer (and every player joining while it runs) makes each other player
 * synchronise its timer with the host; each synchronisation ends with event 26
 * (ZRV_MSG_TIMER_SYNCED), also one that the host's ZRV_StopTimer cut short (event 27 comes
 * first), or with error 77 when the host could not be asked or did not answer in time. */
ZRV_API int32_t ZRV_StartTimer(void);
ZRV_API int32_t ZRV_StopTimer(void);
ZRV_API int32_t ZRV_GetTimer(void);

/* ================= File transfer (5) ================= */
ZRV_API int32_t ZRV_FileSend(int32_t player, int32_t fileId, const char* path, int32_t level);
ZRV_API int32_t ZRV_FileAccept(int32_t transfer, const char* savePath);
ZRV_API int32_t ZRV_FileRefuse(int32_t transfer);
ZRV_API float ZRV_FileProgress(int32_t transfer);
ZRV_API int32_t ZRV_FileCancel(int32_t transfer);

/* ================= HTTP downloads (7) ================= */
ZRV_API int32_t ZRV_Download(const char* agent, const char* url, const char* localFile, int32_t id);
ZRV_API int32_t ZRV_DownloadGetHandle(const char* agent, const char* url, const char* localFile, int32_t id);
ZRV_API int32_t ZRV_DownloadFreeHandle(int32_t download);
ZRV_API int32_t ZRV_DownloadSize(int32_t download);
ZRV_API int32_t ZRV_DownloadBytes(int32_t download);
ZRV_API float ZRV_DownloadProgress(int32_t download);
ZRV_API int32_t ZRV_DownloadCancel(int32_t download);

/* ================= Players and groups (17) ================= */
ZRV_API int32_t ZRV_SetPlayerInfo(const char* name, const char* data);
ZRV_API ZRV_TEXT ZRV_GetPlayerName(int32_t player);
ZRV_API ZRV_TEXT ZRV_GetPlayerData(int32_t player);
ZRV_API int32_t ZRV_DestroyPlayer(int32_t player);
ZRV_API int32_t ZRV_GroupCreate(const char* name, const char* data, int32_t synchronous);
ZRV_API int32_t ZRV_GroupAddPlayer(int32_t player, int32_t group, int32_t synchronous);
ZRV_API int32_t ZRV_GroupRemovePlayer(int32_t player, int32_t group, int32_t synchronous);
ZRV_API int32_t ZRV_GroupDestroy(int32_t group, int32_t synchronous);
ZRV_API ZRV_TEXT ZRV_GroupGetName(int32_t group);
ZRV_API ZRV_TEXT ZRV_GroupGetData(int32_t group);
ZRV_API int32_t ZRV_GroupGetContext(int32_t group);
ZRV_API ZRV_GROUPLIST ZRV_GroupGetList(int32_t group);
ZRV_API int32_t ZRV_GroupFreeList(ZRV_GROUPLIST list);
ZRV_API int32_t ZRV_GroupListCount(ZRV_GROUPLIST list);
ZRV_API int32_t ZRV_GroupListGetID(ZRV_GROUPLIST list, int32_t index);
/* Null (not the empty text) for a bad list or index. */
ZRV_API ZRV_TEXT ZRV_GroupListGetName(ZRV_GROUPLIST list, int32_t index);
ZRV_API ZRV_TEXT ZRV_GroupListGetData(ZRV_GROUPLIST list, int32_t index);

#endif /* ZARVIK_H */
