// The worker's view of the main window: each change is posted to the window
// on the GUI thread. Detach() cuts the link before the window is deleted;
// deleting it drops whatever was still pending.
#pragma once

#include <mutex>

#include "services/messaging/main_view.h"

namespace notifex {

class CmainDlg;

class CQtMainView final : public IMainView {
public:
    explicit CQtMainView(CmainDlg* window) : window_(window) {}
    void SetControlText(int controlId, const std::string& text) override;
    void PostToGui(std::function<void()> function) override;
    void Detach();

private:
    std::mutex mutex_;
    CmainDlg* window_;
};

}  // namespace notifex
