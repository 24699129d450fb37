// INI files and the IP ban list.
#include "multiplayer/ini.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "multiplayer/errors.h"
#include "multiplayer/frame.h"

namespace zrv {

namespace {

constexpr size_t kIniValueLimit = 1023;         // the reader's buffer holds 1024 bytes
constexpr size_t kMaxIniFileBytes = 16u << 20;  // larger files are not read
constexpr const char* kBanSection = "Ban List";

// Reads and replacements of INI files are serialised: a reader never sees half a file.
std::mutex& iniMutex() {
  static std::mutex* const m = new std::mutex;
  return *m;
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && UpperText(a) == UpperText(b);
}

// One line of a file with its line ending as found, so untouched lines are written back byte
// for byte.
struct Line {
  std::string text;    // without the line ending
  std::string ending;  // "\r\n", "\n" or "" (last line without an ending)
};

enum class ReadResult { kOk, kMissing, kFailed };

ReadResult ReadLines(const std::string& file, std::vector<Line>& lines) {
  lines.clear();
  // Non-blocking, so that a FIFO or device named as an INI file cannot stall the reader.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) > kMaxIniFileBytes) {
    ::close(fd);
    return ReadResult::kFailed;
  }
  std::string content;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return ReadResult::kFailed;
    }
    if (n == 0) break;
    content.append(chunk, static_cast<size_t>(n));
    if (content.size() > kMaxIniFileBytes) {
      ::close(fd);
      return ReadResult::kFailed;
    }
  }
  ::close(fd);
  size_t start = 0;
  while (start < content.size()) {
    const size_t lf = content.find('\n', start);
    Line line;
    if (lf == std::string::npos) {
      line.text = content.substr(start);
      start = content.size();
    } else {
      line.text = content.substr(start, lf - start);
      line.ending = "\n";
      start = lf + 1;
    }
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      line.ending = line.ending.empty() ? "\r" : "\r\n";
    }
    lines.push_back(std::move(line));
  }
  return ReadResult::kOk;
}

// The section name of a header line "[name]", or false.
bool SectionHeader(std::string_view text, std::string_view& name) {
  text = Trim(text);
  if (text.empty() || text.front() != '[') return false;
  const size_t close = text.find(']');
  name = Trim(text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  return true;
}

// Key and value of a "key=value" line, or false (comments, blank lines, lines without "=").
bool KeyLine(std::string_view text, std::string_view& key, std::string_view& value) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty() || trimmed.front() == ';') return false;
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(text.substr(0, eq));
  value = Trim(text.substr(eq + 1));
  return true;
}

std::string CleanValue(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value.substr(0, kIniValueLimit));
}

// Every key=value pair of the first section named `section` (case-insensitive), in file order.
std::vector<std::pair<std::string, std::string>> SectionPairs(const std::vector<Line>& lines,
                                                              std::string_view section) {
  std::vector<std::pair<std::string, std::string>> pairs;
  bool inside = false;
  bool seen = false;
  for (const Line& line : lines) {
    std::string_view name;
    if (SectionHeader(line.text, name)) {
      if (inside) break;
      if (!seen && SameText(name, section)) inside = seen = true;
      continue;
    }
    std::string_view key;
    std::string_view value;
    if (inside && KeyLine(line.text, key, value)) {
      pairs.emplace_back(std::string(key), CleanValue(value));
    }
  }
  return pairs;
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos || text.find('\0') != std::string_view::npos;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces `file` with `content`: a temporary file in the same folder, then a rename.
bool ReplaceFile(const std::string& file, const std::string& content) {
  std::string pattern = file + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  struct stat info {};
  const mode_t mode = ::stat(file.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);
  const bool written = WriteAll(fd, content) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(name.data(), file.c_str()) != 0) {
    ::unlink(name.data());
    return false;
  }
  return true;
}

// The "Ban List" pairs of the ban file, kept while the file stays the same (same inode, size
// and modification time), so a stream of connection attempts does not read the file each time.
struct BanFileCache {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  struct timespec modified {};
  std::vector<std::pair<std::string, std::string>> pairs;
};

BanFileCache& banFileCache() {
  static BanFileCache* const cache = new BanFileCache;
  return *cache;
}

// Called under iniMutex after every write.
void ForgetBanFileCache() { banFileCache().path.clear(); }

