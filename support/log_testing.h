#pragma once

// For tests only: the log writer's state normally lives as long as the module.

#include <cstddef>
#include <mutex>

namespace support::testing {

// Writes the queued asynchronous lines, then forgets every setting and
// counter, as if the module had just been loaded.
void ResetLogState();

// Stops the asynchronous writer before its next line (with that line taken
// from the queue but not yet written), as a writer kept off the processor;
// false lets it go on. ResetLogState lets it go too.
void HoldLogWriter(bool hold);

// Takes the log lock (the one a line written at once waits for while the
// writer appends a record or cuts the file) until the returned lock is given
// back, as a writer busy beside a flood of lines keeps it.
std::unique_lock<std::mutex> HoldLogLock();

// The asynchronous queue's room from the next line on (rounded up to a power
// of two); the queued lines are written first. ResetLogState restores the default.
void SetLogQueueCapacity(size_t lines);

}  // namespace support::testing
