#pragma once
// A ".svr" service running as a child program, steered over its control
// channel (svr_protocol.h) and reaped by the engine.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/fs/unique_fd.h"

namespace engine {

class CServiceProcess {
public:
    // Starts the program at `path` (absolute) with no arguments, the current
    // environment and folder, and the control channel on descriptor 3.
    // Nothing (and errno set) when it cannot be started.
    static std::unique_ptr<CServiceProcess> Start(const std::string& path);

    // Closes the channel; a child that has not ended yet is reaped later (see
    // ReapEndedServiceProcesses), never left a zombie while the engine runs.
    ~CServiceProcess();
    CServiceProcess(const CServiceProcess&) = delete;
    CServiceProcess& operator=(const CServiceProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // False once the child has ended (it is reaped on the way).
    bool IsRunning();
    // One message byte; false when the child no longer reads.
    bool Send(uint8_t message);
    // End of file on the channel: the child's "quit".
    void CloseChannel();
    // Waits up to timeoutMs for the child to end; true when it has.
    bool WaitForEnd(int64_t timeoutMs);

private:
    CServiceProcess(pid_t pid, platform::UniqueFd channel) : pid_(pid), channel_(std::move(channel)) {}

    pid_t pid_;
    bool ended_ = false;
    platform::UniqueFd channel_;
};

// Reaps service programs that outlived their record and have ended since.
void ReapEndedServiceProcesses();

}  // namespace engine
