/*
 * Exercises the layer's building blocks by direct calls, with no session or connection: address
 * components, GUID and text conversion, the password proof, frame reading and writing, and random
 * bytes. Each test builds its own objects, so they share no state and can run in any order. The
 * address tests store components under a key and read them back by name or index through in/out
 * size arguments. The proof tests compare digests with fixed hex strings by way of a small
 * formatting helper, and the wire tests feed a writer's bytes to readers that are cut short or
 * misled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/dplay/proof.h"
#include "platform/dplay/wire.h"

using namespace dp;

TEST(DplayAddress, AddingAnExistingKeyReplacesItsValueInPlace) {
  Address a;
  ASSERT_EQ(a.AddString(DPNA_KEY_HOSTNAME, "10.0.0.1"), S_OK);
  ASSERT_EQ(a.AddDword(DPNA_KEY_PORT, 17002), S_OK);
  ASSERT_EQ(a.AddString(DPNA_KEY_HOSTNAME, "127.0.0.1"), S_OK);
  DWORD n = 0;
  ASSERT_EQ(a.GetNumComponents(&n), S_OK);
  EXPECT_EQ(n, 2u);
  std::string host;
  ASSERT_TRUE(a.GetString(DPNA_KEY_HOSTNAME, &host));
  EXPECT_EQ(host, "127.0.0.1");
  // The replaced key keeps its place: it is still the first component.
  char16_t name[32];
  DWORD nameLen = 32, size = 0, type = 0;
  char buf[32];
  // The size goes in as the buffer's capacity in bytes and comes back as the bytes used, so it
  // must be set before the call.
  size = sizeof buf;
  ASSERT_EQ(a.GetComponentByIndex(0, name, &nameLen, buf, &size, &type), S_OK);
  EXPECT_EQ(std::u16string(name), u"hostname");
  EXPECT_EQ(type, DPNA_DATATYPE_STRING_ANSI);
  EXPECT_EQ(size, 10u);  // "127.0.0.1" with its NUL
}

TEST(DplayAddress, TwoCallPatternReportsSizesAndTheEnd) {
  Address a;
  a.AddDword(DPNA_KEY_PORT, 6073);
  DWORD size = 0, type = 0;
  EXPECT_EQ(a.GetComponentByName("port", nullptr, &size, &type), DPNERR_BUFFERTOOSMALL);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, DPNA_DATATYPE_DWORD);
  DWORD value = 0;
  // The size still holds the 4 reported by the first call and now serves as the capacity.
  EXPECT_EQ(a.GetComponentByName("port", &value, &size, &type), S_OK);
  EXPECT_EQ(value, 6073u);
  EXPECT_EQ(a.GetComponentByName("Port", &value, &size, &type), DPNERR_DOESNOTEXIST);  // keys are exact

  DWORD nameLen = 0;
  size = 0;
  EXPECT_EQ(a.GetComponentByIndex(0, nullptr, &nameLen, nullptr, &size, &type), DPNERR_BUFFERTOOSMALL);
  EXPECT_EQ(nameLen, 5u);  // "port" and its NUL, in UTF-16 units
  EXPECT_EQ(size, 4u);
  // One past the last index gives a different error from a short buffer, so a caller walking the
  // components can tell the end from a retry.
  EXPECT_EQ(a.GetComponentByIndex(1, nullptr, &nameLen, nullptr, &size, &type), DPNERR_DOESNOTEXIST);
}

TEST(DplayAddress, RefusesMalformedComponents) {
  struct Case {
    const char* what;
    DWORD size;
    DWORD type;
  } cases[] = {
      {"dword of 3 bytes", 3, DPNA_DATATYPE_DWORD},
      {"guid of 15 bytes", 15, DPNA_DATATYPE_GUID},
      {"odd-sized UTF-16", 3, DPNA_DATATYPE_STRING},
      {"unknown type", 4, 9},
  };
  for (const auto& c : cases) {
    Address a;
    // Large enough for the biggest size claimed above, 15, so a refusal comes from the check of
    // size against type and not from a short source.
    std::uint8_t data[16] = {};
    EXPECT_EQ(a.AddComponent("key", data, c.size, c.type), E_INVALIDARG) << c.what;
  }
  Address a;
  EXPECT_EQ(a.AddComponent("", "x", 2, DPNA_DATATYPE_STRING_ANSI), E_INVALIDARG);
  EXPECT_EQ(a.AddComponent("k", nullptr, 4, DPNA_DATATYPE_BINARY), E_INVALIDARG);
}

TEST(DplayAddress, Utf16KeysAndAnsiStringsWithoutTerminator) {
  Address a;
  // Stored under a UTF-16 key and found below under the narrow one: both spellings name the same
  // component.
  ASSERT_EQ(a.AddComponent(u"hostname", "abc", 3, DPNA_DATATYPE_STRING_ANSI), S_OK);  // no NUL given
  std::string host;
  ASSERT_TRUE(a.GetString("hostname", &host));
  EXPECT_EQ(host, "abc");
  DWORD size = 8, type = 0;
  char buf[8];
  EXPECT_EQ(a.GetComponentByName(u"hostname", buf, &size, &type), S_OK);
  // The raw component keeps the 3 bytes it was given, so buf holds no NUL and must be read by its
  // size.
  EXPECT_EQ(size, 3u);
}

TEST(DplayGuid, BytesAndTextRoundTrip) {
  const GUID g{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  std::uint8_t b[16];
  GuidToBytes(g, b);
  EXPECT_EQ(b[0], 0x04);  // Data1 little-endian
  // The low byte of Data2, 0x0506, which follows the four bytes of Data1.
  EXPECT_EQ(b[4], 0x06);
  EXPECT_EQ(GuidFromBytes(b), g);
  EXPECT_EQ(GuidToString(g), "{01020304-0506-0708-090A-0B0C0D0E0F10}");
  EXPECT_NE(NewGuid(), NewGuid());
}

TEST(DplayText, Utf8AndUtf16RoundTripAndReplaceBadSequences) {
  // Sequences of two, three and four bytes; the last lies beyond U+FFFF and so needs a surrogate
  // pair in UTF-16.
  const std::string s = "Vobo \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf8ToUtf16("\xC3"), std::u16string(1, u'\xFFFD'));                 // truncated sequence
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), std::u16string(1, u'\xFFFD'));             // overlong
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
}

namespace {

std::string Hex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  // Two hex digits and the NUL that snprintf writes.
  char h[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(h, sizeof h, "%02x", p[i]);
    s += h;
  }
  return s;
}

}  // namespace

// RFC 4231 test cases 1, 2 and 6 (a key longer than the block is hashed first).
TEST(DplayProof, HmacSha256MatchesKnownVectors) {
  struct Case {
    std::string key, msg, hex;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    std::uint8_t out[wire::kProofSize];
    wire::HmacSha256(reinterpret_cast<const std::uint8_t*>(c.key.data()), c.key.size(),
                     reinterpret_cast<const std::uint8_t*>(c.msg.data()), c.msg.size(), out);
    EXPECT_EQ(Hex(out, sizeof out), c.hex) << c.msg;
  }
}

// The proof is keyed with the password's UTF-8 bytes and covers exactly the 16 challenge bytes.
TEST(DplayProof, PasswordProofIsHmacSha256OfTheChallengeUnderTheUtf8Password) {
  std::uint8_t challenge[wire::kChallengeSize];
  // Fixed bytes 00 to 0f, because the expected digests below hold for this challenge only.
  for (std::size_t i = 0; i < sizeof challenge; ++i) challenge[i] = static_cast<std::uint8_t>(i);
  struct Case {
    const char16_t* password;
    const char* hex;
  } cases[] = {
      {u"secret", "75c5a377ab64610ced7b778016eef1e417475a3939216f47e65c90870cb74c29"},
      {u"p\u00e4ssw\u00f6rd \u20ac", "d2de8cbd465002b8806ed7fb1d79a45eecff5e22a20d52229348ecf7911d9061"},
      {u"", "d926952ca8b7ec4a95941d1ada3a5203ceff8cceee34f574d23909eb314c40c0"},
  };
  for (const auto& c : cases) {
    std::uint8_t out[wire::kProofSize];
    wire::PasswordProof(c.password, challenge, out);
    EXPECT_EQ(Hex(out, sizeof out), c.hex) << c.hex;
  }
}

TEST(DplayProof, ProofEqualNeedsEveryByte) {
  std::uint8_t a[wire::kProofSize], b[wire::kProofSize];
  // The temporary array lives until the end of this statement, so its pointer is valid throughout
  // the call.
  wire::PasswordProof(u"secret", std::array<std::uint8_t, 16>{}.data(), a);
  std::memcpy(b, a, sizeof a);
  EXPECT_TRUE(wire::ProofEqual(a, b));
  // The first and last bytes and the two around the middle: a comparison that stopped after 16
  // bytes would miss the change at 16.
  for (std::size_t at : {std::size_t(0), std::size_t(15), std::size_t(16), wire::kProofSize - 1}) {
    // Undoes the previous round's flip, so exactly one bit differs each time.
    std::memcpy(b, a, sizeof a);
    b[at] ^= 0x01;
    EXPECT_FALSE(wire::ProofEqual(a, b)) << at;
  }
}

TEST(DplayWire, ReaderStopsAtTheEndOfTheFrame) {
  wire::Writer w;
  w.u32(7);
  w.text(u"name");
  w.blob({1, 2, 3});
  auto bytes = w.data();
  {
    wire::Reader r(bytes.data(), bytes.size());
    EXPECT_EQ(r.u32(), 7u);
    EXPECT_EQ(r.text(), u"name");
    EXPECT_EQ(r.blob(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(r.atEnd());
  }
  // Every cut of the frame fails cleanly instead of reading past it.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    wire::Reader r(bytes.data(), cut);
    r.u32();
    r.text();
    r.blob();
    // Checked once after three reads, so a failure in an early read must persist through the later
    // ones.
    EXPECT_FALSE(r.ok()) << cut;
  }
  // A length field larger than what follows.
  std::uint8_t lie[] = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
  wire::Reader r(lie, sizeof lie);
  EXPECT_TRUE(r.blob().empty());
  // An empty blob can also be a valid value, so only ok() tells the failure apart.
  EXPECT_FALSE(r.ok());
}

TEST(DplayWire, RandomBytesFillEveryByteAndDifferEachTime) {
  // Odd lengths too: the tail past the last whole word is filled as well. A byte left unfilled keeps the
  // canary, so 64 draws of 37 bytes that all keep one position at 0xAA would show it.
  std::vector<std::vector<std::uint8_t>> draws;
  std::size_t canaryKept[37] = {};
  for (int i = 0; i < 64; ++i) {
    std::vector<std::uint8_t> b(37, 0xAA);
    wire::RandomBytes(b.data(), b.size());
    for (std::size_t k = 0; k < b.size(); ++k) canaryKept[k] += b[k] == 0xAA;
    draws.push_back(b);
  }
  // A random byte equals 0xAA once in 256 draws, about 0.25 times in 64, so 8 leaves ample room
  // for chance while an unfilled byte would count 64.
  for (std::size_t k = 0; k < 37; ++k) EXPECT_LT(canaryKept[k], 8u) << "byte " << k;
  // std::unique compares neighbours only, so equal draws must first be brought together.
  std::sort(draws.begin(), draws.end());
  EXPECT_EQ(std::unique(draws.begin(), draws.end()), draws.end());
}
