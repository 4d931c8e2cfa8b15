// One clock for a module's request: from the moment the service gets the
// frame to the moment its answer leaves, every database wait of the request
// comes out of one time limit, however many connections and statements the
// request needs. The module sends its request again when no answer came within
// its own wait, and each repeat would be handled again.
#pragma once

#include <cstdint>

#include "platform/odbc/connection.h"

namespace hubro {

class CRequestClock {
public:
    // Starts the calling thread's clock with `limitMs` (0 or less: no limit),
    // unless a clock runs already: a request handled inside another (the
    // work-order check of a transaction record) spends the outer request's time.
    explicit CRequestClock(int limitMs);
    ~CRequestClock();
    CRequestClock(const CRequestClock&) = delete;
    CRequestClock& operator=(const CRequestClock&) = delete;

    // The running clock's deadline on the platform clock; -1 when none runs.
    static int64_t Deadline();
    // Milliseconds left of the running clock (never below 0); -1 when none runs.
    static int64_t RemainingMs();

private:
    bool started_ = false;
};

// The options of a connection opened for the current request: bounded by the
// running clock, unbounded when none runs.
platform::odbc::ConnectOptions RequestConnectOptions();

}  // namespace hubro
