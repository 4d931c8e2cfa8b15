#pragma once
// SIGTERM and SIGINT stop the engine as the tray menu's "StopEngine" does,
// without the question. The handler only writes to a pipe that the run's
// event loop watches.

namespace engine {

// Installs the handlers (once per process); true when the pipe is ready.
bool InstallStopSignalHandlers();
// The descriptor that turns readable when a stop was requested.
int StopSignalFd();
// True once SIGTERM or SIGINT arrived (it stays true).
bool StopRequested();
// Requests a stop from inside the process, as the signals do.
void RequestStop();

}  // namespace engine
