/*
 * Opens byte sources behind one Stream interface and keeps byte banks that are read and written by
 * offset. OpenUrl picks the source by prefix: a registered memory block, an HTTP body or a disk
 * file. The line, text and number helpers are built on the virtual Read and Write, so they work
 * the same over each source. LoadBank drains such a stream through ReadAll into a Bank. The
 * registry of embedded files is shared and guarded by one mutex; a block must be registered before
 * it is opened, and must outlive its streams because only its address is kept.
 */
#include "platform/stream/stream.h"

#include <cstring>
#include <map>
#include <mutex>

namespace platform::stream {

// ------------------------------------------------------------------------------- embedded files

namespace {

// Not recursive: code that holds it must not call FindEmbedded or RegisterEmbedded, which lock it
// themselves.
std::mutex g_registryLock;

// A function-local static, so static initialisers in other files can register before main.
// std::less<> lets find take a string_view without building a std::string.
std::map<std::string, EmbeddedView, std::less<>>& Registry() {
  static std::map<std::string, EmbeddedView, std::less<>> registry;
  return registry;
}

std::string_view BareName(std::string_view nameOrUrl) {
  if (nameOrUrl.substr(0, kIncbinPrefix.size()) == kIncbinPrefix)
    nameOrUrl.remove_prefix(kIncbinPrefix.size());
  return nameOrUrl;
}

}  // namespace

// The first registration of a name wins; a second returns false and changes nothing. A null
// pointer is accepted only with length 0.
bool RegisterEmbedded(const std::string& name, const void* bytes, std::size_t length) {
  if (name.empty() || (bytes == nullptr && length != 0)) return false;
  std::lock_guard<std::mutex> lock(g_registryLock);
  auto [it, inserted] =
      Registry().try_emplace(name, EmbeddedView{static_cast<const std::uint8_t*>(bytes), length});
  (void)it;
  return inserted;
}

EmbeddedView FindEmbedded(std::string_view nameOrUrl) {
  const std::string_view name = BareName(nameOrUrl);
  std::lock_guard<std::mutex> lock(g_registryLock);
  const auto& registry = Registry();
  auto it = registry.find(name);
  if (it == registry.end()) return {};
  return it->second;
}

// A file registered with length 0 counts as absent here, although OpenUrl opens it as an empty
// stream.
bool EmbeddedExists(std::string_view nameOrUrl) { return FindEmbedded(nameOrUrl).size > 0; }

// ------------------------------------------------------------------------------ stream helpers

std::string Stream::ReadLine(std::size_t maxLength) {
  std::string line;
  unsigned char c = 0;
  while (Read(&c, 1) == 1) {
    // A zero byte ends the line just as a line feed does. A blank line and the end of the stream
    // both give "".
    if (c == '\n' || c == 0) break;
    // Dropped wherever it stands, so "ab\r\n" and "ab\n" both give "ab".
    if (c == '\r') continue;
    // Characters beyond maxLength are read but not kept, so the next call starts at the next line
    // and not in the rest of this one.
    if (line.size() < maxLength) line.push_back(static_cast<char>(c));
  }
  return line;
}

bool Stream::WriteText(std::string_view text) {
  if (text.empty()) return true;
  return Write(text.data(), text.size()) == text.size();
}

// The line ending is tried even when the text failed; either failure gives false.
bool Stream::WriteLine(std::string_view text) {
  const bool body = WriteText(text);
  const bool end = Write("\r\n", 2) == 2;
  return body && end;
}

namespace {
template <std::size_t N>
void ReadLittle(Stream& s, std::uint8_t (&b)[N]) {
  // Zeroing first gives a short read a defined value: if only the byte 0x34 is left, ReadU16
  // returns 0x0034.
  std::memset(b, 0, N);
  s.Read(b, N);
}
}  // namespace

std::uint8_t Stream::ReadU8() {
  std::uint8_t b[1];
  ReadLittle(*this, b);
  return b[0];
}

std::uint16_t Stream::ReadU16() {
  std::uint8_t b[2];
  ReadLittle(*this, b);
  // Low byte first: 34 12 gives 0x34 | 0x1200 = 0x1234.
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::int16_t Stream::ReadS16() { return static_cast<std::int16_t>(ReadU16()); }

std::int32_t Stream::ReadS32() {
  std::uint8_t b[4];
  ReadLittle(*this, b);
  // Widened to unsigned before shifting, since a top byte of 0x80 or more moved up 24 places would
  // not fit a signed int.
  const std::uint32_t v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                          (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  return static_cast<std::int32_t>(v);
}

float Stream::ReadFloat() {
  const std::uint32_t bits = static_cast<std::uint32_t>(ReadS32());
  float v;
  // Copies the bit pattern, which a pointer cast could not do within the aliasing rules: 00 00 80
  // 3F is 0x3F800000, or 1.0.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

bool Stream::WriteU8(std::uint8_t v) { return Write(&v, 1) == 1; }

bool Stream::WriteU16(std::uint16_t v) {
  // Splitting by shifts fixes the order as low byte first, whatever the machine's own order.
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
  return Write(b, 2) == 2;
}

bool Stream::WriteS32(std::int32_t v) {
  const std::uint32_t u = static_cast<std::uint32_t>(v);
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                             static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
  return Write(b, 4) == 4;
}

bool Stream::WriteFloat(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return WriteS32(static_cast<std::int32_t>(bits));
}

std::vector<std::uint8_t> Stream::ReadAll(std::size_t maxBytes) {
  std::vector<std::uint8_t> out;
  const std::int64_t left = Size() - Pos();
  if (left > 0)
    out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(maxBytes))));
  std::uint8_t chunk[16384];
  // The end is found by Read returning 0, not from Size: a 20000-byte stream gives 16384, then
  // 3616, then 0.
  while (out.size() < maxBytes) {
    // Never asks for more than the cap allows, so the stream is left right after the last byte
    // returned.
    const std::size_t want = std::min(sizeof chunk, maxBytes - out.size());
    const std::size_t got = Read(chunk, want);
    if (got == 0) break;
    out.insert(out.end(), chunk, chunk + got);
  }
  return out;
}

// ------------------------------------------------------------------------------ memory streams

namespace {

// A read-only stream over bytes that are either borrowed (embedded files) or owned.
class MemoryStream final : public Stream {
 public:
  // Borrows the bytes: they must stay in place for as long as the stream is used.
  MemoryStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit MemoryStream(std::vector<std::uint8_t> bytes)
      : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}

