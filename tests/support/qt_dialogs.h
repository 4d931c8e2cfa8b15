#pragma once
// Modal dialogs in window tests: an action run on the next modal widget that
// opens (from inside its own event loop), and screenshots.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

namespace support_test {

// Watches for the modal widget; owned by the application, gone after its action.
class CModalWatcher : public QObject {
public:
    CModalWatcher(std::function<void(QWidget&)> action, int timeoutMs)
        : QObject(QCoreApplication::instance()), action_(std::move(action)), timeoutMs_(timeoutMs) {
        started_.start();
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start(5);
    }

private:
    void Tick() {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer_.stop();
            action_(*modal);
            deleteLater();
        } else if (started_.elapsed() > timeoutMs_) {
            timer_.stop();
            ADD_FAILURE() << "no modal dialog opened";
            deleteLater();
        }
    }
    std::function<void(QWidget&)> action_;
    int timeoutMs_;
    QElapsedTimer started_;
    QTimer timer_;
};

// Runs `action` on the next modal widget that opens within the time. Chain
// them for a dialog that opens another.
inline void WhenModal(std::function<void(QWidget&)> action, int timeoutMs = 5000) {
    new CModalWatcher(std::move(action), timeoutMs);
}

// Grabs the widget to "<folder>/<name>.png"; false when it could not be written.
inline bool SaveScreenshot(QWidget& widget, const std::string& folder, const std::string& name) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return widget.grab().save(QString::fromStdString(folder + "/" + name + ".png"));
}

}  // namespace support_test
