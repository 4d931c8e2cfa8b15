// Dialog 102 "DB" of the download tool: the last four lines written, Update,
// the module, the times of the last and next timed pass, the progress and the
// activity line. Timer 0 and Update run a pass on the dialog's thread.
// Widgets are named after their control ids ("id1004", ...).
#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <string>

#include "tools/download/fetch_pass.h"
#include "tools/download/fetch_view.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace download {

class CFetcherDialog final : public QDialog, public IFetchView {
public:
    // `title`: the window title; the pass's options name the INI file, the
    // engine and the database.
    CFetcherDialog(CFetchPassOptions options, const std::string& title, QWidget* parent = nullptr);
    ~CFetcherDialog() override;

    void OnUpdate();  // button 1004
    void OnTimer();   // timer 0
    QTimer& Timer() const { return *timer_; }

    // IFetchView
    void SetActivity(const std::string& text) override;
    void SetModule(const std::string& text) override;
    void SetLastLines(const std::array<std::string, 4>& lines) override;
    void SetProgressRange(int maximum) override;
    void SetProgress(int position) override;
    void SetCounter(const std::string& text) override;
    void SetTimes(const std::string& last, const std::string& next) override;
    void StartTimer(int64_t periodMs) override;
    void StopTimer() override;

private:
    QLabel* Label(int id) const;

    QTimer* timer_;
    QProgressBar* progress_;
    std::unique_ptr<CFetchPass> pass_;
};

// "<product group> Transaction Download  -> version[<version>]".
std::string DownloadTitle();

}  // namespace download