// The text of the ban-file key naming `canonical`, and its value; false when the file names it
// nowhere. Keys are compared as addresses in canonical form.
bool FindBanEntry(const std::string& file, const std::string& canonical, std::string& key,
                  std::string& value) {
  if (file.empty()) return false;
  std::vector<std::pair<std::string, std::string>> pairs;
  {
    std::lock_guard<std::mutex> lock(iniMutex());
    BanFileCache& cache = banFileCache();
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const bool same = cache.path == file && cache.device == info.st_dev && cache.inode == info.st_ino &&
                      cache.size == info.st_size && cache.modified.tv_sec == info.st_mtim.tv_sec &&
                      cache.modified.tv_nsec == info.st_mtim.tv_nsec;
    if (!same) {
      std::vector<Line> lines;
      if (ReadLines(file, lines) != ReadResult::kOk) return false;
      cache.pairs = SectionPairs(lines, kBanSection);
      cache.path = file;
      cache.device = info.st_dev;
      cache.inode = info.st_ino;
      cache.size = info.st_size;
      cache.modified = info.st_mtim;
    }
    pairs = cache.pairs;
  }
  for (auto& pair : pairs) {
    if (CanonicalIP(pair.first) == canonical) {
      key = std::move(pair.first);
      value = std::move(pair.second);
      return true;
    }
  }
  return false;
}

struct BanState {
  std::vector<std::string> list;  // canonical addresses, each once, in ban order
  std::string fileName;
};

BanState& banState() {
  static BanState* const s = new BanState;
  return *s;
}

// The host check of ZRV_BanIP and ZRV_AllowIP: raises 39 on a side that does not host.
bool HostSide(const char* location) {
  SessionIsHostHook isHost = GetSessionIsHostHook();
  if (isHost && isHost()) return true;
  RaiseError(kErrNotAllowed, location);
  return false;
}

}  // namespace

std::string IniRead(std::string_view file, std::string_view section, std::string_view key,
                    std::string_view defaultValue) {
  std::string fallback(defaultValue);
  while (!fallback.empty() && IsBlank(fallback.back())) fallback.pop_back();
  fallback.resize(std::min(fallback.size(), kIniValueLimit));
  if (file.empty()) return fallback;
  std::vector<Line> lines;
  {
    std::lock_guard<std::mutex> lock(iniMutex());
    if (ReadLines(std::string(file), lines) != ReadResult::kOk) return fallback;
  }
  const std::string_view wanted = Trim(key);
  if (wanted.empty()) return fallback;
  for (auto& pair : SectionPairs(lines, Trim(section))) {
    if (SameText(pair.first, wanted)) return std::move(pair.second);
  }
  return fallback;
}

bool IniWrite(std::string_view file, std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  value = Trim(value);
  // Texts that could forge lines, sections or keys are refused.
  if (file.empty() || section.empty() || key.empty()) return false;
  if (HasLineBreak(file) || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
    return false;
  }
  if (section.find_first_of("[]") != std::string_view::npos) return false;
  if (key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';') {
    return false;
  }

  const std::string name(file);
  std::lock_guard<std::mutex> lock(iniMutex());
  std::vector<Line> lines;
  const ReadResult read = ReadLines(name, lines);
  if (read == ReadResult::kFailed) return false;  // never clobber a file we cannot read

  const std::string entry = std::string(key) + "=" + std::string(value);
  bool done = false;
  size_t sectionAt = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view header;
    if (SectionHeader(lines[i].text, header) && SameText(header, section)) {
      sectionAt = i;
      break;
    }
  }
  if (sectionAt < lines.size()) {
    size_t insertAt = sectionAt + 1;
    for (size_t i = sectionAt + 1; i < lines.size(); ++i) {
      std::string_view header;
      if (SectionHeader(lines[i].text, header)) break;
      std::string_view k;
      std::string_view v;
      if (KeyLine(lines[i].text, k, v)) {
        if (SameText(k, key)) {
          lines[i].text = entry;
          if (lines[i].ending.empty()) lines[i].ending = "\r\n";
          done = true;
          break;
        }
        insertAt = i + 1;
      }
    }
    if (!done) {
      if (insertAt > 0 && lines[insertAt - 1].ending.empty()) lines[insertAt - 1].ending = "\r\n";
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{entry, "\r\n"});
    }
  } else {
    if (!lines.empty() && lines.back().ending.empty()) lines.back().ending = "\r\n";
    lines.push_back(Line{"[" + std::string(section) + "]", "\r\n"});
    lines.push_back(Line{entry, "\r\n"});
  }
  std::string content;
  for (const Line& line : lines) {
    content += line.text;
    content += line.ending;
  }
  ForgetBanFileCache();
  return ReplaceFile(name, content);
}

