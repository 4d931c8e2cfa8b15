// The serial port's waits for tests that are not about them.
#pragma once

#include "engine/link/com_bus_port.h"

namespace linktest {

// Tests of what a module receives, where a request given up and sent again
// would change it: the port waits for a reply, and between a frame's bytes, as
// long as a simulated module can take on a machine however loaded (a minute),
// so no request ends before the module has answered it.
inline engine::ComBusPortLimits PatientLimits() {
    engine::ComBusPortLimits limits;
    limits.replyMs = 60000;
    limits.frameByteMs = 60000;
    limits.transactIdleMs = 60000;
    limits.transactMaxMs = 60000;
    return limits;
}

}  // namespace linktest
