// The joiner's proof that it knows the session password. The host sends a fresh random challenge; the
// joiner answers HMAC-SHA-256 keyed with the password over that challenge, and the host computes the same
// and compares. The password itself never travels, and an answer seen once is worth nothing for the next
// challenge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dp::wire {

constexpr std::size_t kChallengeSize = 16;
constexpr std::size_t kProofSize = 32;  // a SHA-256 digest

// HMAC-SHA-256 (RFC 2104 over SHA-256) of msg under key.
void HmacSha256(const std::uint8_t* key, std::size_t keyLen, const std::uint8_t* msg, std::size_t msgLen,
                std::uint8_t out[kProofSize]);

// The proof for a challenge: HMAC-SHA-256 keyed with the password (UTF-8) over the challenge.
void PasswordProof(const std::u16string& password, const std::uint8_t challenge[kChallengeSize],
                   std::uint8_t out[kProofSize]);

// Compares two proofs in time that does not depend on where they differ.
bool ProofEqual(const std::uint8_t a[kProofSize], const std::uint8_t b[kProofSize]);

}  // namespace dp::wire
