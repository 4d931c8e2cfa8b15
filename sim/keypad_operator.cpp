/*
 * Works out each keypad test request. Queued script inputs are taken first, one per call, in the
 * order they were queued. Only when none is queued does Auto mode answer the two known start-up
 * screens. Otherwise a poll with all-zero data goes out.
 */
#include "sim/keypad_operator.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace sim {
namespace {

// A screen line as the keypad shows it: blanks and zero bytes at the end unseen.
std::string_view Shown(const std::string& line) {
    std::string_view v(line);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
    return v;
}

KeypadRequest Typed(std::string_view text) {
    KeypadRequest r;
    r.command = kKeypadEnter;
    // Queue limits typed text to 16 characters, the size of data, so the copy fits; the bytes
    // after the text stay zero.
    std::copy(text.begin(), text.end(), r.data.begin());
    return r;
}

}  // namespace

void CKeypadOperator::Queue(const KeypadInput& input) {
    if (input.kind == KeypadInput::Type && input.text.size() > 16)
        throw std::invalid_argument("a keypad takes at most 16 characters");
    queued_.push_back(input);
}

KeypadRequest CKeypadOperator::Next(const KeypadScreen& screen) {
    if (!queued_.empty()) {
        const KeypadInput in = queued_.front();
        queued_.pop_front();
        switch (in.kind) {
            case KeypadInput::Enter:
                return Typed("");
            case KeypadInput::Key: {
                KeypadRequest r;
                r.command = kKeypadOtherKey;
                return r;
            }
            case KeypadInput::Type:
                return Typed(in.text);
        }
    }
    if (mode_ == KeypadOperatorMode::Auto) {
        // The match ignores trailing blanks and zero bytes, which pad the 16-byte screen lines.
        if (Shown(screen.line1) == "PAD Test Program") return Typed("");
        if (Shown(screen.line2) == "Type 159.<ENTER>") return Typed("159.");
    }
    // A default request is a poll: command kKeypadPoll with zero data.
    return {};
}

}  // namespace sim
