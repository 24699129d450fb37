// The stream layer: embedded files, streams opened by URL (embedded, HTTP, files), 8-bit text lines,
// byte banks with little-endian access, folder listing and atomic whole-file writes.
//
// URLs:
//   "incbin::" + name      an embedded file registered with RegisterEmbedded (read-only)
//   "http::" + host + path  HTTP/1.0 GET of http://host/path (host may carry ":port"); the body is read
//                           whole, with timeouts and a size cap (HttpOptions), and served read-only
//   anything else           a file path
//
// Text is 8-bit: one byte per character code 0-255, held in std::string.
// The registry may be used from any thread; one Stream, Bank or Folder is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::stream {

inline constexpr std::string_view kIncbinPrefix = "incbin::";
inline constexpr std::string_view kHttpPrefix = "http::";

// ------------------------------------------------------------------------------- embedded files

// Registers `length` bytes at `bytes` under `name` (matched exactly, case-sensitive, without the
// "incbin::" prefix). The bytes are not copied: they must live as long as the program (static data).
// Refused (returns false, nothing changes) when the name is already registered -- the first registration
// of a name is the one that counts -- when the name is empty, or when bytes is null and length is not 0.
bool RegisterEmbedded(const std::string& name, const void* bytes, std::size_t length);

// True when an embedded file of that name is registered and holds at least one byte. Accepts the bare
// name or the name with the "incbin::" prefix.
bool EmbeddedExists(std::string_view nameOrUrl);

// The registered bytes of `nameOrUrl` (bare or prefixed), or {nullptr, 0} when not registered.
struct EmbeddedView {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};
EmbeddedView FindEmbedded(std::string_view nameOrUrl);

// ------------------------------------------------------------------------------------ streams

