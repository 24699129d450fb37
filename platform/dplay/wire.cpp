#include "platform/dplay/wire.h"

#include <md5.h>

#include <random>

namespace dp::wire {

void HmacMd5(const std::uint8_t* key, std::size_t keyLen, const std::uint8_t* msg, std::size_t msgLen,
             std::uint8_t out[16]) {
    std::uint8_t k[64] = {};
    if (keyLen > 64) {
        MD5_CTX c;
        MD5Init(&c);
        MD5Update(&c, key, keyLen);
        MD5Final(k, &c);
    } else if (keyLen > 0) {
        std::memcpy(k, key, keyLen);
    }
    std::uint8_t ipad[64], opad[64];
    for (int i = 0; i < 64; ++i) {
        ipad[i] = static_cast<std::uint8_t>(k[i] ^ 0x36);
        opad[i] = static_cast<std::uint8_t>(k[i] ^ 0x5c);
    }
    std::uint8_t inner[16];
    MD5_CTX c;
    MD5Init(&c);
    MD5Update(&c, ipad, 64);
    MD5Update(&c, msg, msgLen);
    MD5Final(inner, &c);
    MD5Init(&c);
    MD5Update(&c, opad, 64);
    MD5Update(&c, inner, 16);
    MD5Final(out, &c);
}

void PasswordProof(const std::u16string& password, const std::uint8_t challenge[16], std::uint8_t out[16]) {
    const std::string key = Utf16ToUtf8(password);
    HmacMd5(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), challenge, 16, out);
}

bool DigestEqual(const std::uint8_t a[16], const std::uint8_t b[16]) {
    std::uint8_t d = 0;
    for (int i = 0; i < 16; ++i) d = static_cast<std::uint8_t>(d | (a[i] ^ b[i]));
    return d == 0;
}

void RandomBytes(std::uint8_t* out, std::size_t n) {
    std::random_device rd;
    for (std::size_t i = 0; i < n; i += 4) {
        std::uint32_t v = rd();
        std::size_t m = n - i < 4 ? n - i : 4;
        std::memcpy(out + i, &v, m);
    }
}

}  // namespace dp::wire
