// The mail back-end's checks on envelope and headers and the message it builds.

#include <gtest/gtest.h>

#include <string>

#include "services/messaging/backends/mail/smtp_client.h"
#include "services/messaging/backends/mail/smtp_message.h"

namespace {

using namespace notifex::smtp;

TEST(SmtpMessage, AcceptsOnlyPlainAddrSpecs) {
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        {"ops@example.com", true},
        {"first.last+tag@sub.example.co", true},
        {"o'brien@example.com", true},
        {"ops@[127.0.0.1]", true},
        {"", false},
        {"ops", false},
        {"@example.com", false},
        {"ops@", false},
        {"ops@example.com>", false},
        {"<ops@example.com>", false},
        {"ops@example.com\r\nRCPT TO:<x@y.z>", false},
        {"ops @example.com", false},
        {".ops@example.com", false},
        {"o..ps@example.com", false},
        {"ops@example..com", false},
        {"Ops Team <ops@example.com>", false},
        {"a,b@example.com", false},
        {"\xC3\xA9@example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsAddrSpec(c.address), c.valid) << c.address;
}

TEST(SmtpMessage, LineBreaksAndNulAreFound) {
    EXPECT_TRUE(HasLineBreak("a\rb"));
    EXPECT_TRUE(HasLineBreak("a\nb"));
    // The explicit length of 3 matters: built from the bare literal, the view would stop at the
    // NUL and hold only "a", so the NUL case would never be tested.
    EXPECT_TRUE(HasLineBreak(std::string_view("a\0b", 3)));
    EXPECT_FALSE(HasLineBreak("a b\t"));
}

TEST(SmtpMessage, NonAsciiSubjectsAreEncodedWordsOfWholeCharacters) {
    EXPECT_EQ(EncodeHeaderText("Tank 3 low"), "Tank 3 low");
    // Any text that is not plain ASCII becomes a UTF-8 B encoded word, while pure ASCII text comes
    // back unchanged.
    EXPECT_EQ(EncodeHeaderText("Öl"), "=?UTF-8?B?w5Zs?=");
    // 40 two-byte characters: more than one word, never a split character,
    // no line over 76 characters.
    std::string subject;
    // Each word is "=?UTF-8?B?" (10), the base64 text and "?=" (2). Fifteen characters are 30
    // bytes and encode to 40 base64 characters, so a word is 52 characters, or 61 with "Subject:
    // ". Forty characters make two full words and one of ten characters.
    for (int i = 0; i < 40; ++i) subject += "\xC3\xA9";
    const std::string encoded = EncodeHeaderText(subject);
    size_t start = 0;
    int words = 0;
    while (start < encoded.size()) {
        // Words are folded with CRLF and a space. The loop splits on that three-byte separator,
        // skips it with end + 3, and lets the last word run to the end.
        size_t end = encoded.find("\r\n ", start);
        const std::string word = encoded.substr(start, end == std::string::npos ? end : end - start);
        EXPECT_LE(word.size() + 9, 76u) << word;  // "Subject: " in front
        EXPECT_EQ(word.rfind("=?UTF-8?B?", 0), 0u);
        ++words;
        start = end == std::string::npos ? encoded.size() : end + 3;
    }
    EXPECT_EQ(words, 3);  // 15 characters (30 bytes) per word
}

TEST(SmtpMessage, EveryLineEndBecomesCrLf) {
    // A lone LF, a lone CR and an existing CRLF each become exactly one CRLF; the second case
    // shows that CRLF pairs are not doubled.
    EXPECT_EQ(ToCrlf("a\nb\r\nc\rd"), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(ToCrlf("\r\n\r\n"), "\r\n\r\n");
}

TEST(SmtpMessage, BuildsHeadersThenTheBody) {
    CMessage m;
    m.sender = "tanks@example.com";
    m.recipient = "ops@example.com";
    m.subject = "Tank alert";
    // The line that starts with a dot comes back unchanged in the expected text, so BuildMessage
    // doubles no dots.
    m.body = "Hello\n.hidden line\nBye";
    m.messageId = "<1.2.notifex@example.com>";
    // Only the "Date: " prefix is checked, so any date value will do.
    m.date = 0;
    const std::string text = BuildMessage(m);
    EXPECT_EQ(text.rfind("Date: ", 0), 0u);
    EXPECT_NE(text.find("\r\nFrom: tanks@example.com\r\nTo: ops@example.com\r\nSubject: Tank alert\r\n"
                        "Message-ID: <1.2.notifex@example.com>\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: text/plain; charset=UTF-8\r\n"
                        "Content-Transfer-Encoding: 8bit\r\n\r\nHello\r\n.hidden line\r\nBye\r\n"),
              std::string::npos)
        << text;
    // The position of "@example.com>" plus its 13 characters equals the size only if that text
    // ends the id. Because the id is generated twice, the check also assumes that both ids have
    // the same length.
    EXPECT_EQ(NewMessageId("tanks@example.com").find("@example.com>") + 13,
              NewMessageId("tanks@example.com").size());
}

TEST(SmtpMessage, OutcomesMapToTheBackEndCodes) {
    const struct {
        int curl;
        long reply;
        int code;
    } cases[] = {
        {0, 250, 0},  {55, 450, 1}, {55, 451, 1}, {55, 452, 1}, {55, 550, 2}, {55, 553, 2},
        {67, 535, 3}, {55, 530, 3}, {55, 554, 3}, {67, 0, 3},   {64, 0, 3},   {7, 0, 9},
        {28, 0, 9},   {60, 0, 9},   {42, 0, 9},   {55, 421, 9}, {6, 0, 9},
    };
    // The expected codes are: 0 with reply 250 gives 0; replies 450 to 452 give 1; 550 and 553
    // give 2; 530, 535 and 554 give 3, as do curl results 67 and 64 without a reply. Other curl
    // results without a reply, and a 421 reply, give 9.
    for (const auto& c : cases) EXPECT_EQ(MapSmtpOutcome(c.curl, c.reply), c.code) << c.curl << " " << c.reply;
}

}  // namespace