class Stream {
 public:
  virtual ~Stream() = default;
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Reads up to n bytes at the current position; returns how many were read (0 at the end or after an
  // error).
  virtual std::size_t Read(void* dst, std::size_t n) = 0;
  // Writes n bytes at the current position; returns how many were written (0 on a read-only stream).
  virtual std::size_t Write(const void* src, std::size_t n) = 0;
  // Moves to byte `pos` from the start; false (position unchanged) when pos is negative or, for a
  // read-only stream, past its end. Files may be positioned past their end for writing.
  virtual bool Seek(std::int64_t pos) = 0;
  virtual std::int64_t Pos() const = 0;
  virtual std::int64_t Size() const = 0;
  // True when the position is at or past the end.
  virtual bool Eof() const { return Pos() >= Size(); }
  virtual bool Writable() const = 0;
  // Flushes and releases the underlying file; later reads and writes do nothing. The destructor
  // closes too.
  virtual void Close() = 0;

  // Moves to the end (the size), for appending.
  bool SeekEnd() { return Seek(Size()); }

  // One 8-bit text line: bytes up to a line feed (10) or a zero byte, which is consumed and not part
  // of the line; carriage returns (13) are dropped; the end of the stream ends the last line. Past the
  // end the result is "". The line is capped at `maxLength` bytes (the rest of that line is skipped),
  // so a file without line feeds cannot exhaust memory.
  std::string ReadLine(std::size_t maxLength = 1 << 20);
  // Writes text (one byte per character) followed by CR LF. False when not all bytes were written.
  bool WriteLine(std::string_view text);
  // Writes text without a line end.
  bool WriteText(std::string_view text);

  // Little-endian reads; past the end the missing bytes read as 0.
  std::uint8_t ReadU8();
  std::uint16_t ReadU16();
  std::int16_t ReadS16();
  std::int32_t ReadS32();
  float ReadFloat();
  // Little-endian writes; false when the bytes could not be written.
  bool WriteU8(std::uint8_t v);
  bool WriteU16(std::uint16_t v);
  bool WriteS32(std::int32_t v);
  bool WriteFloat(float v);

  // Everything from the current position to the end (at most maxBytes).
  std::vector<std::uint8_t> ReadAll(std::size_t maxBytes = 64u << 20);
};

using StreamPtr = std::unique_ptr<Stream>;

// Opens a URL for reading (see the top of this file); a file path opens read-only. nullptr when the
// embedded file is not registered, the HTTP request fails (no connection, timeout, status other than
// 2xx, body over the cap) or the file cannot be opened.
StreamPtr OpenUrl(std::string_view url);

enum class FileMode {
  ReadOnly,   // an existing file, for reading only
  ReadWrite,  // an existing file, for reading and writing; fails when missing or not writable
  Create,     // creates the file or empties an existing one; reading and writing
  Append,     // opens or creates the file for reading and writing, positioned at its end
};

// Opens the file at `path` (a plain path, no URL prefixes) in `mode`, positioned at 0 (Append: at the
// end). nullptr on failure; the file is never created by ReadOnly or ReadWrite.
StreamPtr OpenFile(const std::string& path, FileMode mode);

// A read-only stream over bytes that the stream keeps a copy of.
StreamPtr OpenMemory(std::vector<std::uint8_t> bytes);

// ----------------------------------------------------------------------------------------- HTTP

struct HttpOptions {
  long connectTimeoutMs = 3000;          // TCP connect
  long totalTimeoutMs = 5000;            // whole request, connect included
  std::size_t maxBodyBytes = 64 * 1024;  // a longer body fails the request
};
// The options used by every later "http::" open. Values below 1 are raised to 1.
void SetHttpOptions(const HttpOptions& options);
HttpOptions GetHttpOptions();

// ---------------------------------------------------------------------------------- byte banks

// A block of bytes with little-endian access. Every access is bounds-checked: a peek that does not lie
// wholly inside the bank returns 0 and reads nothing outside it; such a poke does nothing (returns
// false). Offsets are signed so that negative offsets are simply out of range.
class Bank {
 public:
  // n bytes, all 0.
  explicit Bank(std::size_t n = 0) : bytes_(n, 0) {}
  explicit Bank(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::size_t Size() const { return bytes_.size(); }
  const std::uint8_t* Data() const { return bytes_.data(); }
  std::uint8_t* Data() { return bytes_.data(); }
  // Grows (new bytes 0) or shrinks the bank.
  void Resize(std::size_t n) { bytes_.resize(n, 0); }
  // Sets every byte to 0.
  void Clear();

  std::uint8_t PeekU8(std::int64_t offset) const;
  std::uint16_t PeekU16(std::int64_t offset) const;
  std::int16_t PeekS16(std::int64_t offset) const;
  std::int32_t PeekS32(std::int64_t offset) const;
  float PeekFloat(std::int64_t offset) const;

  // Each writes the low bytes of v.
  bool PokeU8(std::int64_t offset, std::uint32_t v);
  bool PokeU16(std::int64_t offset, std::uint32_t v);
  bool PokeS16(std::int64_t offset, std::int32_t v);
  bool PokeS32(std::int64_t offset, std::int32_t v);
  bool PokeFloat(std::int64_t offset, float v);

 private:
  bool InRange(std::int64_t offset, std::size_t width) const;
  std::vector<std::uint8_t> bytes_;
};

using BankPtr = std::unique_ptr<Bank>;

// A new bank of n zero bytes.
BankPtr CreateBank(std::size_t n);

// A bank holding the whole content of `url` (embedded file, HTTP body or file, as OpenUrl), or nullptr
// when it cannot be opened. An existing but empty source gives an empty bank.
BankPtr LoadBank(std::string_view url, std::size_t maxBytes = 64u << 20);

// Copies `count` bytes from src at srcOffset to dst at dstOffset (the ranges may overlap, also within one
// bank). Copies nothing and returns false when either range does not lie wholly inside its bank.
bool CopyBank(const Bank& src, std::int64_t srcOffset, Bank& dst, std::int64_t dstOffset, std::int64_t count);

// ------------------------------------------------------------------------------- folder listing

class Folder {
 public:
  virtual ~Folder() = default;
  // The next entry name in the listing's order, "." and ".." included; "" after the last.
  virtual std::string Next() = 0;
  // Ends the listing; Next then returns "". The destructor closes too.
  virtual void Close() = 0;
};

using FolderPtr = std::unique_ptr<Folder>;

// Opens the folder at `path` for listing; nullptr when it is missing or not a folder.
FolderPtr OpenFolder(const std::string& path);

// ---------------------------------------------------------------------------------- whole files

// Replaces the file at `path` with `bytes`, atomically: the bytes go to a new temporary file in the same
// folder, which is flushed to disk and renamed over `path`. When anything fails the temporary file is
// removed, `path` is left exactly as it was, and the result is false.
bool AtomicWriteFile(const std::string& path, std::string_view bytes);

// The same for text lines: each line (one byte per character) followed by CR LF.
bool AtomicWriteLines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace platform::stream
