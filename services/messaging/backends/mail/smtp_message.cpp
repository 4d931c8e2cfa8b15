/*
 * Checks what goes into the SMTP envelope and headers, and assembles the RFC 5322 text for the
 * server. IsAddrSpec splits the address at the last '@'. It tests both parts with IsDotAtom, or
 * tests the domain with IsDomainLiteral. EncodeHeaderText passes printable ASCII through and
 * otherwise cuts the UTF-8 text at sequence borders (SequenceLength) into base64 encoded words.
 * BuildMessage joins the headers, that subject and the body converted to CR LF.
 */
#include "services/messaging/backends/mail/smtp_message.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>

namespace notifex::smtp {

namespace {

// The atext set is letters, digits and the listed symbols. '.', '@', blanks and every byte above
// 127 fall outside it, so a non-ASCII address never passes.
bool IsAtext(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Rejects an empty part, a leading or trailing dot, and two dots in a row: "a.b" passes, while
// ".a", "a." and "a..b" fail.
bool IsDotAtom(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    char previous = 0;
    for (char c : text) {
        if (c == '.') {
            if (previous == '.') return false;
        } else if (!IsAtext(c)) {
            return false;
        }
        previous = c;
    }
    return true;
}

bool IsDomainLiteral(std::string_view text) {
    if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
    for (char c : text.substr(1, text.size() - 2)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 33 || u > 126 || c == '[' || c == ']' || c == '\\') return false;
    }
    return true;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four digits for each started group of three bytes. Four bytes reserve (4+2)/3*4 = 8
    // characters, and the last group, holding one byte, ends in two '=' signs.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t block = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) block |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) block |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(block >> 18) & 63];
        out += kDigits[(block >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(block >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[block & 63] : '=';
    }
    return out;
}

bool IsPrintableAscii(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) return false;
    }
    return true;
}

// Length of the UTF-8 sequence that starts with the byte (1 for a stray byte).
size_t SequenceLength(unsigned char lead) {
    // Lead bytes 0xF0-0xF7 start four bytes, 0xE0-0xEF three and 0xC0-0xDF two. Continuation
    // bytes, ASCII and 0xF8-0xFF count as one byte, so a cut never lands inside a well-formed
    // sequence.
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

bool HasLineBreak(std::string_view text) {
    // The explicit length 3 puts the NUL in the set; built from the bare literal, the view would
    // stop before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsAddrSpec(std::string_view address) {
    // The last '@' splits the address, so in "a@b@c" the local part "a@b" fails the dot-atom test.
    // 254 and 64 bound the whole address and its local part.
    const size_t at = address.rfind('@');
    if (at == std::string_view::npos || address.size() > 254) return false;
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    if (local.size() > 64) return false;
    return IsDotAtom(local) && (IsDotAtom(domain) || IsDomainLiteral(domain));
}

std::string EncodeHeaderText(std::string_view text) {
    if (IsPrintableAscii(text)) return std::string(text);
    // "=?UTF-8?B?" + 40 base64 characters (30 bytes) + "?=" stays within 76
    // characters with the header name or the folding blank in front.
    constexpr size_t kBytesPerWord = 30;
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size()) {
            const size_t length = SequenceLength(static_cast<unsigned char>(text[end]));
            // A sequence that would take the word past 30 bytes starts the next word, but a word
            // always takes its first sequence. 36 bytes of three-byte characters give words of 30
            // and 6 bytes. min clamps a sequence that is cut short by the end of the text.
            if (end + length - pos > kBytesPerWord && end > pos) break;
            end = std::min(text.size(), end + length);
        }
        // Each word after the first goes on a continuation line (CR LF and a blank), which header
        // unfolding joins back.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + Base64(text.substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return out;
}

std::string ToCrlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // A CR followed by LF is one line end, so "a\r\nb" and "a\rb" both give "a\r\nb",
            // never "a\r\n\r\nb".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string DateHeader(std::time_t when) {
    static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    ::localtime_r(&when, &local);
    // tm_gmtoff is in seconds east of UTC: -5400 gives -90 minutes, printed as "-0130". The % 7
    // and % 12 keep the table indexes in range.
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[local.tm_wday % 7], local.tm_mday, kMonths[local.tm_mon % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  offsetMinutes < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return text;
}

std::string BuildMessage(const CMessage& message) {
    std::string out;
    out += "Date: " + DateHeader(message.date) + "\r\n";
    out += "From: " + message.sender + "\r\n";
    out += "To: " + message.recipient + "\r\n";
    out += "Subject: " + EncodeHeaderText(message.subject) + "\r\n";
    out += "Message-ID: " + message.messageId + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: 8bit\r\n";
    out += "\r\n";
    out += ToCrlf(message.body);
    // The message always ends with CR LF. With an empty body, the blank line after the headers is
    // that end.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out;
}

std::string NewMessageId(std::string_view sender) {
    const size_t at = sender.rfind('@');
    const std::string_view domain =
        at == std::string_view::npos ? std::string_view("localhost") : sender.substr(at + 1);
    std::random_device random;
    char text[64];
    // The left part is the seconds since the epoch in hex, then two random 32-bit values as eight
    // hex digits each, so ids made in the same second still differ.
    std::snprintf(text, sizeof text, "<%lx.%08x%08x.notifex@", static_cast<long>(std::time(nullptr)),
                  random(), random());
    return std::string(text) + std::string(domain) + ">";
}

}  // namespace notifex::smtp
