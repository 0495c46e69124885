/*
 * Hashes a span of bytes with nettle's SHA-256 and returns the digest as 64 lowercase hex digits.
 */
#include "record/sha256.h"

#include <nettle/sha2.h>

namespace record {

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : digest) {
    // High half first, so the byte 0x3A gives "3a".
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}

}  // namespace record
