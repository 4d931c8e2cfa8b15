#pragma once

// For tests only: the log writer's state normally lives as long as the module.

namespace support::testing {

// Writes the queued asynchronous lines, then forgets every setting and
// counter, as if the module had just been loaded.
void ResetLogState();

}  // namespace support::testing
