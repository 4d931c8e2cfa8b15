// The tank control: one tank drawn as a gauge with its reorder, stop and
// stock marks, the tank number, the fluid name and a clock showing the age of
// the values, warning with a sound and a blinking picture at the reorder and
// stop levels. Its values come from a printer module's tank table (read on
// the poll thread) or from the system database (read on the window thread's
// update timer), by the data source name; its properties dialog writes them
// back there. It publishes its fluid colour for the reel controls of the
// process.
#pragma once

#include <QTimer>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "controls/Levlo/tank_drawing.h"
#include "controls/Levlo/tank_edit.h"
#include "controls/Levlo/tank_options.h"
#include "controls/Levlo/tank_source.h"
#include "controls/Levlo/tank_values.h"
#include "controls/framework/module_ctrl_base.h"

namespace levlo {

inline constexpr char kLevloClsid[] = "{F3B0C9E5-374C-11D6-8E49-0010A4F2282F}";
inline constexpr char kLevloProgId[] = "LEVLO.LevloCtrl.1";

// Picture states.
constexpr int STATE_WRITE_FAILED = 0;  // after a failed write to a module, until the next read
constexpr int STATE_VALID = 210;
constexpr int STATE_NOT_FOUND = 211;
constexpr int STATE_OFFLINE = 215;  // offline, or no values yet

constexpr int kCmdProperties = 101;
constexpr int kUpdateTimer = 0;
constexpr int kWarningTimer = 1;

class CLevloCtrl final : public controls::CModuleCtrlBase {
public:
    explicit CLevloCtrl(QWidget* parent);
    ~CLevloCtrl() override;

    // Starts the poll thread and the two timers.
    void OnCreate() override;
    void SetRPName(const std::string& name) override;
    void OnPoll(IEngineLink* engine, int cycle) override;
    void OnStatus(int state) override;
    void Serialize(platform::CArchive& archive) override;
    std::vector<controls::MenuEntry> ContextMenuEntries() override;
    void OnCommand(int id) override;
    QString ToolTipText() const override;

    // Timer 0 (update: the database source's reads) and timer 1 (warning).
    void OnTimer(int id);
    // A read as it reaches the window thread.
    void ApplyRead(const TankRead& read);
    // What a double-click does: the next cycle or tick reads at once.
    void ForceRead() { forceRead_ = true; }

    int State() const { return state_.load(); }
    TankSource Source() const { return source_.load(); }
    int TankNumber() const { return tankNumber_.load(); }
    const TankValues& Values() const { return values_; }
    bool ValuesRead() const { return valuesRead_; }
    bool Waste() const { return waste_; }
    const TankOptions& Options() const { return options_; }
    double VolumeChange() const { return volumeChange_; }
    // The warning tick has inverted the picture, until the next repaint.
    bool Inverted() const { return inverted_; }
    // The name the fluid colour is published under.
    std::string ColourName() const;
    // Where the last drawing of valid values put its parts.
    const TankDrawing& LastDrawing() const { return drawing_; }
    const QTimer& UpdateTimer() const { return updateTimer_; }
    const QTimer& WarningTimer() const { return warningTimer_; }

protected:
    void OnDraw(QPainter& painter) override;
    void customEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool ReadDue() const;
    int ClockIndexNow() const;
    void OnUpdateTimer();
    void OnWarningTimer();
    void ReadDatabase();
    void SetState(int state);
    void Repaint();
    void RunProperties();
    // The user's changes put onto what the source holds now.
    void WriteBack(const TankEdit& edit);
    // What a write-back left in the source.
    void TakeWritten(const TankWritten& written);
    void PublishColour();
    void RemoveColour();

    // Written on the window thread; the poll thread reads the source, the
    // tank number, the state and the clock index last drawn.
    std::atomic<TankSource> source_{TankSource::None};
    std::atomic<int> tankNumber_{0};
    std::atomic<int> state_{STATE_OFFLINE};
    std::atomic<int> drawnClock_{-1};
    int previousState_ = 0;
    // The age of the values on the platform clock; a forced read ignores it.
    std::atomic<int64_t> lastReadMs_{0};
    std::atomic<bool> forceRead_{true};
    // Write-backs taken so far; each read carries the count it began with.
    std::atomic<uint64_t> writeGeneration_{0};
    // A record read on the poll thread, on its way to the window thread.
    std::mutex readMutex_;
    std::optional<TankRead> pendingRead_;

    TankValues values_;
    // The values came from the source at least once: before that the
    // properties dialog has none to edit, and nothing is written back.
    bool valuesRead_ = false;
    bool waste_ = false;
    double volumeChange_ = 0;
    TankOptions options_;
    bool inverted_ = false;
    bool created_ = false;
    TankDrawing drawing_;
    QTimer updateTimer_;
    QTimer warningTimer_;
};

}  // namespace levlo
