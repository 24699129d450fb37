// The transfer pack ("<name>.zrv"): one entry of u32 unpacked size, u32 stored size and the stored
// bytes, a zlib stream or the raw bytes when compressing does not make them smaller. Also the
// list of packs that outgoing transfers share, the MD5 text of a file and the path helpers of the
// transfer.
#include "multiplayer/transfer_pack.h"

#include <fcntl.h>
#include <md5.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "multiplayer/frame.h"
#include "multiplayer/transfer_format.h"
#include "multiplayer/wire.h"

namespace zrv {

namespace {

// Files pass through in 64 KiB pieces, so memory use does not grow with the file, and a piece
// always fits zlib's uInt counters.
constexpr size_t kIoBlock = 64 * 1024;

// write may take fewer bytes than asked, so the loop goes on with the rest. A result of 0 counts
// as failure, otherwise the loop could spin forever.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Reads up to `size` bytes; -1 on error.
ssize_t ReadSome(int fd, uint8_t* data, size_t size) {
  // Reads on until the buffer is full or the file ends. A count below `size` therefore means end
  // of file, which CopyRaw and ReadPack's header check rely on.
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += size_t(n);
  }
  return ssize_t(got);
}

// A new private file (replacing nothing that is not a plain file of ours), opened for writing.
int CreatePrivate(const std::string& path) {
  ::unlink(path.c_str());
  // O_EXCL makes the open fail if something took the name again after the unlink, so an existing
  // file or link is never written through.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Copies `size` raw bytes from `in` to `out`.
bool CopyRaw(int in, int out, uint64_t size) {
  std::vector<uint8_t> buf(kIoBlock);
  while (size > 0) {
    const size_t want = size < buf.size() ? size_t(size) : buf.size();
    const ssize_t n = ReadSome(in, buf.data(), want);
    // A file that ends before `size` bytes fails the copy. With size 0 the loop is skipped and the
    // copy succeeds.
    if (n <= 0 || size_t(n) != want) return false;
    if (!WriteAll(out, buf.data(), want)) return false;
    size -= want;
  }
  return true;
}

}  // namespace

struct Md5Stream::State {
  MD5_CTX ctx;
};

Md5Stream::Md5Stream() : state_(new State) { MD5Init(&state_->ctx); }
// Defaulted here and not in the header, because unique_ptr can delete State only where the type is
// complete.
Md5Stream::~Md5Stream() = default;

void Md5Stream::Update(const void* data, size_t size) {
  if (size) MD5Update(&state_->ctx, static_cast<const uint8_t*>(data), size);
}

std::string Md5Stream::Hex() {
  uint8_t digest[MD5_DIGEST_LENGTH];
  MD5Final(digest, &state_->ctx);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (uint8_t b : digest) {
    // High half first: 0xA7 gives "a7". The 16 digest bytes become 32 characters, the form
    // TakeDigestChunk accepts.
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

std::string FileMd5Hex(const std::string& path, bool followLink) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  // The empty text can never equal a 32-character digest, so FinishIncoming treats an unreadable
  // file as a mismatch.
  if (fd < 0) return std::string();
  Md5Stream md5;
  std::vector<uint8_t> buf(kIoBlock);
  bool ok = true;
  for (;;) {
    const ssize_t n = ReadSome(fd, buf.data(), buf.size());
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    md5.Update(buf.data(), size_t(n));
  }
  ::close(fd);
  if (!ok) return std::string();
  return md5.Hex();
}

// Reserves the header, tries a zlib stream, falls back to the raw bytes, and fills in the header
// last, since the stored size is known only then.
bool WritePack(const std::string& source, const std::string& pack, int strength) {
  if (strength < 0) strength = 0;
  if (strength > 9) strength = 9;
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat info {};
  // Both sizes are stored as u32, hence the upper limit. Only a regular file has an st_size that
  // can be compared with the bytes read.
  if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) > 0xFFFFFFFFull) {
    ::close(in);
    return false;
  }
  const uint64_t unpacked = uint64_t(info.st_size);
  const int out = CreatePrivate(pack);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  uint8_t header[8] = {};
  // Eight zero bytes hold the header's place so that the data starts at offset 8.
  ok = WriteAll(out, header, sizeof header);

