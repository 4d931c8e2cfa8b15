/*
 * Subscribes to logind's PrepareForSleep signal on the system bus and runs the given callback when
 * sleep begins.
 */
#include "engine/ui/suspend_watcher.h"

#include <QDBusConnection>

namespace engine {

CSuspendWatcher::CSuspendWatcher(std::function<void()> onSuspend, QObject* parent)
    : QObject(parent), onSuspend_(std::move(onSuspend)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    // connect is tried only on a connected bus; watching_ is false when either step fails.
    watching_ = bus.isConnected() &&
                bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                            SLOT(PrepareForSleep(bool)));
}

void CSuspendWatcher::PrepareForSleep(bool start) {
    // The signal also arrives with false on resume; only true runs the callback.
    if (start && onSuspend_) onSuspend_();
}

}  // namespace engine
