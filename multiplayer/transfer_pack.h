// What a file transfer does with files: the MD5 digest, the pack ("<name>.zrv") and the packs that
// outgoing transfers of one source share, and the path helpers of sender and receiver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zrv {

// --- path helpers (pure) ---
// The file part of an application's path: a leading double quote dropped, the text after the
// last '/' or '\', ending before any further double quote.
std::string PathFilePart(std::string_view path);
// Everything up to and including the last '/' or '\' ("" when there is none).
std::string PathFolderPart(std::string_view path);
// A name offered by a peer reduced to its last component (after the last '\', '/' or ':'); ""
// when what is left cannot be a plain file name of the receive folder ("", ".", "..", control
// characters, longer than kMaxOfferedNameLength).
std::string SafeReceivedName(std::string_view offered);
// The folder received files go to by default: a private folder of this user inside the system's
// temporary folder ($TMPDIR or /tmp), created with mode 0700 when missing, ending in '/'. ""
// when it cannot be made safe.
std::string DefaultReceiveFolder();

// --- the packs that outgoing transfers of one source and level share ---
// Adds a user of the pack of `key`; answers the new number of users (0 when none could be made)
// and the pack's path in the private folder.
int32_t AddTempPack(const std::string& key, std::string& path);
// Marks the pack of `key` made (ok) or failed.
void MarkTempPack(const std::string& key, bool ok);
// 1 ready, -1 failed (or unknown), 0 still being made.
int TempPackState(const std::string& key);
// Lets go of one user; the last one deletes the pack file.
void ReleaseTempPack(const std::string& key);
// Forgets every pack and deletes their files (at the end of a session).
void PurgeTempPacks();

// --- digest and pack (pure, for tests) ---
// MD5 of bytes given piece by piece, as 32 lowercase hex characters.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;
  void Update(const void* data, size_t size);
  std::string Hex();  // once, at the end

 private:
  struct State;
  std::unique_ptr<State> state_;
};
// MD5 of a whole file as 32 lowercase hex characters; "" when it cannot be read. A symbolic link is
// followed only when asked (a file being sent may be reached through one; a received one never is).
std::string FileMd5Hex(const std::string& path, bool followLink = false);
// Writes the pack of `source` to `pack`: u32 unpacked size, u32 stored size, stored bytes
// (a zlib stream at `strength` 0-9, or the raw bytes when that is not smaller). False on any
// failure (the pack file is then removed).
bool WritePack(const std::string& source, const std::string& pack, int strength);
// Reads the one entry of `pack` into `target` (replacing it only when everything succeeded; a
// temporary file beside it is used meanwhile). Sizes are checked against the pack and against
// `maxUnpacked`. False on any failure (the target is then unchanged).
bool ReadPack(const std::string& pack, const std::string& target, uint64_t maxUnpacked);

}  // namespace zrv
