#pragma once
// The system's suspend: logind's PrepareForSleep(true) on the system bus.

#include <QObject>
#include <functional>

namespace engine {

class CSuspendWatcher : public QObject {
    Q_OBJECT
public:
    // onSuspend runs on the GUI thread when the system is about to sleep.
    explicit CSuspendWatcher(std::function<void()> onSuspend, QObject* parent = nullptr);
    // False when the system bus or logind is not reachable (nothing is watched).
    bool Watching() const { return watching_; }

public slots:
    void PrepareForSleep(bool start);

private:
    std::function<void()> onSuspend_;
    bool watching_ = false;
};

}  // namespace engine
