#pragma once
// Runs the Qt event loop of a window test for a while (queued calls, timers
// due), or until a condition holds.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace support_test {

inline void ProcessQtEvents(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < ms);
}

// False when the time ran out first.
inline bool ProcessQtEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace support_test
