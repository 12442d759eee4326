/*
 * Hashes the bytes in one OpenSSL call and writes the digest as hexadecimal text.
 */
#include "support/digest.h"

#include <openssl/sha.h>

#include <fmt/format.h>

namespace quorvel::test {

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string out;
    // Two digits per byte keep leading zeros: 10 gives "0a".
    for (unsigned char b : digest) out += fmt::format("{:02x}", b);
    return out;
}

}  // namespace quorvel::test
