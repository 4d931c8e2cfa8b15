// The mail the back-end hands to the server: the checks on what goes into
// the envelope and the headers, and the RFC 5322 message itself.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace notifex::smtp {

// True when the text holds a carriage return, a line feed or a NUL: such a
// value would end a command or a header line early.
bool HasLineBreak(std::string_view text);

// An RFC 5322 addr-spec without comments or quoted local parts:
// dot-atom "@" (dot-atom or a bracketed literal), all ASCII.
bool IsAddrSpec(std::string_view address);

// A header value: as it is when it is printable ASCII, otherwise RFC 2047
// encoded words (UTF-8, base64), folded so that no line passes 76 characters.
std::string EncodeHeaderText(std::string_view text);

// Every line end (CR LF, a lone CR or a lone LF) as CR LF.
std::string ToCrlf(std::string_view text);

// "Thu, 05 Mar 2024 08:04:09 +0100" for the local time of `when`.
std::string DateHeader(std::time_t when);

struct CMessage {
    std::string sender;
    std::string recipient;
    std::string subject;
    std::string body;
    std::string messageId;  // "<...@...>"
    std::time_t date = 0;
};

// Date, From, To, Subject, Message-ID, MIME-Version and the text type
// (UTF-8, 8bit), a blank line and the body, every line ended with CR LF.
// Dot-stuffing is the transfer's job.
std::string BuildMessage(const CMessage& message);

// A new message id at the sender's domain.
std::string NewMessageId(std::string_view sender);

}  // namespace notifex::smtp
