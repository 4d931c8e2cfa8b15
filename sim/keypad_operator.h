// The person at a keypad that runs its test start-up: what the keypad's next
// request to 0x9999 carries, from the inputs queued by a script or, for the
// operator who follows the screens, from what the keypad shows.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "sim/sim_types.h"

namespace sim {

// The command byte of a keypad's test request.
constexpr uint8_t kKeypadPoll = 0;
constexpr uint8_t kKeypadEnter = 3;
constexpr uint8_t kKeypadOtherKey = 4;

struct KeypadRequest {
    uint8_t command = kKeypadPoll;
    std::array<uint8_t, 16> data{};  // the typed text, zero-padded
};

class CKeypadOperator {
public:
    explicit CKeypadOperator(KeypadOperatorMode mode = KeypadOperatorMode::None) : mode_(mode) {}
    // Throws std::invalid_argument for a text longer than 16 characters.
    void Queue(const KeypadInput& input);
    // The next request: a queued input first, else what the operator makes of
    // the screen, else a plain poll.
    KeypadRequest Next(const KeypadScreen& screen);

private:
    KeypadOperatorMode mode_;
    std::deque<KeypadInput> queued_;
};

}  // namespace sim
