// What a module model may ask of the line it sits on. Every call is made on the
// bus thread or by a dispense worker, always with the simulator's lock held.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engineclient/bus_frame.h"
#include "sim/sim_types.h"

namespace sim {

class CSimModule;

// A module frame that waits for the PC's reply (a validation, a transaction
// record, a reset announcement). The wait starts when the frame's last byte is
// on the line, so a PC that fills the line with 0xFF while it works is waited for.
struct PcExchange {
    Nanos timeout{0};
    bool sent = false;
    bool done = false;
    bool timedOut = false;
    bool cancelled = false;
    std::vector<uint8_t> reply;               // the first good frame to 0x0000 after the request
    std::function<void(PcExchange&)> onDone;  // runs on the bus thread, lock held
};

// How the PC acknowledges a transaction record or a reset announcement.
inline const std::vector<uint8_t> kPcAck(kRecordAck.begin(), kRecordAck.end());

// One transmission by a module.
struct ModuleTx {
    CSimModule* owner = nullptr;
    int source = 0;              // the module's address at queue time, for the recording
    std::vector<uint8_t> bytes;  // frame or burst bytes
    bool claim = false;          // waits for a quiet line, then 0xFF before the frame
    // A claim that answers the PC's status request in the slot of its rank:
    // it waits only for the claim gap, not for the line's state to end.
    bool inSlot = false;
    TimePoint notBefore{};
    size_t stallAfter = static_cast<size_t>(-1);  // stops after this many bytes (fault)
    std::shared_ptr<PcExchange> exchange;         // set when the PC must answer
    // Claims the line as the PC's next 0xFF between frames arrives: its own
    // 0xFF goes first and the PC's lands on the frame's first byte (fault).
    bool onPcSync = false;
};

// The line's lock. The line thread runs real-time; a thread of normal priority
// holding this lock (a dispense, a control command, the record file) takes on
// the priority of the line thread waiting for it, so that a loaded machine does
// not stall the line behind it.
class CBusMutex {
public:
    CBusMutex() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&mutex_, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~CBusMutex() { pthread_mutex_destroy(&mutex_); }
    CBusMutex(const CBusMutex&) = delete;
    CBusMutex& operator=(const CBusMutex&) = delete;
    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};
using BusLock = std::unique_lock<CBusMutex>;

class CSimBus {
public:
    virtual ~CSimBus() = default;
    virtual TimePoint Now() const = 0;
    virtual const SimTiming& Timing() const = 0;
    virtual CBusMutex& Mutex() = 0;
    virtual std::condition_variable_any& Changed() = 0;
    virtual bool Stopping() const = 0;
    virtual void QueueTx(std::shared_ptr<ModuleTx> tx) = 0;
    // Drops a queued transmission that has not started; false when it has.
    virtual bool CancelTx(const std::shared_ptr<ModuleTx>& tx) = 0;
    virtual void ScheduleAt(TimePoint t, const void* owner, std::function<void()> fn) = 0;
    virtual void Wake() = 0;
};

}  // namespace sim
