#include "platform/sync/event.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <system_error>

namespace platform {
namespace detail {

// One waiting thread, registered with every event it waits on. The first
// event that claims it (fired >= 0) releases it; a timed-out node is closed
// (fired = kClosed) so that no later Set consumes a signal for it.
struct WaitNode {
    static constexpr int kOpen = -1;
    static constexpr int kClosed = -2;
    std::mutex mutex;
    std::condition_variable cv;
    int fired = kOpen;

    bool Claim(int index) {
        std::lock_guard guard(mutex);
        if (fired != kOpen) return false;
        fired = index;
        cv.notify_one();
        return true;
    }
};

}  // namespace detail

using detail::WaitNode;

Event::Event(bool manualReset, bool initiallySet)
    : manual_(manualReset), signalled_(initiallySet) {}

Event::~Event() = default;

// Releases waiters under mutex_: all for manual reset, the first still open
// one for auto reset. Returns whether anybody was released.
bool Event::Release(bool keepSignalled) {
    bool released = false;
    while (!waiters_.empty()) {
        Entry e = waiters_.front();
        waiters_.erase(waiters_.begin());
        if (e.node->Claim(e.index)) {
            released = true;
            if (!manual_) break;
        }
    }
    if (manual_) {
        signalled_ = keepSignalled;
    } else {
        signalled_ = keepSignalled && !released;
    }
    return released;
}

void Event::Set() {
    std::lock_guard guard(mutex_);
    Release(true);
}

void Event::Reset() {
    std::lock_guard guard(mutex_);
    signalled_ = false;
}

void Event::Pulse() {
    std::lock_guard guard(mutex_);
    Release(false);
}

bool Event::IsSet() const {
    std::lock_guard guard(mutex_);
    return signalled_;
}

size_t Event::WaitingCount() const {
    std::lock_guard guard(mutex_);
    return waiters_.size();
}

bool Event::Wait(int64_t timeoutMs) {
    Event* self = this;
    return WaitAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

int WaitAny(std::initializer_list<Event*> events, int64_t timeoutMs) {
    return WaitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

int WaitAny(std::span<Event* const> events, int64_t timeoutMs) {
    return WaitAnyUntil(events, DeadlineAfter(timeoutMs));
}

int WaitAnyUntil(std::initializer_list<Event*> events, int64_t deadlineMs) {
    return WaitAnyUntil(std::span<Event* const>(events.begin(), events.size()), deadlineMs);
}

int WaitAnyUntil(std::span<Event* const> events, int64_t deadline) {
    // A deadline already passed only looks, as a zero timeout does.
    const bool look = deadline >= 0 && deadline <= NowMs();
    // Fast path and registration in one pass, in index order, so that the
    // lowest already-set event wins.
    WaitNode node;
    size_t registered = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        Event* ev = events[i];
        std::lock_guard guard(ev->mutex_);
        if (ev->signalled_) {
            if (node.Claim(static_cast<int>(i)) && !ev->manual_) ev->signalled_ = false;
            break;
        }
        if (look) continue;
        ev->waiters_.push_back(Event::Entry{&node, static_cast<int>(i)});
        registered = i + 1;
    }
    {
        std::unique_lock lock(node.mutex);
        if (node.fired == WaitNode::kOpen && !look) {
            WaitUntil(lock, node.cv, deadline, [&] { return node.fired != WaitNode::kOpen; });
        }
        if (node.fired == WaitNode::kOpen) node.fired = WaitNode::kClosed;
    }
    for (size_t i = 0; i < registered; ++i) {
        Event* ev = events[i];
        std::lock_guard guard(ev->mutex_);
        std::erase_if(ev->waiters_, [&](const Event::Entry& e) { return e.node == &node; });
    }
    return node.fired >= 0 ? node.fired : kWaitTimeout;
}

FdEvent::FdEvent(bool initiallySet)
    : fd_(eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

FdEvent::~FdEvent() {
    close(fd_);
}

void FdEvent::Set() {
    uint64_t one = 1;
    // EAGAIN only when the counter is near overflow, which leaves it readable anyway.
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void FdEvent::Reset() {
    uint64_t value = 0;
    while (read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

bool FdEvent::IsSet() const {
    return Wait(0);
}

bool FdEvent::Wait(int64_t timeoutMs) const {
    pollfd p{fd_, POLLIN, 0};
    return PollUntil(&p, 1, DeadlineAfter(timeoutMs)) > 0;
}

}  // namespace platform