std::string CanonicalIP(std::string_view ip) {
  ip = Trim(ip);
  if (ip.empty() || ip.size() > 64) return {};
  const std::string text(ip);
  in_addr v4{};
  char out[INET6_ADDRSTRLEN] = {};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return ::inet_ntop(AF_INET, &v4, out, sizeof out) ? std::string(out) : std::string();
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(kMapped, kMapped + 12, v6.s6_addr)) {
      std::memcpy(&v4, v6.s6_addr + 12, 4);
      return ::inet_ntop(AF_INET, &v4, out, sizeof out) ? std::string(out) : std::string();
    }
    return ::inet_ntop(AF_INET6, &v6, out, sizeof out) ? std::string(out) : std::string();
  }
  return {};
}

void SetBanFile(std::string_view file) {
  LockGuard lock(frame().BanLock);
  banState().fileName.assign(file);
}

std::string BanFileName() {
  LockGuard lock(frame().BanLock);
  return banState().fileName;
}

int32_t IsBanned(std::string_view ip) {
  const std::string canonical = CanonicalIP(ip);
  if (canonical.empty()) return 0;
  LockGuard lock(frame().BanLock);
  const auto& list = banState().list;
  if (std::find(list.begin(), list.end(), canonical) != list.end()) return -1;
  std::string key;
  std::string value;
  if (!FindBanEntry(banState().fileName, canonical, key, value)) return 0;
  return UpperText(value) == "ALLOWED" ? 0 : -1;
}

int32_t BanIP(std::string_view ip, int32_t persist) {
  if (!IsInitialized()) return 0;
  if (!HostSide("ZRV_BanIP")) return 0;
  const std::string canonical = CanonicalIP(ip);
  if (canonical.empty()) {
    // An empty or malformed address bans nobody and is not stored.
    if (!Trim(ip).empty()) RaiseError(kErrInvalidParam, "ZRV_BanIP");
    return 0;
  }
  {
    LockGuard lock(frame().BanLock);
    auto& list = banState().list;
    if (std::find(list.begin(), list.end(), canonical) == list.end()) {
      try {
        list.push_back(canonical);
      } catch (...) {}
    }
    if (persist != 0) {
      std::string key = canonical;
      std::string value = "ALLOWED";
      FindBanEntry(banState().fileName, canonical, key, value);
      if (UpperText(value) != "BANNED") IniWrite(banState().fileName, kBanSection, key, "Banned");
    }
  }
  // The players are dropped after BanLock is released: the session layer's handler takes
  // BanLock while it holds the receive-queue lock, and a disconnect may wait for the handler.
  if (DropPlayersByIPHook drop = GetDropPlayersByIPHook()) drop(canonical.c_str());
  return 0;
}

int32_t AllowIP(std::string_view ip) {
  if (!IsInitialized()) return 0;
  if (!HostSide("ZRV_AllowIP")) return 0;
  const std::string canonical = CanonicalIP(ip);
  if (canonical.empty()) {
    if (!Trim(ip).empty()) RaiseError(kErrInvalidParam, "ZRV_AllowIP");
    return 0;
  }
  LockGuard lock(frame().BanLock);
  auto& list = banState().list;
  auto it = std::find(list.begin(), list.end(), canonical);
  if (it != list.end()) list.erase(it);
  std::string key = canonical;
  std::string value = "ALLOWED";
  // An address the file never mentioned is left out of it.
  if (FindBanEntry(banState().fileName, canonical, key, value) && UpperText(value) != "ALLOWED") {
    IniWrite(banState().fileName, kBanSection, key, "Allowed");
  }
  return 0;
}

int32_t BanListCount() {
  LockGuard lock(frame().BanLock);
  return static_cast<int32_t>(banState().list.size());
}

void ResetBanListForShutdown() {
  LockGuard lock(frame().BanLock);
  banState().list.clear();
  banState().fileName.clear();
}

}  // namespace zrv
