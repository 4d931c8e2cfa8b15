// Every pause of the tool and the keypad test's waits, in one place, so that
// tests can run a procedure in a fraction of the operator's time.
#pragma once

#include <cstdint>

namespace faktoro {

class CToolTiming {
public:
    static constexpr int64_t kKeypadWaitMs = 30000;

    // The operator's timing.
    CToolTiming() = default;
    // Pauses divided by `pauseDivisor` (at least 1), the keypad test's waits
    // `keypadWaitMs` long.
    CToolTiming(int64_t pauseDivisor, int64_t keypadWaitMs);

    // Sleeps for a pause the procedures name in milliseconds.
    void Pause(int64_t ms) const;
    int64_t KeypadWaitMs() const { return keypadWaitMs_; }

private:
    int64_t pauseDivisor_ = 1;
    int64_t keypadWaitMs_ = kKeypadWaitMs;
};

}  // namespace faktoro
