// The messaging service's texts from its INI file and the database on their
// way into a mail: the coded password, the envelope checks and the message.
// Decoding never fails and a coded text decodes to itself up to its first
// NUL; a built message has CR LF line ends only, a header block that stays
// one header per line, and a subject in ASCII whatever the text.
//
// Input: subject, recipient and coded password (length-prefixed), then the body.

#include <string>

#include "fuzz/fuzz_support.h"
#include "services/messaging/backends/mail/smtp_message.h"
#include "services/messaging/password_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const std::string subject = in.Text(200);
    const std::string recipient = in.Text(100);
    const std::string stored = in.Text(255);
    const std::vector<uint8_t> rest = in.Rest();
    const std::string body(rest.begin(), rest.end());

    const std::string clear = notifex::DecodePassword(stored);
    FUZZ_CHECK(clear.find('\0') == std::string::npos, "a decoded password holds a NUL");
    const std::string upToNul = body.substr(0, body.find('\0'));
    FUZZ_CHECK(notifex::DecodePassword(notifex::EncodePassword(upToNul)) == upToNul,
               "a coded text did not decode to itself");

    using namespace notifex::smtp;
    if (IsAddrSpec(recipient)) FUZZ_CHECK(!HasLineBreak(recipient), "an address with a line break");
    if (HasLineBreak(subject)) return 0;  // refused before any message is built
    const std::string encoded = EncodeHeaderText(subject);
    for (char c : encoded) {
        const auto u = static_cast<unsigned char>(c);
        FUZZ_CHECK(u < 128, "a subject byte beyond ASCII");
    }
    CMessage message;
    message.sender = "tanks@example.com";
    message.recipient = "ops@example.com";
    message.subject = subject;
    message.body = body;
    message.messageId = "<1@example.com>";
    const std::string text = BuildMessage(message);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') FUZZ_CHECK(i + 1 < text.size() && text[i + 1] == '\n', "a bare CR");
        if (text[i] == '\n') FUZZ_CHECK(i > 0 && text[i - 1] == '\r', "a bare LF");
    }
    const size_t headerEnd = text.find("\r\n\r\n");
    FUZZ_CHECK(headerEnd != std::string::npos, "no end of the headers");
    const std::string headers = text.substr(0, headerEnd + 2);
    size_t lines = 0;
    for (size_t at = 0; (at = headers.find("\r\n", at)) != std::string::npos; at += 2) {
        if (at + 2 < headers.size() && headers[at + 2] != ' ') ++lines;
    }
    FUZZ_CHECK(lines == 7, "the headers are not the eight written");  // seven breaks between eight
    return 0;
}
