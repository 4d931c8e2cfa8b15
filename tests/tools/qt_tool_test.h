#pragma once
// Shared by the suites of the window tools: the application object, a spy on
// the message boxes that also sees their owner window and thread, event
// processing and screenshots for review.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "platform/ui/qt/qt_message_box.h"

namespace tools_test {

// The application object, made on first use and destroyed when the tests are
// over, before the process's static objects (Qt's own among them) go.
inline QApplication& App() {
    class Application : public ::testing::Environment {
    public:
        void TearDown() override { app.reset(); }
        int argc = 1;
        char name[11] = "tools_test";
        char* argv[2] = {name, nullptr};
        std::unique_ptr<QApplication> app = std::make_unique<QApplication>(argc, argv);
    };
    static Application* environment = [] {
        auto* e = new Application;
        ::testing::AddGlobalTestEnvironment(e);
        return e;
    }();
    return *environment->app;
}

struct ShownBox {
    std::string text;
    std::string caption;
    unsigned flags = 0;
    QWidget* owner = nullptr;
    bool onGuiThread = false;
};

// Records every box while it lives and answers with the default button.
class BoxSpy {
public:
    BoxSpy() {
        previous_ = platform::SetMessageBoxHook(
            [this](std::string_view text, std::string_view caption, unsigned flags) {
                std::lock_guard lock(mutex_);
                boxes_.push_back(ShownBox{std::string(text), std::string(caption), flags,
                                          platform::CurrentMessageBoxOwner(),
                                          QThread::currentThread() == App().thread()});
                return platform::DefaultMessageBoxButton(flags);
            });
    }
    ~BoxSpy() { platform::SetMessageBoxHook(std::move(previous_)); }
    BoxSpy(const BoxSpy&) = delete;
    BoxSpy& operator=(const BoxSpy&) = delete;

    std::vector<ShownBox> Boxes() const {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const ShownBox& b : Boxes()) texts.push_back(b.text);
        return texts;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        boxes_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<ShownBox> boxes_;
    platform::MessageBoxHook previous_;
};

// Runs the event loop for about ms milliseconds, or until done() holds.
template <class F>
bool ProcessEventsUntil(F&& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A key pressed and released on the widget, as the keyboard would.
inline void PressKey(QWidget& widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

// Saves the widget as <build>/tests/screenshots/<name>.png for review.
inline bool SaveScreenshot(QWidget& widget, const std::string& name) {
    const std::string dir = std::string(VANTOR_TEST_BINARY_DIR) + "/screenshots";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return widget.grab().save(QString::fromStdString(dir + "/" + name + ".png"));
}

}  // namespace tools_test