  // Compress as a stream; give up compressing as soon as it is no smaller than the input.
  z_stream z{};
  // If zlib cannot start, `smaller` stays false and the raw entry is written instead.
  bool smaller = ok && deflateInit(&z, strength) == Z_OK;
  uint64_t stored = 0;
  if (smaller) {
    std::vector<uint8_t> inBuf(kIoBlock), outBuf(kIoBlock);
    int flush = Z_NO_FLUSH;
    uint64_t read = 0;
    do {
      const ssize_t n = ReadSome(in, inBuf.data(), inBuf.size());
      if (n < 0) {
        ok = false;
        break;
      }
      read += uint64_t(n);
      // Z_FINISH goes with the last expected bytes. The n == 0 case also ends the loop for an
      // empty file or one that became shorter.
      flush = (n == 0 || read >= unpacked) ? Z_FINISH : Z_NO_FLUSH;
      z.next_in = inBuf.data();
      z.avail_in = uInt(n);
      // A completely filled output buffer may mean that deflate holds more, so it is called again
      // before new input is read.
      do {
        z.next_out = outBuf.data();
        z.avail_out = uInt(outBuf.size());
        const int r = deflate(&z, flush);
        // Z_BUF_ERROR is not a failure here: it only says there was nothing left to do, as can
        // happen after the output buffer was filled exactly.
        if (r == Z_STREAM_ERROR) {
          ok = false;
          break;
        }
        const size_t produced = outBuf.size() - z.avail_out;
        stored += produced;
        // Equal counts as not smaller, because ReadPack recognises raw bytes by equal sizes. A
        // 1000-byte source whose stream also takes 1000 bytes must not be stored as a stream.
        if (stored >= unpacked) smaller = false;
        if (smaller && !WriteAll(out, outBuf.data(), produced)) ok = false;
      } while (ok && smaller && z.avail_out == 0);
    } while (ok && smaller && flush != Z_FINISH);
    if (read != unpacked) ok = false;  // the file changed while it was packed
    deflateEnd(&z);
  }
  // Part of a stream may already be in the pack, so it is cut back to the header and the source is
  // read again from its start.
  if (ok && !smaller) {
    // Raw entry: stored size equals the unpacked size.
    ok = ::ftruncate(out, 8) == 0 && ::lseek(out, 8, SEEK_SET) == 8 && ::lseek(in, 0, SEEK_SET) == 0 &&
         CopyRaw(in, out, unpacked);
    stored = unpacked;
  }
  if (ok) {
    StoreLe32(header, uint32_t(unpacked));
    StoreLe32(header + 4, uint32_t(stored));
    ok = ::pwrite(out, header, sizeof header, 0) == ssize_t(sizeof header);
  }
  ::close(in);
  // close can report a write error that came late, and such a pack must be removed too.
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(pack.c_str());
  return ok;
}

