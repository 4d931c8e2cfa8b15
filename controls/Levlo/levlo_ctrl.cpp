/*
 * Runs the tank control on two threads. For a printer-module source, OnPoll on the poll thread
 * reads the record when it is due and leaves it in pendingRead_ under readMutex_. It then posts
 * ReadEvent, and customEvent hands the read to ApplyRead on the window thread. For a database
 * source, the update timer reads on the window thread and calls ApplyRead directly. ApplyRead
 * drops any read that began before the latest write-back, using writeGeneration_, and it resizes
 * and repaints only when the state or values change. The warning timer beeps and blinks the
 * picture, and the properties dialog writes edits back through WriteBack and TakeWritten.
 */
#include "controls/Levlo/levlo_ctrl.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <ctime>

#include "controls/Levlo/printer_tank.h"
#include "controls/Levlo/tank_database.h"
#include "controls/Levlo/tank_options.h"
#include "controls/Levlo/tank_pictures.h"
#include "controls/Levlo/tank_properties_dlg.h"
#include "controls/Levlo/tank_settings.h"
#include "controls/Levlo/tank_warning.h"
#include "controls/framework/control_drawing.h"
#include "controls/framework/tank_colours.h"
#include "platform/archive/archive.h"
#include "platform/odbc/db_error.h"
#include "platform/time/clock.h"
#include "platform/ui/message_box.h"
#include "support/log_writer.h"

