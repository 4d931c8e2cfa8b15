/*
 * Stores passwords as a salted PBKDF2 digest and checks entered passwords against either that form
 * or an older clear value. HashPassword draws a random salt, derives the digest through Derive,
 * and writes the iteration count, the salt and the digest in hex. CheckPassword splits the stored
 * text at its two '$' signs, reads back the iteration count, unhexes the salt and the digest, then
 * derives again from the entered text and compares. Stored text without the prefix is compared as
 * clear text.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ini/ini.h"
#include "platform/text/ascii.h"

namespace platform {
namespace {

// "{SSHA256}<iterations>$<salt hex>$<digest hex>": PBKDF2 with HMAC-SHA-256.
constexpr int kIterations = 50000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kDigestBytes = 32;

// Each byte becomes two lowercase digits, high nibble first: 0xA7 gives "a7", so the result is 2n
// characters long.
std::string Hex(const unsigned char* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Odd length fails at once. out may hold some bytes when a later pair is bad, so callers use it
// only on true.
bool Unhex(std::string_view hex, std::vector<unsigned char>& out) {
    if (hex.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigitValue(hex[i]);
        int lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

// digest must have room for kDigestBytes. Returns false when OpenSSL reports a failure.
bool Derive(std::string_view clear, const unsigned char* salt, size_t saltLen, int iterations,
            unsigned char* digest) {
    return PKCS5_PBKDF2_HMAC(clear.data(), static_cast<int>(clear.size()), salt,
                             static_cast<int>(saltLen), iterations, EVP_sha256(),
                             static_cast<int>(kDigestBytes), digest) == 1;
}

}  // namespace

bool IsPasswordHash(std::string_view stored) {
    return stored.starts_with(kPasswordHashPrefix);
}

std::string HashPassword(std::string_view clear) {
    unsigned char salt[kSaltBytes];
    unsigned char digest[kDigestBytes];
    // Returns an empty string when the random bytes or the derivation fail, so callers must check
    // before storing it.
    if (RAND_bytes(salt, sizeof salt) != 1 ||
        !Derive(clear, salt, sizeof salt, kIterations, digest))
        return {};
    return std::string(kPasswordHashPrefix) + std::to_string(kIterations) + "$" +
           Hex(salt, sizeof salt) + "$" + Hex(digest, sizeof digest);
}

// Different lengths return false at once. Only contents of equal length are compared in constant
// time.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool CheckPassword(std::string_view stored, std::string_view entered) {
    // A clear value from before hashing: compare without leaking where it differs.
    if (!IsPasswordHash(stored)) return ConstantTimeEquals(stored, entered);
    std::string_view rest = stored.substr(kPasswordHashPrefix.size());
    size_t d1 = rest.find('$');
    // d2 stays npos when the first '$' is missing, so one check covers both separators.
    size_t d2 = d1 == std::string_view::npos ? d1 : rest.find('$', d1 + 1);
    if (d2 == std::string_view::npos) return false;
    int iterations = 0;
    auto r = std::from_chars(rest.data(), rest.data() + d1, iterations);
    // The count must be the whole text before the first '$': "50000" passes, while "50000x" and
    // "0" fail. The upper limit bounds the work one check can cost.
    if (r.ec != std::errc() || r.ptr != rest.data() + d1 || iterations < 1 || iterations > 10000000)
        return false;
    std::vector<unsigned char> salt, expected;
    // The salt may have any even length, even zero. The digest must be exactly 32 bytes, so the
    // compare below reads no further than expected holds.
    if (!Unhex(rest.substr(d1 + 1, d2 - d1 - 1), salt) || !Unhex(rest.substr(d2 + 1), expected) ||
        expected.size() != kDigestBytes)
        return false;
    unsigned char digest[kDigestBytes];
    if (!Derive(entered, salt.data(), salt.size(), iterations, digest)) return false;
    return CRYPTO_memcmp(digest, expected.data(), kDigestBytes) == 0;
}

}  // namespace platform