bool ReadPack(const std::string& pack, const std::string& target, uint64_t maxUnpacked) {
  const int in = ::open(pack.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return false;
  struct stat info {};
  uint8_t header[8];
  if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 8 || ReadSome(in, header, 8) != 8) {
    ::close(in);
    return false;
  }
  // Example: 1000 bytes packed into 400 make a file of 408 bytes with the sizes 1000 and 400, and
  // 408 - 8 matches the stored size.
  const uint64_t unpacked = LoadLe32(header);
  const uint64_t stored = LoadLe32(header + 4);
  // A transfer pack holds exactly one entry; anything else is not ours.
  if (stored != uint64_t(info.st_size) - 8 || stored > unpacked || unpacked > maxUnpacked) {
    ::close(in);
    return false;
  }
  // Being in the target's folder, the temporary file can be renamed over the target in one step.
  const std::string temp = target + ".unpack";
  const int out = CreatePrivate(temp);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  // WritePack keeps a stream only when it is smaller, so equal sizes mean raw bytes. This also
  // covers an empty file, where both are 0.
  if (stored == unpacked) {
    ok = CopyRaw(in, out, stored);
  } else {
    z_stream z{};
    ok = inflateInit(&z) == Z_OK;
    if (ok) {
      std::vector<uint8_t> inBuf(kIoBlock), outBuf(kIoBlock);
      uint64_t produced = 0, consumed = 0;
      int r = Z_OK;
      while (ok && r != Z_STREAM_END) {
        const ssize_t n = ReadSome(in, inBuf.data(), inBuf.size());
        // The pack ran out before the stream reached its end.
        if (n <= 0) {
          ok = false;
          break;
        }
        consumed += uint64_t(n);
        z.next_in = inBuf.data();
        z.avail_in = uInt(n);
        // One input block can unpack to many output blocks, so inflate runs until the block is
        // used up or the stream ends.
        while (ok && z.avail_in > 0 && r != Z_STREAM_END) {
          z.next_out = outBuf.data();
          z.avail_out = uInt(outBuf.size());
          r = inflate(&z, Z_NO_FLUSH);
          if (r != Z_OK && r != Z_STREAM_END) {
            ok = false;
            break;
          }
          const size_t got = outBuf.size() - z.avail_out;
          produced += got;
          // The total is checked before the write, so nothing beyond the announced size, itself
          // limited by maxUnpacked, reaches the disk.
          if (produced > unpacked || !WriteAll(out, outBuf.data(), got)) ok = false;
          if (got == 0 && r == Z_OK && z.avail_in > 0 && z.avail_out > 0) ok = false;  // no progress
        }
      }
      // The stream must end exactly at the end of the pack with the announced size.
      if (ok && (r != Z_STREAM_END || z.avail_in != 0 || consumed != stored || produced != unpacked))
        ok = false;
      inflateEnd(&z);
    }
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  // The first step that touches the target; after any earlier failure the old file is still there.
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// For "/a/b.txt" in double quotes this gives b.txt. A path ending in a separator gives an empty
// name.
std::string PathFilePart(std::string_view path) {
  std::string_view p = path;
  if (!p.empty() && p.front() == '"') p.remove_prefix(1);
  const size_t cut = p.find_last_of("/\\");
  if (cut != std::string_view::npos) p.remove_prefix(cut + 1);
  const size_t quote = p.find('"');
  if (quote != std::string_view::npos) p = p.substr(0, quote);
  return std::string(p);
}

// Keeps the separator, so folder and name can simply be joined: /a/b.txt gives /a/.
std::string PathFolderPart(std::string_view path) {
  std::string_view p = path;
  if (!p.empty() && p.front() == '"') p.remove_prefix(1);
  const size_t cut = p.find_last_of("/\\");
  if (cut == std::string_view::npos) return std::string();
  return std::string(p.substr(0, cut + 1));
}

std::string SafeReceivedName(std::string_view offered) {
  std::string_view p = offered;
  // The colon cuts off a drive prefix as well: C:x.txt becomes x.txt.
  const size_t cut = p.find_last_of("\\/:");
  if (cut != std::string_view::npos) p.remove_prefix(cut + 1);
  if (p.empty() || p == "." || p == ".." || p.size() > kMaxOfferedNameLength) return std::string();
  // The bytes are taken as unsigned, since with a signed char the bytes of UTF-8 letters would be
  // negative and count as control characters.
  for (unsigned char c : p)
    if (c < 32 || c == 127) return std::string();
  return std::string(p);
}

std::string DefaultReceiveFolder() {
  std::string base = "/tmp";
  // A relative TMPDIR is ignored, because the folder would then depend on the current directory.
  if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') base = t;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const uid_t uid = ::getuid();
  const std::string folder = base + "/zarvik-" + std::to_string(uid);
  // An existing entry is no error yet; the lstat below decides whether it can be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat info {};
  // lstat does not follow a link, so a symbolic link fails the directory test. The folder must
  // also belong to this user.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid)
    return std::string();
  // The mask 077 picks the rights of group and others: 0755 leaves 055, so the mode is tightened
  // to 0700.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return std::string();
  return folder + "/";
}

// --- the packs that outgoing transfers share (TempPackList) ---

namespace {

// While the pack is being made, both ready and failed are false. An entry in the list has at least
// one reference.
struct TempPack {
  std::string key;   // source path and level
  std::string path;  // the pack file
  int32_t references = 0;
  bool ready = false;
  bool failed = false;
};

struct TempPacks {
  std::vector<TempPack> list;  // under TempPackLock
  int32_t counter = 0;
};
TempPacks& Packs() {
  static TempPacks* p = new TempPacks;  // never destroyed: sending threads may outlive static destruction
  return *p;
}

// Both callers release TempPackLock first, so the two locks are never held together here.
void DeletePackFile(const std::string& path) {
  LockGuard lock(frame().FileLock);
  ::unlink(path.c_str());
}

}  // namespace

// An answer of 1 means the entry is new and its file still has to be written; a higher one means
// the pack is shared. The folder is looked up before the lock to keep file system calls out of it.
int32_t AddTempPack(const std::string& key, std::string& path) {
  const std::string folder = DefaultReceiveFolder();
  LockGuard lock(frame().TempPackLock);
  for (TempPack& p : Packs().list)
    if (p.key == key) {
      path = p.path;
      return ++p.references;
    }
  if (folder.empty()) return 0;
  try {
    TempPack p;
    p.key = key;
    // Process id and counter keep the names apart. PurgeTempPacks leaves the counter alone, so a
    // later session does not start again with old names.
    p.path = folder + "pack-" + std::to_string(::getpid()) + "-" + std::to_string(++Packs().counter) + ".zrv";
    p.references = 1;
    Packs().list.push_back(p);
    path = p.path;
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// A key that is no longer listed is ignored.
void MarkTempPack(const std::string& key, bool ok) {
  LockGuard lock(frame().TempPackLock);
  for (TempPack& p : Packs().list)
    if (p.key == key) (ok ? p.ready : p.failed) = true;
}

int TempPackState(const std::string& key) {
  LockGuard lock(frame().TempPackLock);
  for (TempPack& p : Packs().list)
    if (p.key == key) return p.ready ? 1 : p.failed ? -1 : 0;
  // An unknown key counts as failed, so a thread that polls for a purged pack does not see "still
  // being made" forever.
  return -1;
}

void ReleaseTempPack(const std::string& key) {
  // The path is copied out under the lock and the file deleted after it.
  std::string doomed;
  {
    LockGuard lock(frame().TempPackLock);
    auto& packs = Packs().list;
    for (auto it = packs.begin(); it != packs.end(); ++it)
      if (it->key == key) {
        if (--it->references <= 0) {
          doomed = it->path;
          packs.erase(it);
        }
        // Needed after the erase, which makes `it` invalid.
        break;
      }
  }
  if (!doomed.empty()) DeletePackFile(doomed);
}

// Reference counts are not looked at. A ReleaseTempPack that comes later finds no entry and does
// nothing.
void PurgeTempPacks() {
  std::vector<std::string> doomed;
  {
    LockGuard lock(frame().TempPackLock);
    for (const TempPack& p : Packs().list) doomed.push_back(p.path);
    Packs().list.clear();
  }
  for (const std::string& p : doomed) DeletePackFile(p);
}

}  // namespace zrv
