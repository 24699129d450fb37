// The layer's own frames on the wire: little-endian writer and a bounds-checked reader, the frame tags,
// and the comparison and random source for the tokens and challenges they carry.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dplay/dplay.h"

namespace dp::wire {

// First byte of every ENet packet the layer sends.
enum Frame : std::uint8_t {
  kChallenge = 1,   // host -> joiner: nonce[16]
  kJoin = 2,        // joiner -> host: see SessionCore::SendJoin
  kAccept = 3,      // host -> joiner
  kReject = 4,      // host -> joiner: hresult, reply data
  kData = 5,        // flags u8, [seq u32 when complete-on-process], payload
  kProcessed = 6,   // seq u32: the receiver's handler has returned for that message
  kInfo = 7,        // player id, name, data: player info changed
  kTerminate = 8,   // hresult, data: the session ended for the receiver
  kPeerExpect = 9,  // host -> existing peers: a newcomer will link (id, token, name, data)
  kMeshHello = 10,  // newcomer -> existing peer: id, token
  kMeshOk = 11,     // existing peer -> newcomer: its id, name, data
  kPeerGone = 12,   // host -> peers: a player was removed by the host (id)
  kGroup = 13,      // group operation replicated between peers
  kBeat = 14,       // keep-alive, no content: the connection is still there
};

enum DataFlags : std::uint8_t {
  kDataGuaranteed = 0x1,
  kDataCompleteOnProcess = 0x2,
};

enum GroupOp : std::uint8_t {
  kGroupCreate = 1,
  kGroupDestroy = 2,
  kGroupAdd = 3,
  kGroupRemove = 4,
  kGroupInfo = 5,
};

// Raw UDP enumeration datagrams (outside ENet's protocol, caught by the host's intercept hook).
constexpr std::uint8_t kEnumQueryTag[4] = {'V', 'D', 'P', 'Q'};
constexpr std::uint8_t kEnumReplyTag[4] = {'V', 'D', 'P', 'R'};
// Queries are padded to this size, and a reply is never larger than twice the query.
constexpr std::size_t kEnumQuerySize = 128;
constexpr std::size_t kEnumReplyMax = 2 * kEnumQuerySize;

// The layer's own protocol version, carried first in the join frame. Version 2: the password proof is
// HMAC-SHA-256 (32 bytes; version 1 carried 16 bytes of HMAC-MD5). A host refuses a join of any other
// version with DPNERR_INVALIDVERSION.
constexpr std::uint32_t kProtocolVersion = 2;
// The layout of the enumeration datagrams, unchanged since the first version: hosts and enumerations of
// versions 1 and 2 still find each other, and a join then says what does not match.
constexpr std::uint8_t kEnumVersion = 1;
// Bounds on text and data carried in frames.
constexpr std::size_t kMaxNameUnits = 256;
constexpr std::size_t kMaxBlob = 64 * 1024;
constexpr std::size_t kMaxPeersInAccept = 1024;

class Writer {
 public:
  void u8(std::uint8_t v) { b_.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void bytes(const void* p, std::size_t n) {
    const auto* c = static_cast<const std::uint8_t*>(p);
    b_.insert(b_.end(), c, c + n);
  }
  void guid(const GUID& g) {
    std::uint8_t t[16];
    GuidToBytes(g, t);
    bytes(t, 16);
  }
  // u16 count of units, then the units. Longer text is cut at the bound.
  void text(const std::u16string& s) {
    std::size_t n = s.size() < kMaxNameUnits ? s.size() : kMaxNameUnits;
    u16(static_cast<std::uint16_t>(n));
    for (std::size_t i = 0; i < n; ++i) u16(s[i]);
  }
  // u32 length, then the bytes (callers keep blobs within kMaxBlob).
  void blob(const std::vector<std::uint8_t>& v) {
    u32(static_cast<std::uint32_t>(v.size()));
    bytes(v.data(), v.size());
  }
  std::vector<std::uint8_t>& data() { return b_; }

 private:
  std::vector<std::uint8_t> b_;
};

// Every read checks the remaining length; after the first failure ok() is false and reads yield zeros.
class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return ok_ && pos_ == n_; }
  std::size_t remaining() const { return ok_ ? n_ - pos_ : 0; }
  std::uint8_t u8() {
    if (!need(1)) return 0;
    return p_[pos_++];
  }
  std::uint16_t u16() {
    if (!need(2)) return 0;
    std::uint16_t v = static_cast<std::uint16_t>(p_[pos_] | p_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  std::uint32_t u32() {
    std::uint32_t lo = u16();
    std::uint32_t hi = u16();
    return lo | hi << 16;
  }
  bool bytes(void* out, std::size_t n) {
    if (!need(n)) return false;
    std::memcpy(out, p_ + pos_, n);
    pos_ += n;
    return true;
  }
  GUID guid() {
    std::uint8_t t[16] = {};
    bytes(t, 16);
    return GuidFromBytes(t);
  }
  std::u16string text() {
    std::size_t n = u16();
    if (n > kMaxNameUnits || !need(n * 2)) {
      ok_ = false;
      return {};
    }
    std::u16string s;
    s.reserve(n);
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u16()));
    return s;
  }
  std::vector<std::uint8_t> blob() {
    std::size_t n = u32();
    if (n > kMaxBlob || !need(n)) {
      ok_ = false;
      return {};
    }
    std::vector<std::uint8_t> v(p_ + pos_, p_ + pos_ + n);
    pos_ += n;
    return v;
  }
  const std::uint8_t* rest(std::size_t* n) {
    *n = remaining();
    const std::uint8_t* r = p_ + pos_;
    pos_ = n_;
    return r;
  }

 private:
  bool need(std::size_t n) {
    if (!ok_ || n > n_ - pos_) {
      ok_ = false;
      return false;
    }
    return true;
  }
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Constant-time comparison of two 16-byte digests.
bool DigestEqual(const std::uint8_t a[16], const std::uint8_t b[16]);

// n bytes from the system's random source.
void RandomBytes(std::uint8_t* out, std::size_t n);

}  // namespace dp::wire
