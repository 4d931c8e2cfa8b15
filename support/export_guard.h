// The catch block every service plug-in's C entry points share. The engine
// calls them from C and cannot unwind a C++ exception, so whatever an entry
// point throws has to end inside the plug-in as a log line and an answer the
// engine understands. One guard keeps the three kinds of failure caught alike
// in every export, the system's own MsgError included.
#pragma once

#include <exception>
#include <type_traits>

#include "support/msg_error.h"

namespace support {

// The text handed on for a throw that is neither a MsgError nor a std::exception.
inline constexpr const char* kUnexpectedFailureText = "unexpected failure";

// Answers what `work()` answers; when it throws, calls `failed(text)` inside
// the handler with the failure's text and answers what that returns (the
// export's log line, clean-up and fallback belong there). A void `work` takes
// a void `failed`.
template <class Work, class Failed>
std::invoke_result_t<Work&> GuardExport(Work&& work, Failed&& failed) {
    try {
        return work();
    } catch (const MsgError& e) {
        return failed(e.c_str());
    } catch (const std::exception& e) {
        return failed(e.what());
    } catch (...) {
        return failed(kUnexpectedFailureText);
    }
}

}  // namespace support
