// Exports of the INI files and the ban list.
#include "multiplayer/frame.h"
#include "multiplayer/ini.h"

using namespace zrv;

// ReturnString hands the text out in the string mode set at that moment, and gives null when no
// block can be allocated.
ZRV_API ZRV_TEXT ZRV_ReadINI(const char* file, const char* section, const char* key,
                             const char* defaultValue) {
  return ReturnString(IniRead(TextArg(file), TextArg(section), TextArg(key), TextArg(defaultValue)));
}

ZRV_API int32_t ZRV_WriteINI(const char* file, const char* section, const char* key, const char* value) {
  IniWrite(TextArg(file), TextArg(section), TextArg(key), TextArg(value));
  // The result is 0 in every case, so it says nothing about whether the value was stored.
  return 0;
}

ZRV_API int32_t ZRV_SetBanFile(const char* file) {
  SetBanFile(TextArg(file));
  // 0 here too, whatever SetBanFile made of the name.
  return 0;
}

ZRV_API int32_t ZRV_BanIP(const char* ip, int32_t persist) { return BanIP(TextArg(ip), persist); }

ZRV_API int32_t ZRV_AllowIP(const char* ip) { return AllowIP(TextArg(ip)); }
