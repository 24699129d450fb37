// "ip.txt" and "log.txt".
#include "game/settings.h"

#include <string>
#include <vector>

#include "game/catalogue.h"
#include "game/text.h"
#include "platform/stream/stream.h"

namespace game {

Text PlayerName;
Text HostIp;
int32_t SelectedSkin = 0;

namespace ps = platform::stream;

// A settings line longer than this is cut; nothing the game writes comes near it.
constexpr std::size_t kMaxSettingsLine = 4096;

Text ReadIpLine(int n) {
  if (n < 1) return Text();
  // Opened for reading only: a read-only settings file is still read.
  ps::StreamPtr file = ps::OpenFile(kIpFileName, ps::FileMode::ReadOnly);
  if (!file) return Text();
  Text line;
  for (int i = 1; i <= n; ++i) line = TrimText(file->ReadLine(kMaxSettingsLine));
  file->Close();
  return line;
}

void ReadSettings() {
  Text name = TrimText(ReadIpLine(1).substr(0, 8));
  if (name.empty()) name = "Guest";
  PlayerName = Justify(name, 8, "C");
  HostIp = ReadIpLine(2);
  SelectedSkin = ParseDecimal(ReadIpLine(3));
  if (SelectedSkin < 0 || SelectedSkin > SkinCount) SelectedSkin = 0;
}

bool SaveIpFile() {
  // Written under a temporary name and renamed over the old file, so a failure loses nothing.
  return ps::AtomicWriteLines(kIpFileName, {PlayerName, HostIp, std::to_string(SelectedSkin)});
}

bool AppendLog(const Text& text) {
  // One open in append mode: an existing log is never truncated, a missing one is created.
  ps::StreamPtr file = ps::OpenFile(kLogFileName, ps::FileMode::Append);
  if (!file) return false;
  const bool ok = file->SeekEnd() && file->WriteLine(text);
  file->Close();
  return ok;
}

}  // namespace game