  std::size_t Read(void* dst, std::size_t n) override {
    // Testing the position first keeps size_ - pos_ from wrapping, and keeps an empty stream's
    // null data away from memcpy.
    if (closed_ || pos_ >= size_ || dst == nullptr) return 0;
    const std::size_t take = std::min(n, size_ - pos_);
    std::memcpy(dst, data_ + pos_, take);
    pos_ += take;
    return take;
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  bool Seek(std::int64_t pos) override {
    // The position equal to size_ is allowed; it is the end, where Read returns 0.
    if (closed_ || pos < 0 || static_cast<std::uint64_t>(pos) > size_) return false;
    pos_ = static_cast<std::size_t>(pos);
    return true;
  }
  std::int64_t Pos() const override { return static_cast<std::int64_t>(pos_); }
  std::int64_t Size() const override { return closed_ ? 0 : static_cast<std::int64_t>(size_); }
  bool Writable() const override { return false; }
  // Only the flag changes; owned bytes stay in memory until the stream is destroyed.
  void Close() override {
    closed_ = true;
    pos_ = 0;
  }

 private:
  // Must stay declared before data_ and size_: members are initialised in this order, and the
  // owning constructor takes both from the filled vector.
  std::vector<std::uint8_t> owned_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool closed_ = false;
};

}  // namespace

StreamPtr OpenMemory(std::vector<std::uint8_t> bytes) {
  return std::make_unique<MemoryStream>(std::move(bytes));
}

// Defined in files.cpp and http.cpp.
StreamPtr OpenHttp(std::string_view hostAndPath);

// Prefixes are matched exactly, case included. Anything without one is taken as a disk path and
// opened read-only.
StreamPtr OpenUrl(std::string_view url) {
  if (url.substr(0, kIncbinPrefix.size()) == kIncbinPrefix) {
    std::string_view name = url.substr(kIncbinPrefix.size());
    std::lock_guard<std::mutex> lock(g_registryLock);
    const auto& registry = Registry();
    auto it = registry.find(name);
    // Tests for the entry and not its size, so an unknown name differs from an empty file.
    if (it == registry.end()) return nullptr;
    return std::make_unique<MemoryStream>(it->second.data, it->second.size);
  }
  if (url.substr(0, kHttpPrefix.size()) == kHttpPrefix) return OpenHttp(url.substr(kHttpPrefix.size()));
  if (url.empty()) return nullptr;
  return OpenFile(std::string(url), FileMode::ReadOnly);
}

// ---------------------------------------------------------------------------------- byte banks

bool Bank::InRange(std::int64_t offset, std::size_t width) const {
  if (offset < 0) return false;
  const auto off = static_cast<std::uint64_t>(offset);
  // Subtracting instead of adding offset and width avoids overflow. In 8 bytes, width 4 fits at
  // offset 4 (4 <= 4) but not at 5 (4 > 3).
  return off <= bytes_.size() && width <= bytes_.size() - off;
}

void Bank::Clear() { std::fill(bytes_.begin(), bytes_.end(), std::uint8_t{0}); }

// Out of range reads as 0, which the caller cannot tell from a stored 0. The wider peeks do the
// same, even when only part of the value lies outside.
std::uint8_t Bank::PeekU8(std::int64_t offset) const {
  if (!InRange(offset, 1)) return 0;
  return bytes_[static_cast<std::size_t>(offset)];
}

std::uint16_t Bank::PeekU16(std::int64_t offset) const {
  if (!InRange(offset, 2)) return 0;
  const std::uint8_t* p = bytes_.data() + offset;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::int16_t Bank::PeekS16(std::int64_t offset) const { return static_cast<std::int16_t>(PeekU16(offset)); }

std::int32_t Bank::PeekS32(std::int64_t offset) const {
  if (!InRange(offset, 4)) return 0;
  const std::uint8_t* p = bytes_.data() + offset;
  const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                          (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return static_cast<std::int32_t>(v);
}

float Bank::PeekFloat(std::int64_t offset) const {
  const std::uint32_t bits = static_cast<std::uint32_t>(PeekS32(offset));
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Keeps the low 8 bits: 0x1FF is stored as 0xFF.
bool Bank::PokeU8(std::int64_t offset, std::uint32_t v) {
  if (!InRange(offset, 1)) return false;
  bytes_[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(v);
  return true;
}

bool Bank::PokeU16(std::int64_t offset, std::uint32_t v) {
  // The whole width is checked before the first byte is stored, so a refused poke leaves the bank
  // unchanged.
  if (!InRange(offset, 2)) return false;
  std::uint8_t* p = bytes_.data() + offset;
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  return true;
}

// Only the low 16 bits are stored: -2 becomes 0xFFFFFFFE, written as FE FF, and PeekS16 reads it
// back as -2.
bool Bank::PokeS16(std::int64_t offset, std::int32_t v) {
  return PokeU16(offset, static_cast<std::uint32_t>(v));
}

bool Bank::PokeS32(std::int64_t offset, std::int32_t v) {
  if (!InRange(offset, 4)) return false;
  const auto u = static_cast<std::uint32_t>(v);
  std::uint8_t* p = bytes_.data() + offset;
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
  p[2] = static_cast<std::uint8_t>(u >> 16);
  p[3] = static_cast<std::uint8_t>(u >> 24);
  return true;
}

bool Bank::PokeFloat(std::int64_t offset, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return PokeS32(offset, static_cast<std::int32_t>(bits));
}

BankPtr CreateBank(std::size_t n) { return std::make_unique<Bank>(n); }

// Null means that the source could not be opened. A source longer than maxBytes is cut to its
// first maxBytes bytes.
BankPtr LoadBank(std::string_view url, std::size_t maxBytes) {
  StreamPtr s = OpenUrl(url);
  if (!s) return nullptr;
  return std::make_unique<Bank>(s->ReadAll(maxBytes));
}

bool CopyBank(const Bank& src, std::int64_t srcOffset, Bank& dst, std::int64_t dstOffset,
              std::int64_t count) {
  if (count < 0 || srcOffset < 0 || dstOffset < 0) return false;
  const auto n = static_cast<std::uint64_t>(count);
  const auto so = static_cast<std::uint64_t>(srcOffset);
  const auto dO = static_cast<std::uint64_t>(dstOffset);
  // Both ranges are checked before anything moves, so a refused copy changes nothing.
  if (so > src.Size() || n > src.Size() - so) return false;
  if (dO > dst.Size() || n > dst.Size() - dO) return false;
  // Comes after the range checks, so a zero count at a bad offset still fails. It also spares
  // memmove the null pointer an empty bank may have.
  if (n == 0) return true;
  // src and dst may be the same bank with overlapping ranges, which memcpy does not allow.
  std::memmove(dst.Data() + dO, src.Data() + so, static_cast<std::size_t>(n));
  return true;
}

}  // namespace platform::stream
