// The coded form in which the messaging INI file keeps the mail, probe and
// web-service passwords: "%" and the signed decimal code of each byte, then
// "%0" as the end mark (abc is stored as %97%98%99%0). It is an encoding, not
// a protection: the file's mode keeps it private.
#pragma once

#include <string>
#include <string_view>

namespace notifex {

std::string EncodePassword(std::string_view clear);

// Splits at every '%' and blank (empty pieces skipped), reads each piece as a
// signed decimal number and takes its low eight bits as one byte, up to the
// first 0 or the last piece. A piece that is no number reads 0 and ends it.
std::string DecodePassword(std::string_view stored);

// Overwrites a secret before its storage is given back.
void WipeSecret(std::string& secret) noexcept;

// A decoded secret that is wiped when it goes out of scope.
class CSecret {
public:
    explicit CSecret(std::string text) : text_(std::move(text)) {}
    ~CSecret() { WipeSecret(text_); }
    CSecret(const CSecret&) = delete;
    CSecret& operator=(const CSecret&) = delete;
    const std::string& Text() const { return text_; }
    const char* c_str() const { return text_.c_str(); }

private:
    std::string text_;
};

}  // namespace notifex
