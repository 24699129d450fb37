// GUIDs, UTF-16 text and the Address component list.
#include "platform/dplay/dplay.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

namespace dp {

// Provider class ids of this layer. Only TCP/IP is available.
const GUID CLSID_DP8SP_TCPIP{0x5a1c0e08, 0x7b3d, 0x4f52, {0x9a, 0x11, 0x3c, 0x55, 0x0b, 0x7e, 0x21, 0x08}};
const GUID CLSID_DP8SP_IPX{0x5a1c0e01, 0x7b3d, 0x4f52, {0x9a, 0x11, 0x3c, 0x55, 0x0b, 0x7e, 0x21, 0x01}};
const GUID CLSID_DP8SP_MODEM{0x5a1c0e02, 0x7b3d, 0x4f52, {0x9a, 0x11, 0x3c, 0x55, 0x0b, 0x7e, 0x21, 0x02}};
const GUID CLSID_DP8SP_SERIAL{0x5a1c0e04, 0x7b3d, 0x4f52, {0x9a, 0x11, 0x3c, 0x55, 0x0b, 0x7e, 0x21, 0x04}};
const GUID CLSID_DP8SP_BLUETOOTH{
    0x5a1c0e10, 0x7b3d, 0x4f52, {0x9a, 0x11, 0x3c, 0x55, 0x0b, 0x7e, 0x21, 0x10}};

// The three integer fields are written low byte first whatever the host's byte order, and Data4 is
// copied as it stands. A Data1 of 0x5a1c0e08 becomes 08 0e 1c 5a. GuidFromBytes must mirror this
// order exactly.
void GuidToBytes(const GUID& g, std::uint8_t out[16]) {
  out[0] = static_cast<std::uint8_t>(g.Data1);
  out[1] = static_cast<std::uint8_t>(g.Data1 >> 8);
  out[2] = static_cast<std::uint8_t>(g.Data1 >> 16);
  out[3] = static_cast<std::uint8_t>(g.Data1 >> 24);
  out[4] = static_cast<std::uint8_t>(g.Data2);
  out[5] = static_cast<std::uint8_t>(g.Data2 >> 8);
  out[6] = static_cast<std::uint8_t>(g.Data3);
  out[7] = static_cast<std::uint8_t>(g.Data3 >> 8);
  std::memcpy(out + 8, g.Data4, 8);
}

GUID GuidFromBytes(const std::uint8_t in[16]) {
  GUID g;
  // Each byte is widened to unsigned before shifting, because a promoted int shifted by 24 could
  // reach the sign bit.
  g.Data1 = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
            std::uint32_t(in[3]) << 24;
  g.Data2 = static_cast<std::uint16_t>(in[4] | in[5] << 8);
  g.Data3 = static_cast<std::uint16_t>(in[6] | in[7] << 8);
  std::memcpy(g.Data4, in + 8, 8);
  return g;
}

// The text is 38 characters with its braces and hyphens, so it fits the 40-byte buffer with its
// terminating NUL.
std::string GuidToString(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return buf;
}

// The 16 bytes come from four 32-bit random draws; six bits are then overwritten with the version
// and variant marks.
GUID NewGuid() {
  std::uint8_t b[16];
  std::random_device rd;
  for (int i = 0; i < 16; i += 4) {
    std::uint32_t v = rd();
    std::memcpy(b + i, &v, 4);
  }
  // Data3 is stored low byte first, so its high nibble sits in byte 7, not byte 6.
  b[7] = static_cast<std::uint8_t>((b[7] & 0x0F) | 0x40);  // version 4 (Data3's high nibble)
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // variant
  return GuidFromBytes(b);
}

// Malformed input does not fail; it yields U+FFFD and decoding goes on. The reserve is sufficient
// because no UTF-8 sequence produces more UTF-16 units than it has bytes.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
    } else {
      // Zero marks a malformed sequence. This branch takes stray continuation bytes, such as 0x80,
      // and lead bytes from 0xF8 up.
      len = 0;
    }
    if (len >= 2) {
      if (i + len > s.size()) {
        len = 0;
      } else {
        // The shift leaves the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3 and
        // 0x07 for 4. For C3 A9 it gives 3, and the loop then makes (3 << 6) | 0x29 = 0xE9.
        cp = c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
          unsigned char d = static_cast<unsigned char>(s[i + k]);
          if ((d & 0xC0) != 0x80) {
            len = 0;
            break;
          }
          cp = (cp << 6) | (d & 0x3F);
        }
        // Indexed by length, this holds the smallest code point that needs that many bytes, so
        // overlong forms are rejected. Here len is kept, so a well-shaped but illegal sequence
        // such as C0 80 is consumed whole and gives a single U+FFFD.
        static const std::uint32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (len != 0 && (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) cp = 0xFFFD;
      }
    }
    // Just one byte is skipped, so a valid character after a broken lead byte survives: C3 41
    // gives U+FFFD and then 'A'.
    if (len == 0) {
      cp = 0xFFFD;
      len = 1;
    }
    i += len;
    // Code points above the 16-bit range become a surrogate pair. For U+1F600 the remainder is
    // 0xF600, giving 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Proper surrogate pairs are joined into one code point; an unpaired half becomes U+FFFD, so the
