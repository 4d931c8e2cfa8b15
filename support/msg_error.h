#pragma once

#include <string>
#include <utility>

namespace support {

// The system's error model: an operation that fails inside a computation
// throws the message text as a value; the operation's boundary catches it,
// logs or shows Text(), and carries on. It is deliberately not a
// std::exception, so a generic handler never swallows it by accident.
class MsgError {
public:
    explicit MsgError(std::string text) : text_(std::move(text)) {}

    const std::string& Text() const noexcept { return text_; }
    const char* c_str() const noexcept { return text_.c_str(); }

private:
    std::string text_;
};

}  // namespace support
