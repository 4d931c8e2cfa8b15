/*
 * Stores a password as text and back. Each byte becomes '%' followed by its signed decimal value,
 * and "%0" closes the string; DecodePassword reverses this piece by piece. WipeSecret zeroes a
 * string's bytes in place before emptying it.
 */
#include "services/messaging/password_codec.h"

#include <string.h>

#include <cstdint>

namespace notifex {

std::string EncodePassword(std::string_view clear) {
    std::string stored;
    stored.reserve(clear.size() * 4 + 2);
    for (char c : clear) {
        stored += '%';
        // "A" gives "%65". A byte above 127 is written negative, so 0xE9 becomes "%-23", and
        // decoding masks -23 back to 0xE9.
        stored += std::to_string(static_cast<int>(static_cast<int8_t>(c)));
    }
    stored += "%0";
    return stored;
}

namespace {

// The piece's value as atoi reads it: an optional sign, then the leading
// digits; digits beyond what a 64-bit value holds no longer change it.
int64_t PieceValue(std::string_view piece) {
    size_t i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '-' || piece[i] == '+')) negative = piece[i++] == '-';
    int64_t value = 0;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
        if (value < (INT64_MAX - 9) / 10) value = value * 10 + (piece[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace

std::string DecodePassword(std::string_view stored) {
    std::string clear;
    size_t pos = 0;
    while (pos < stored.size()) {
        // Both '%' and a space end a piece, and empty pieces are skipped. "%65%0" yields the
        // pieces "65" and then "0", giving "A".
        const size_t end = stored.find_first_of("% ", pos);
        const std::string_view piece =
            stored.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? stored.size() : end + 1;
        if (piece.empty()) continue;
        const auto code = static_cast<unsigned char>(static_cast<uint64_t>(PieceValue(piece)) & 0xFF);
        // A piece whose low byte is zero ends the password; later pieces are ignored.
        if (code == 0) break;
        clear += static_cast<char>(code);
    }
    return clear;
}

void WipeSecret(std::string& secret) noexcept {
    // clear alone would leave the bytes in the buffer, so they are zeroed first.
    if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace notifex