// result is valid UTF-8.
std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t cp = s[i];
    // The bound on i + 1 is tested before the next unit is read, so a high half at the end of the
    // text falls through to the replacement branch.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      // The low half is already used; without this step the loop would meet it again and add a
      // U+FFFD.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

namespace {

// Keys longer than this are refused: nothing the layer knows is near it.
constexpr std::size_t kMaxKeyLength = 256;
// A single component's value is bounded too, so an address stays small.
constexpr DWORD kMaxComponentSize = 64 * 1024;

// The key must be NUL-terminated. The limit here counts UTF-16 units, while AddComponent applies
// the same number to UTF-8 bytes, so a non-ASCII key can pass here and be refused there.
bool KeyFromUtf16(const char16_t* key, std::string* out) {
  if (key == nullptr) return false;
  std::u16string_view k(key);
  if (k.size() > kMaxKeyLength) return false;
  *out = Utf16ToUtf8(k);
  return true;
}

}  // namespace

Address::Address() = default;
Address::Address(const Address&) = default;
Address& Address::operator=(const Address&) = default;
Address::~Address() = default;

// The reference is to the live list, so adding or clearing components can invalidate iterators and
// element references taken from it.
const std::vector<Address::Component>& Address::Components() const { return components_; }

// Stored as an ordinary GUID component; a second call replaces the provider instead of adding
// another.
HRESULT Address::SetSP(const GUID* sp) {
  if (sp == nullptr) return E_INVALIDARG;
  return AddGuid(DPNA_KEY_PROVIDER, *sp);
}

// A provider component of another type is reported as not existing, just like a missing one.
HRESULT Address::GetSP(GUID* sp) const {
  if (sp == nullptr) return E_INVALIDARG;
  return GetGuid(DPNA_KEY_PROVIDER, sp) ? S_OK : DPNERR_DOESNOTEXIST;
}

// The copy owns its own component list, so later changes to either address do not affect the
// other. The caller owns the result.
HRESULT Address::Duplicate(std::unique_ptr<Address>* out) const {
  if (out == nullptr) return E_INVALIDARG;
  *out = std::make_unique<Address>(*this);
  return S_OK;
}

HRESULT Address::Clear() {
  components_.clear();
  return S_OK;
}

