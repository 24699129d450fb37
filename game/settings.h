// The two settings files of the working folder: "ip.txt" (player name, host address, character
// sheet) and "log.txt" (appended lines).
#pragma once

#include <cstdint>

#include "game/records.h"

namespace game {

// Writes PlayerName, HostIp and SelectedSkin (decimal) as the three CR LF lines of "ip.txt". The
// file is written beside it under a temporary name and renamed over it, so a failed write leaves
// the old file as it was. Returns false (and the game goes on) when it could not be written.
bool SaveIpFile();

// The settings of start-up: PlayerName := line 1 cut to its first 8 characters and trimmed ("Guest"
// when empty), centred to 8 characters; HostIp := line 2; SelectedSkin := line 3 read as an
// integer, 0 when it is outside 0 to SkinCount.
void ReadSettings();

// Line n (from 1) of "ip.txt", trimmed; the empty text when the file is missing or unreadable, or
// past its end. A read-only file is read like any other.
Text ReadIpLine(int n);

// Appends text as one CR LF line to "log.txt" (created when missing, never truncated). Returns
// false when the line could not be written; the game goes on.
bool AppendLog(const Text& text);

// The settings file's name, and the log's, in the working folder.
inline constexpr const char* kIpFileName = "ip.txt";
inline constexpr const char* kLogFileName = "log.txt";

// The settings "ip.txt" holds.
extern Text PlayerName;  // always 8 characters, centred
extern Text HostIp;
extern int32_t SelectedSkin;

}  // namespace game