namespace levlo {
namespace {

const QSize kControlSize(40, 60);
constexpr int kFirstUpdateMs = 1000;
// A read is due once the values are 60000 ms old by the platform clock, for example read at 10000
// ms and due again from 70000 ms.
constexpr int64_t kReadAgeMs = 60000;
constexpr controls::COLORREF kKeyWhite = 0xFFFFFF;
// The caption of a database error's box: the library's name.
constexpr char kCaption[] = "Levlo";

// Posted by the poll thread: a read to take, or a repaint for the clock.
QEvent::Type ReadEvent() {
    // Each type is registered once, on first use, so the poll thread's posted events and
    // customEvent compare against the same value.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
QEvent::Type RepaintEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

// The update timer is single-shot so that its first tick can use kFirstUpdateMs, while each later
// tick re-arms it with the settings' period. The warning timer repeats.
CLevloCtrl::CLevloCtrl(QWidget* parent) : CModuleCtrlBase(parent) {
    ReadTankSettings();
    SetUpToolTips(kControlSize);
    RemoveColour();
    updateTimer_.setSingleShot(true);
    connect(&updateTimer_, &QTimer::timeout, this, [this] { OnTimer(kUpdateTimer); });
    connect(&warningTimer_, &QTimer::timeout, this, [this] { OnTimer(kWarningTimer); });
}

// The poll thread is stopped first, and then the fluid colour is published once more under the
// current address and tank number.
CLevloCtrl::~CLevloCtrl() {
    // Nothing may reach the control from the poll thread while it goes.
    StopPollThread();
    PublishColour();
}

// The timers start only here, and created_ lets OnUpdateTimer re-arm the single-shot update timer.
void CLevloCtrl::OnCreate() {
    CModuleCtrlBase::OnCreate();
    created_ = true;
    updateTimer_.start(kFirstUpdateMs);
    warningTimer_.start(CurrentTankSettings().warningMs);
    setFixedSize(kControlSize);
}

// The source and tank number follow from the new name, and the current tank number is handed to
// TankNumberOf. The colours are reset to the new tank's defaults, and any colour published under
// the new address and number is removed.
void CLevloCtrl::SetRPName(const std::string& name) {
    CModuleCtrlBase::SetRPName(name);
    const TankSource source = SourceOf(name);
    source_ = source;
    tankNumber_ = TankNumberOf(source, Port(), tankNumber_);
    // The database needs no engine.
    if (source == TankSource::Database) StopPollThread();
    options_.fluidColour = DefaultFluidColour(tankNumber_);
    options_.backColour = kDefaultBackColour;
    RemoveColour();
    update();
}

std::string CLevloCtrl::ColourName() const {
    return controls::TankColourName(ColourAddressOf(source_, Address()), tankNumber_);
}

void CLevloCtrl::PublishColour() {
    controls::SetTankColour(ColourAddressOf(source_, Address()), tankNumber_, options_.fluidColour);
}

void CLevloCtrl::RemoveColour() {
    controls::RemoveTankColour(ColourAddressOf(source_, Address()), tankNumber_);
}

// lastReadMs_ starts at 0 and forceRead_ starts true, so the first poll or update tick always
// reads.
bool CLevloCtrl::ReadDue() const {
    return forceRead_ || platform::NowMs() - lastReadMs_ >= kReadAgeMs;
}

// The clock index depends on the age of the values in whole seconds; callers compare it with
// drawnClock_ so that they repaint only when the drawn clock would change.
int CLevloCtrl::ClockIndexNow() const {
    return ClockIndex((platform::NowMs() - lastReadMs_) / 1000);
}

// On the poll thread, a failed read leaves lastReadMs_ and forceRead_ as they were, so the read
// stays due and the next cycle tries again, while the failure still reaches the window thread as a
// read with ok unset.
void CLevloCtrl::OnPoll(IEngineLink* engine, int) {
    if (!engine || source_ != TankSource::PrinterModule) return;
    if (ReadDue()) {
        TankRead read;
        // The generation is taken before the read, so a write-back that lands while the read is
        // under way makes this read stale in ApplyRead.
        read.writeGeneration = writeGeneration_.load();
        if (auto values = ReadPrinterTank(engine, static_cast<uint16_t>(Address()), Port())) {
            read.ok = true;
            read.values = std::move(*values);
            lastReadMs_ = platform::NowMs();
            forceRead_ = false;
        }
        {
            // Only the latest read is kept, and a newer read replaces one the window thread has
            // not yet taken.
            std::lock_guard lock(readMutex_);
            pendingRead_ = std::move(read);
        }
        QCoreApplication::postEvent(this, new QEvent(ReadEvent()));
    } else if (state_ == STATE_VALID && ClockIndexNow() != drawnClock_) {
        QCoreApplication::postEvent(this, new QEvent(RepaintEvent()));
    }
}

void CLevloCtrl::customEvent(QEvent* event) {
    if (event->type() == ReadEvent()) {
        std::optional<TankRead> read;
        {
            std::lock_guard lock(readMutex_);
            // The swap empties the slot, so an event whose read an earlier event already took does
            // nothing.
            read.swap(pendingRead_);
        }
        if (read) ApplyRead(*read);
    } else if (event->type() == RepaintEvent()) {
        Repaint();
    }
}

void CLevloCtrl::ApplyRead(const TankRead& read) {
    // The poll thread's read may have begun before a write-back and reach
    // the window thread after it: the written record stays shown.
    if (read.writeGeneration < writeGeneration_.load()) return;
    if (!read.ok) {
        SetState(STATE_NOT_FOUND);
        return;
    }
    // The state and the waste flag are updated on every good read. When the state was already
    // valid and the values are equal, nothing is redrawn, because clock repaints come from the age
    // checks.
    state_ = STATE_VALID;
    valuesRead_ = true;
    waste_ = read.waste;
    if (previousState_ == STATE_VALID && read.values == values_) return;
    values_ = read.values;
    previousState_ = STATE_VALID;
    setFixedSize(kControlSize);
    Repaint();
}

// The state is always stored, but the control is resized and repainted only when the state differs
// from the last one that was shown.
void CLevloCtrl::SetState(int state) {
    state_ = state;
    if (state == previousState_) return;
    previousState_ = state;
    setFixedSize(kControlSize);
    Repaint();
}

// Only the printer-module source reacts: a poll thread that is starting or has no engine shows
// offline, and a module that is not found shows not found. Any other state is left to the reads.
void CLevloCtrl::OnStatus(int state) {
    if (source_ != TankSource::PrinterModule) return;
    switch (state) {
        case controls::POLL_STARTING:
        case controls::POLL_NO_ENGINE:
            SetState(STATE_OFFLINE);
            break;
        case controls::POLL_NOT_FOUND:
            SetState(STATE_NOT_FOUND);
            break;
        default:
            break;
    }
}

void CLevloCtrl::OnTimer(int id) {
    if (id == kUpdateTimer) OnUpdateTimer();
    if (id == kWarningTimer) OnWarningTimer();
}

// The timer is re-armed on every tick whatever the source, but only the database source reads
// here, on the window thread.
void CLevloCtrl::OnUpdateTimer() {
    if (created_) updateTimer_.start(CurrentTankSettings().updateMs);
    if (source_ != TankSource::Database) return;
    if (ReadDue())
        ReadDatabase();
    else if (state_ == STATE_VALID && ClockIndexNow() != drawnClock_)
        Repaint();
}

// After a DbError, neither lastReadMs_ nor forceRead_ changes, so the next tick retries. Meanwhile
// the read with ok false sets STATE_NOT_FOUND through ApplyRead.
void CLevloCtrl::ReadDatabase() {
    TankRead read;
    try {
        read = ReadDatabaseTank(DatabaseConnectionText(), tankNumber_);
        lastReadMs_ = platform::NowMs();
        forceRead_ = false;
    } catch (const platform::odbc::DbError&) {
        read.ok = false;  // "not found" until a read works
    }
    // Read on this thread: nothing was written since it began.
    read.writeGeneration = writeGeneration_.load();
    ApplyRead(read);
}

// Each tick at a warning level flips the inversion, so the picture blinks at the warning timer's
// period. A beep sounds only when WarningSound yields a sound for the settings and for the reorder
// and stop options.
void CLevloCtrl::OnWarningTimer() {
    if (state_ != STATE_VALID) return;
    const TankWarning warning = WarningOf(values_, waste_);
    if (warning == TankWarning::None) return;
    if (auto sound = WarningSound(warning, CurrentTankSettings().sound,
                                  options_.reorderWarning != 0, options_.stopWarning != 0))
        platform::Beep(*sound);
    inverted_ = !inverted_;
    update();
}

// A repaint clears the inversion, which ends a blink phase. Valid values are drawn in place, but
// the other pictures are drawn transparently over the host.
void CLevloCtrl::Repaint() {
    inverted_ = false;
    if (state_ == STATE_VALID)
        update();
    else
        InvalidateInParent();  // the host shows through the other pictures
}

// A picture other than valid values is drawn with white as its transparent colour, and the fluid
// colour is published again. Valid values are drawn with the current clock index, which is stored
// as drawnClock_ for the poll thread's and timer's checks.
void CLevloCtrl::OnDraw(QPainter& painter) {
    if (state_ != STATE_VALID) {
        const QImage& picture = TankPicture(state_);
        if (!picture.isNull()) controls::DrawTransparentBitmap(painter, picture, 0, 0, kKeyWhite);
        PublishColour();
    } else {
        TankView view;
        view.values = values_;
        view.fluidColour = options_.fluidColour;
        view.backColour = options_.backColour;
        view.waste = waste_;
        view.tankNumber = tankNumber_;
        view.clockIndex = ClockIndexNow();
        drawnClock_ = view.clockIndex;
        drawing_ = DrawTank(painter, view);
    }
    // Difference with white inverts every pixel of the whole control.
    if (inverted_) {
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.fillRect(0, 0, kControlSize.width(), kControlSize.height(), Qt::white);
    }
}

// The database source is named "PC" and the printer module "QA". STATE_WRITE_FAILED and any other
// state fall to the default text.
QString CLevloCtrl::ToolTipText() const {
    const bool database = source_ == TankSource::Database;
    switch (state_) {
        case STATE_VALID:
            return QString::fromStdString(support::StringPrintf(
                database
                    ? "PC tank: %d\n\n%s\nMax: %.2f\nReorder: %.2f\nStop: %.2f\n\nVolume: %.2f"
                    : "QA tank: %d\n\n%s\nMax: %.2f\nReorder: %.2f\nStop: %.2f\n\nVolume: %.2f",
                tankNumber_.load(), values_.name.c_str(), values_.maximum, values_.reorder,
                values_.stop, values_.stock));
        case STATE_NOT_FOUND:
            return QString::fromStdString(support::StringPrintf(
                database ? "PC tank [%d] is not found" : "QA tank [%d] is not found",
                tankNumber_.load()));
        case STATE_OFFLINE:
            return database ? "PC database is offline" : "Server is offline";
        default:
            return "Server is offline";
    }
}

void CLevloCtrl::mouseDoubleClickEvent(QMouseEvent*) {
    ForceRead();
}

std::vector<controls::MenuEntry> CLevloCtrl::ContextMenuEntries() {
    return {{controls::MenuEntry::Kind::Command, kCmdProperties, "Properties"}};
}

// The control is repainted after the menu closes, whichever command was chosen.
void CLevloCtrl::contextMenuEvent(QContextMenuEvent* event) {
    CModuleCtrlBase::contextMenuEvent(event);
    Repaint();  // whatever was chosen
}

void CLevloCtrl::OnCommand(int id) {
    if (id == kCmdProperties) RunProperties();
}

// The dialog works on copies of the values and options. On OK the options are always taken, while
// the values are written back only when they were read from the source at least once.
void CLevloCtrl::RunProperties() {
    CTankPropertiesDlg dialog(this);
    dialog.tank = values_;
    dialog.options = options_;
    dialog.valuesRead = valuesRead_;
    dialog.printerRecord = source_ == TankSource::PrinterModule;
    if (dialog.DoModal() == platform::IDOK) {
        options_ = dialog.options;
        // Unread values are no tank's: the dialog let none of them change,
        // and nothing is written over the module's record or the row.
        if (dialog.valuesRead) WriteBack(dialog.edit);
        RemoveColour();
    }
    Repaint();
}

// An empty edit to a module writes nothing. A failed module write shows STATE_WRITE_FAILED and
// forces a read. A failed database write applies the edit to the shown values without raising the
// generation, so the next read replaces it.
void CLevloCtrl::WriteBack(const TankEdit& edit) {
    switch (source_) {
        case TankSource::PrinterModule: {
            if (edit.Empty()) break;  // the record stays as the module has it
            const std::optional<TankWritten> written =
                WritePrinterTank(ServerName(), static_cast<uint16_t>(Address()), Port(), edit);
            if (written) {
                TakeWritten(*written);
                break;
            }
            // Nothing is drawn until the next cycle reads what the module holds.
            SetState(STATE_WRITE_FAILED);
            ForceRead();
            platform::MessageBox(
                support::StringPrintf("Tank %d was not written to the printer module: it "
                                      "shows the module's values again once they are read.",
                                      tankNumber_.load()),
                kCaption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
            break;
        }
        case TankSource::Database:
            try {
                TakeWritten(WriteDatabaseTank(DatabaseConnectionText(), tankNumber_, edit,
                                              HistoryTime(std::time(nullptr))));
            } catch (const platform::odbc::DbError& e) {
                // The row stays as it was; the control keeps the edit until
                // its next read.
                values_ = ApplyTankEdit(values_, edit);
                volumeChange_ = edit.stockChange;
                platform::MessageBox(e.Text(), kCaption,
                                     platform::MB_OK | platform::MB_ICONEXCLAMATION);
            }
            break;
        case TankSource::None:
            break;
    }
}

// The generation is raised, so a read that began before this write, for example one carrying 3
// when the count is now 4, is dropped in ApplyRead.
void CLevloCtrl::TakeWritten(const TankWritten& written) {
    ++writeGeneration_;
    values_ = written.values;
    volumeChange_ = written.stockChange;
}

// Only the options go into the archive. A load replaces them and removes any published colour, and
// an ArchiveError in either direction is swallowed.
void CLevloCtrl::Serialize(platform::CArchive& archive) {
    try {
        if (archive.IsStoring()) {
            StoreTankBlob(archive, options_);
            return;
        }
        LoadTankBlob(archive, options_);
        RemoveColour();
    } catch (const platform::ArchiveError&) {
        // A state that cannot be stored is left out of the layout.
    }
}

}  // namespace levlo
