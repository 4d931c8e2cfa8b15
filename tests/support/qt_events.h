#pragma once
// Runs the Qt event loop of a window test for a while (queued calls, timers due).

#include <QCoreApplication>
#include <QElapsedTimer>

namespace support_test {

inline void ProcessQtEvents(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < ms);
}

}  // namespace support_test