// All checks come before the list is touched, so a refused call leaves the address unchanged. An
// existing key has its type and value replaced in place, which keeps keys unique and the indexes
// of other components stable.
HRESULT Address::AddComponent(std::string_view key, const void* data, DWORD size, DWORD type) {
  if (key.empty() || key.size() > kMaxKeyLength) return E_INVALIDARG;
  if (size > kMaxComponentSize || (size > 0 && data == nullptr)) return E_INVALIDARG;
  switch (type) {
    case DPNA_DATATYPE_DWORD:
      if (size != 4) return E_INVALIDARG;
      break;
    case DPNA_DATATYPE_GUID:
      if (size != 16) return E_INVALIDARG;
      break;
    case DPNA_DATATYPE_STRING:
      // UTF-16 text is measured in bytes here, so an odd size would leave half a character.
      if (size % 2 != 0) return E_INVALIDARG;
      break;
    case DPNA_DATATYPE_STRING_ANSI:
    case DPNA_DATATYPE_BINARY:
      break;
    default:
      return E_INVALIDARG;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  // The value is copied before the list changes, so data may point into the very component being
  // replaced. With size 0 a null pointer gives an empty vector.
  std::vector<std::uint8_t> value(p, p + size);
  for (auto& c : components_) {
    if (c.key == key) {
      c.type = type;
      c.data = std::move(value);
      return S_OK;
    }
  }
  components_.push_back(Component{std::string(key), type, std::move(value)});
  return S_OK;
}

// The name is converted to UTF-8, so wide and narrow callers reach the same component.
HRESULT Address::AddComponent(const char16_t* key, const void* data, DWORD size, DWORD type) {
  std::string k;
  if (!KeyFromUtf16(key, &k)) return E_INVALIDARG;
  return AddComponent(std::string_view(k), data, size, type);
}

// On entry *size is the buffer's capacity, on return the size of the value. Passing a null buf is
// the way to ask for the size and type first; it gives DPNERR_BUFFERTOOSMALL even for an empty
// value.
HRESULT Address::GetComponentByName(std::string_view key, void* buf, DWORD* size, DWORD* type) const {
  if (size == nullptr || type == nullptr) return E_INVALIDARG;
  for (const auto& c : components_) {
    if (c.key != key) continue;
    const DWORD need = static_cast<DWORD>(c.data.size());
    *type = c.type;
    if (buf == nullptr || *size < need) {
      *size = need;
      return DPNERR_BUFFERTOOSMALL;
    }
    if (need > 0) std::memcpy(buf, c.data.data(), need);
    *size = need;
    return S_OK;
  }
  return DPNERR_DOESNOTEXIST;
}

HRESULT Address::GetComponentByName(const char16_t* key, void* buf, DWORD* size, DWORD* type) const {
  std::string k;
  if (!KeyFromUtf16(key, &k)) return E_INVALIDARG;
  return GetComponentByName(std::string_view(k), buf, size, type);
}

// nameLen counts UTF-16 units including the NUL, while size counts bytes. A four-letter ASCII key
// needs nameLen 5, which is 10 bytes of memory.
HRESULT Address::GetComponentByIndex(DWORD index, char16_t* name, DWORD* nameLen, void* buf, DWORD* size,
                                     DWORD* type) const {
  if (nameLen == nullptr || size == nullptr || type == nullptr) return E_INVALIDARG;
  if (index >= components_.size()) return DPNERR_DOESNOTEXIST;
  const auto& c = components_[index];
  const std::u16string wide = Utf8ToUtf16(c.key);
  const DWORD needName = static_cast<DWORD>(wide.size() + 1);
  const DWORD needData = static_cast<DWORD>(c.data.size());
  *type = c.type;
  const bool nameFits = name != nullptr && *nameLen >= needName;
  // An empty value needs no buffer, so buf may be null for it, unlike in GetComponentByName.
  const bool dataFits = needData == 0 || (buf != nullptr && *size >= needData);
  // If either buffer is too small, neither is written and both needed sizes are returned, so one
  // retry with larger buffers is enough.
  if (!nameFits || !dataFits) {
    *nameLen = needName;
    *size = needData;
    return DPNERR_BUFFERTOOSMALL;
  }
  std::memcpy(name, wide.c_str(), needName * sizeof(char16_t));
  if (needData > 0) std::memcpy(buf, c.data.data(), needData);
  *nameLen = needName;
  *size = needData;
  return S_OK;
}

HRESULT Address::GetNumComponents(DWORD* count) const {
  if (count == nullptr) return E_INVALIDARG;
  *count = static_cast<DWORD>(components_.size());
  return S_OK;
}

// The NUL is stored and counted, so "abc" takes 4 bytes and the longest value that fits has 65535
// characters. The local copy is needed because a string_view need not be NUL-terminated.
HRESULT Address::AddString(std::string_view key, std::string_view ansiValue) {
  std::string v(ansiValue);
  return AddComponent(key, v.c_str(), static_cast<DWORD>(v.size() + 1), DPNA_DATATYPE_STRING_ANSI);
}

// Written low byte first on every host, as GetDword reads it: 1000 is stored as E8 03 00 00.
HRESULT Address::AddDword(std::string_view key, DWORD value) {
  std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return AddComponent(key, b, 4, DPNA_DATATYPE_DWORD);
}

HRESULT Address::AddGuid(std::string_view key, const GUID& value) {
  std::uint8_t b[16];
  GuidToBytes(value, b);
  return AddComponent(key, b, 16, DPNA_DATATYPE_GUID);
}

// Accepts both string types: ANSI bytes are returned unchanged, UTF-16 is converted to UTF-8. On
// false, out keeps its old value; it must not be null.
bool Address::GetString(std::string_view key, std::string* out) const {
  for (const auto& c : components_) {
    if (c.key != key) continue;
    if (c.type == DPNA_DATATYPE_STRING_ANSI) {
      // Bounded by the stored size; a missing NUL is tolerated.
      std::size_t n = 0;
      while (n < c.data.size() && c.data[n] != 0) ++n;
      out->assign(reinterpret_cast<const char*>(c.data.data()), n);
      return true;
    }
    if (c.type == DPNA_DATATYPE_STRING) {
      std::u16string w;
      // Units are assembled from low byte then high byte, and the text ends at the first NUL or at
      // the end of the data.
      for (std::size_t i = 0; i + 1 < c.data.size(); i += 2) {
        char16_t ch = static_cast<char16_t>(c.data[i] | c.data[i + 1] << 8);
        if (ch == 0) break;
        w.push_back(ch);
      }
      *out = Utf16ToUtf8(w);
      return true;
    }
    // Keys are unique, so a component of the wrong type ends the search.
    return false;
  }
  return false;
}

bool Address::GetDword(std::string_view key, DWORD* out) const {
  for (const auto& c : components_) {
    if (c.key != key) continue;
    // The type and size are checked before four bytes are read, so a string holding digits is not
    // converted and gives false.
    if (c.type != DPNA_DATATYPE_DWORD || c.data.size() != 4) return false;
    *out = DWORD(c.data[0]) | DWORD(c.data[1]) << 8 | DWORD(c.data[2]) << 16 | DWORD(c.data[3]) << 24;
    return true;
  }
  return false;
}

// Reads what AddGuid stored; as in GetDword, a missing key or another type gives false and leaves
// out untouched.
bool Address::GetGuid(std::string_view key, GUID* out) const {
  for (const auto& c : components_) {
    if (c.key != key) continue;
    if (c.type != DPNA_DATATYPE_GUID || c.data.size() != 16) return false;
    *out = GuidFromBytes(c.data.data());
    return true;
  }
  return false;
}

}  // namespace dp
