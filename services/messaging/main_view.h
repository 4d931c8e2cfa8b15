// What the worker shows in the main window. The worker never waits for the
// window: every call only hands the change over to the GUI thread, and a
// service without windows takes them and shows nothing.
#pragma once

#include <functional>
#include <string>

namespace notifex {

// Control ids of the main window.
enum MainControl : int {
    kGuardedTanks = 1000,
    kMessagesSent = 1001,
    kSuccessful = 1002,
    kFailed = 1003,
    kCheckInterval = 1004,
    kNextCheck = 1005,
    kRunState = 1006,
    kUploadInterval = 1008,
    kNextUpload = 1009,
};

class IMainView {
public:
    virtual ~IMainView() = default;
    virtual void SetControlText(int controlId, const std::string& text) = 0;
    // Runs the function on the GUI thread, unless the windows are gone.
    virtual void PostToGui(std::function<void()> function) = 0;
};

class CNoView final : public IMainView {
public:
    void SetControlText(int, const std::string&) override {}
    void PostToGui(std::function<void()>) override {}
};

}  // namespace notifex
