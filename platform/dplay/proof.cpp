/*
 * Derives password proofs with nettle, keeping no state between calls: PasswordProof keys
 * HmacSha256 with the converted password, and ProofEqual compares two results.
 */
#include "platform/dplay/proof.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>

#include "platform/dplay/dplay.h"

namespace dp::wire {

// HmacSha256 writes a whole digest to out, so buffers of a smaller kProofSize would be overrun.
static_assert(kProofSize == SHA256_DIGEST_SIZE);

void HmacSha256(const std::uint8_t* key, std::size_t keyLen, const std::uint8_t* msg, std::size_t msgLen,
                std::uint8_t out[kProofSize]) {
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, keyLen, key);
  hmac_sha256_update(&ctx, msgLen, msg);
  hmac_sha256_digest(&ctx, SHA256_DIGEST_SIZE, out);
}

void PasswordProof(const std::u16string& password, const std::uint8_t challenge[kChallengeSize],
                   std::uint8_t out[kProofSize]) {
  const std::string key = Utf16ToUtf8(password);
  HmacSha256(reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), challenge, kChallengeSize, out);
}

bool ProofEqual(const std::uint8_t a[kProofSize], const std::uint8_t b[kProofSize]) {
  // memeql_sec gives nonzero for equal bytes, the reverse of memcmp.
  return memeql_sec(a, b, kProofSize) != 0;
}

}  // namespace dp::wire
