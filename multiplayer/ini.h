// INI files (read and write with the semantics of the Windows profile functions) and the host's
// IP ban list, kept for the session and, when asked, in a ban file (section "Ban List").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zrv {

// The value of `key` in `section` of `file` (both compared without case; the first match
// wins), trimmed of blanks and tabs, one pair of enclosing quotes removed, at most 1023
// characters; `defaultValue` (its trailing blanks removed) when the file, section or key is
// missing. A present key with an empty value answers "".
std::string IniRead(std::string_view file, std::string_view section, std::string_view key,
                    std::string_view defaultValue);
// Writes key=value into section of file: replaces the first matching key in place, else
// appends it at the end of the section, else appends the section at the end of the file. Other
// lines are kept byte for byte. The file is replaced atomically (temporary file and rename).
// Refused (false, nothing written) for an empty file name, an empty key or section, and texts
// that could forge lines: CR, LF in any part, "=" or a leading ";" or "[" in the key, "[" or
// "]" in the section.
bool IniWrite(std::string_view file, std::string_view section, std::string_view key, std::string_view value);

// The canonical text of an IP address (IPv4 dotted decimal; IPv6 in its compressed form, an
// IPv4-mapped IPv6 address as its IPv4 text); "" when the text is empty or no address.
std::string CanonicalIP(std::string_view ip);

// The ban list. IsBanned runs on the session layer's threads (under ReceiveQueueLock).
void SetBanFile(std::string_view file);
std::string BanFileName();
// -1 when the address is banned in this session or by the ban file, else 0. An empty or
// malformed address is never banned.
int32_t IsBanned(std::string_view ip);
// The bodies of ZRV_BanIP and ZRV_AllowIP (guard and host check included); always 0.
int32_t BanIP(std::string_view ip, int32_t persist);
int32_t AllowIP(std::string_view ip);
// Number of addresses banned for the session.
int32_t BanListCount();
// ZRV_Shutdown with a session up: empties the session ban list and forgets the ban file.
void ResetBanListForShutdown();

}  // namespace zrv
