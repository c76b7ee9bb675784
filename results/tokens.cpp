// Submitter tokens through libcrypto's random generator and digest.
#include "tokens.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace results {
namespace {

// Writes two lowercase digits for each byte, high half first, so 0x3f becomes "3f".
std::string hex(const unsigned char *bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

}  // namespace

std::string new_token() {
    unsigned char bytes[32];
    // RAND_bytes returns 1 only on success; any other result throws, so an unfilled buffer never
    // becomes a token.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a token");
    return hex(bytes, sizeof bytes);
}

std::string token_hash(const std::string &token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    // EVP_Digest sets this to the 32 bytes of a SHA-256 digest, which hex turns into 64 digits.
    unsigned int size = 0;
    if (EVP_Digest(token.data(), token.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return hex(digest, size);
}

}  // namespace results
