/*
 * Shows the engine's main window: a fixed 230x175 tool window with a tiled brand background, eight
 * caption/value rows of bus-port statistics, client and module counts and status, and the language
 * drawn upwards at the right edge. The port's threads notify through a shared pending flag that
 * queues at most one OnStatisticsChanged at a time, and that method throttles OnStatusUpdate to
 * once per 250 ms. The tray icon and a right click open a menu rebuilt each time, and
 * OnTrayCommand routes its item ids. RunModal runs a local event loop that ends only through
 * EndEngineDialog, which first detaches the callback and closes open popups and modal windows.
 */
#include "engine/ui/engine_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <filesystem>

#include "brand/brand.h"
#include "engine/app/engine_app.h"
#include "engine/app/engine_texts.h"
#include "engine/app/stop_signal.h"
#include "engine/link/bus_port.h"
#include "engine/server/com_server.h"
#include "engine/server/module_table.h"
#include "engine/services/service_host.h"
#include "engine/ui/pnp_dlg.h"
#include "engine/ui/program_launcher.h"
#include "engine/ui/properties_dlg.h"
#include "platform/ini/ini.h"
#include "platform/ui/message_box.h"

namespace engine {
namespace {

constexpr int kRows = 8;
constexpr int kRowTop = 20;
constexpr int kRowHeight = 15;
constexpr int kWindowWidth = 230;
constexpr int kWindowHeight = 175;
// The tray tooltip is cut to this many characters with left().
constexpr int kTrayTipLength = 63;
// The first warning comes 30 s after start, and only when SilentTime is non-zero. Later intervals
// come from OnWarningTimer.
constexpr int kFirstWarningMs = 30000;
// Every second, ReapStartedPrograms runs on the main thread.
constexpr int kReapIntervalMs = 1000;
// The rows are read by eye: on a busy bus they follow the port a few times a
// second, not once for every frame, so the frames do not each wake the
// engine's main thread. The first change after a quiet spell shows at once.
constexpr int kStatusUpdateMs = 250;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A text on the background: no background of its own, clicks go to the window.
class CEngineLabel : public QLabel {
public:
    explicit CEngineLabel(QWidget* parent) : QLabel(parent) {
        // Clicks pass through to the window, so its right-click and double-click handlers work
        // over the text too.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setAutoFillBackground(false);
        QFont font(QStringLiteral("Sans Serif"));
        font.setPointSize(8);
        setFont(font);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    }
    // Only a changed text is set (and so redrawn).
    void SetTextIfChanged(const QString& text) {
        // The labels are refreshed up to four times a second; unchanged text causes no repaint.
        if (this->text() != text) setText(text);
    }
};

}  // namespace

// The current language, written upwards along the window's right edge.
class CEngineDlg::CVerticalLabel : public QWidget {
public:
    explicit CVerticalLabel(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void SetText(const QString& text) {
        // Unchanged text skips the repaint.
        if (text_ == text) return;
        text_ = text;
        update();
    }
    const QString& Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(12);
        font.setWeight(QFont::DemiBold);
        font.setItalic(true);
        painter.setFont(font);
        painter.setPen(QColor(0x66, 0x66, 0x66));
        // The origin moves to y=172, near the 175 px bottom, and rotates by -90 so the text runs
        // bottom to top. Drawing at y=ascent puts the tops of the glyphs against the widget's left
        // edge.
        painter.translate(0, 172);
        painter.rotate(-90);
        painter.drawText(QPoint(0, painter.fontMetrics().ascent()), text_);
    }

private:
    QString text_;
};

// Strips the folder and at most one known extension, compared without case, tried in the order
// .so, .dll, .svr. For example "Properties" and "/opt/x/Alarm.SO" give "Properties 'Alarm'". A
// name that is only the extension, such as ".so", is kept whole because it must be longer than the
// extension.
std::string ServicePropertiesItemText(const std::string& propertiesText, const std::string& servicePath) {
    std::string name = std::filesystem::path(servicePath).filename().string();
    for (const char* extension : {".so", ".dll", ".svr"}) {
        const std::string ext = extension;
        if (name.size() > ext.size() && strcasecmp(name.c_str() + name.size() - ext.size(), ext.c_str()) == 0) {
            name.resize(name.size() - ext.size());
            break;
        }
    }
    return propertiesText + " '" + name + "'";
}

CEngineDlg::CEngineDlg(EngineWindowContext context) : context_(std::move(context)) {
    setWindowFlags(Qt::Window | Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kWindowWidth, kWindowHeight);
    BrandGetDefaultEngineBackground(&background_);
    if (std::unique_ptr<QIcon> icon{BrandLoadMainIcon()}) setWindowIcon(*icon);
    const QString name = Q(context_.texts.Get(EngineText::MainWindowName));
    setWindowTitle(name);
    setToolTip(name);
    // closeEvent checks tray_ to choose between hiding the window and minimising it.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<QSystemTrayIcon>(windowIcon());
        tray_->setToolTip(name.left(kTrayTipLength));
        connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) {
                showNormal();
                raise();
                activateWindow();
            } else if (reason == QSystemTrayIcon::Context) {
                ShowTrayMenu();
            }
        });
        tray_->show();
    }
    CreateLabels();

    // Port notifications come from the port's threads: one update at a time
    // is posted to the window, however many arrive meanwhile.
    statusTimer_ = new QTimer(this);
    statusTimer_->setSingleShot(true);
    connect(statusTimer_, &QTimer::timeout, this, [this] {
        // The flag is cleared before the update, so a notification that arrives during the update
        // posts a new one instead of being lost.
        updatePending_->store(false);
        statusShown_.start();
        OnStatusUpdate();
    });
    attached_ = true;
    std::shared_ptr<std::atomic<bool>> pending = updatePending_;
    context_.port.SetStatisticsCallback([pending, this] {
        // Only the first notification after the flag is cleared posts a call. A burst of 100
        // frames posts one OnStatisticsChanged.
        if (pending->exchange(true)) return;
        QMetaObject::invokeMethod(this, [this] { OnStatisticsChanged(); }, Qt::QueuedConnection);
    });
    // The throttle counts from this first update, so a notification within 250 ms of start is
    // deferred.
    statusShown_.start();
    OnStatusUpdate();

    warningTimer_ = new QTimer(this);
    warningTimer_->setSingleShot(true);
    connect(warningTimer_, &QTimer::timeout, this, [this] { OnWarningTimer(); });
    // A SilentTime of 0 disables the periodic warning.
    if (platform::Ini::GetInt("Warning", "SilentTime", 0, context_.iniFile) != 0) warningTimer_->start(kFirstWarningMs);
    reapTimer_ = new QTimer(this);
    connect(reapTimer_, &QTimer::timeout, this, [] { ReapStartedPrograms(); });
    reapTimer_->start(kReapIntervalMs);

    // A negative descriptor means there is no stop signal to watch. When the descriptor becomes
    // readable, the window ends with RUN_STOP.
    if (StopSignalFd() >= 0) {
        stopNotifier_ = std::make_unique<QSocketNotifier>(StopSignalFd(), QSocketNotifier::Read);
        connect(stopNotifier_.get(), &QSocketNotifier::activated, this, [this] { EndEngineDialog(RUN_STOP); });
    }
}

CEngineDlg::~CEngineDlg() {
    // Detaches only when EndEngineDialog has not already done so. After this, the port posts
    // nothing more to this window.
    if (attached_) context_.port.SetStatisticsCallback(nullptr);
}

void CEngineDlg::CreateLabels() {
    static constexpr EngineText kCaptions[kRows] = {EngineText::StPort,      EngineText::StPacket,
                                                    EngineText::StCsFrTo,    EngineText::StLoad,
                                                    EngineText::StPcClient,  EngineText::StNoModules,
                                                    EngineText::StStatus,    EngineText::StVerLabel};
    for (int row = 0; row < kRows; ++row) {
        // Row r sits at 20+15r, so row 7 is at y=125. Captions are at x=15 with width 100, values
        // at x=120 with width 90.
        const int top = kRowTop + row * kRowHeight;
        auto* caption = new CEngineLabel(this);
        caption->setGeometry(15, top, 100, kRowHeight);
        caption->setText(Q(context_.texts.Get(kCaptions[row])));
        captions_.push_back(caption);
        auto* value = new CEngineLabel(this);
        value->setGeometry(120, top, 90, kRowHeight);
        values_.push_back(value);
    }
    // Row 0, the port name, is set only here; OnStatusUpdate never writes row 0.
    values_[0]->setText(Q(context_.port.GetDisplayName()));
    language_ = new CVerticalLabel(this);
    language_->setGeometry(213, 0, 15, 175);
}

void CEngineDlg::OnStatisticsChanged() {
    // Still pending: later notifications are taken by the update to come.
    const qint64 since = statusShown_.elapsed();
    // For example, if the last update was 100 ms ago, the timer is set to 150 ms. The flag stays
    // set, so port notifications in the meantime post nothing.
    if (since < kStatusUpdateMs) {
        statusTimer_->start(static_cast<int>(kStatusUpdateMs - since));
        return;
    }
    // After a quiet spell of 250 ms or more, the update runs at once.
    updatePending_->store(false);
    statusShown_.start();
    OnStatusUpdate();
}

// at() throws std::out_of_range for rows outside 0 to 7.
QLabel* CEngineDlg::ValueLabel(int row) const { return values_.at(static_cast<size_t>(row)); }
QLabel* CEngineDlg::CaptionLabel(int row) const { return captions_.at(static_cast<size_t>(row)); }
QString CEngineDlg::LanguageText() const { return language_->Text(); }

void CEngineDlg::OnStatusUpdate() {
    // Queued calls that arrive after EndEngineDialog no longer query the port.
    if (!attached_) return;
    BusStatistics s{};
    context_.port.GetStatistics(&s);
    auto set = [this](int row, const std::string& text) {
        // The cast holds because CreateLabels creates every value as a CEngineLabel.
        static_cast<CEngineLabel*>(values_[static_cast<size_t>(row)])->SetTextIfChanged(Q(text));
    };
    char text[96];
    // Rows 1 to 3 read, for example, "1200:45000" (good frames:bytes), "0:1:2"
    // (checksum:framing:timeouts) and "37%(12)" (load percent and peak chunk).
    std::snprintf(text, sizeof text, "%u:%u", s.goodFrames, s.bytesReceived);
    set(1, text);
    std::snprintf(text, sizeof text, "%u:%u:%u", s.checksumErrors, s.framingErrors, s.timeouts);
    set(2, text);
    std::snprintf(text, sizeof text, "%u%%(%d)", s.loadPercent, context_.port.GetPeakChunk());
    set(3, text);
    // For example "3 [5]": client objects, then mapped addresses.
    std::snprintf(text, sizeof text, "%zu [%zu]", context_.comServer.GetClientObjectCount(),
                  context_.comServer.GetMappedAddressCount());
    set(4, text);
    std::snprintf(text, sizeof text, "%zu", context_.modules.GetModuleCount());
    set(5, text);
    set(6, context_.texts.Get(s.busOnline ? EngineText::StOnline : EngineText::StOffline));
    set(7, context_.texts.VersionText());
    language_->SetText(Q(context_.texts.CurrentLanguage()));
}

void CEngineDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSize picture = background_.GetDimensions();
    // An invalid or empty picture fills the window white instead, which also avoids stepping the
    // tiling loops by zero.
    if (!background_.IsValid() || picture.isEmpty()) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    // Tiles start at the top left; the last row and column are clipped at the window's edge.
    for (int y = 0; y < height(); y += picture.height()) {
        for (int x = 0; x < width(); x += picture.width()) background_.Draw(painter, QRect(QPoint(x, y), picture));
    }
}

void CEngineDlg::closeEvent(QCloseEvent* event) {
    // The engine keeps running from the tray. Without a tray a hidden
    // window could not be reached again: it is minimised instead.
    event->ignore();
    if (tray_) {
        hide();
    } else {
        showMinimized();
    }
}

void CEngineDlg::keyPressEvent(QKeyEvent* event) {
    // No key ends the window: Enter and Escape included.
    event->accept();
}

void CEngineDlg::mouseReleaseEvent(QMouseEvent* event) {
    // The labels let clicks through, so a right click anywhere on the window opens the same menu
    // as the tray.
    if (event->button() == Qt::RightButton) ShowTrayMenu();
}

void CEngineDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    // A left double-click with Shift held resets the port counters and redraws at once. It does
    // nothing after detach.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier) && attached_) {
        context_.port.ResetStatistics();
        OnStatusUpdate();
    }
}

int CEngineDlg::RunModal(bool hidden) {
    // A stop requested before the loop starts ends the dialog at once. The stored code is then
    // returned without the window ever being shown.
    if (StopRequested()) EndEngineDialog(RUN_STOP);
    if (ending_) return result_;
    if (!hidden) show();
    // With hidden set, the window stays reachable only from the tray. exec blocks until
    // EndEngineDialog calls exit, and result_ takes precedence over the loop's code.
    const int code = loop_.exec();
    return ending_ ? result_ : code;
}

void CEngineDlg::EndEngineDialog(int code) {
    // Repeated calls do nothing, so the first code wins: RUN_SUSPEND followed by RUN_STOP returns
    // RUN_SUSPEND.
    if (ending_) return;
    ending_ = true;
    result_ = code;
    // The callback is detached before anything closes, so no further updates are posted.
    if (attached_) {
        context_.port.SetStatisticsCallback(nullptr);
        attached_ = false;
    }
    if (tray_) tray_->hide();
    warningTimer_->stop();
    statusTimer_->stop();
    // Whatever of the engine is still open over the window (a menu, a dialog,
    // a message box) closes; the code that opened it sees Ending().
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == this || !widget->isVisible() || !widget->isModal()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            // Rejecting makes each nested exec return, and the code that called it then checks
            // ending_.
            dialog->reject();
        } else {
            widget->close();
        }
    }
    hide();
    loop_.exit(code);
}

void CEngineDlg::OnPowerSuspend() { EndEngineDialog(RUN_SUSPEND); }

std::unique_ptr<QMenu> CEngineDlg::BuildTrayMenu() {
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&menu](const std::string& text, int id) {
        QAction* action = menu->addAction(Q(text));
        action->setData(id);
        return action;
    };
    add(context_.texts.Get(EngineText::MnUpdatePnp), kCmdUpdatePnp);
    add(std::string(BrandGetProductGroupName()) + " Neighbourhood", kCmdNeighbourhood);
    menu->addSeparator();
    add(context_.texts.Get(EngineText::MnStopEngine), kCmdStopEngine);
    menu->addSeparator();
    add(context_.texts.Get(EngineText::MnProperties), kCmdProperties);
    const auto& services = context_.services.Services();
    // The id is kCmdServiceFirst plus the index into Services(). OnTrayCommand checks the index
    // bounds again, because the list can change between building the menu and choosing an item.
    for (size_t i = 0; i < services.size(); ++i) {
        if (!services[i]->HasProperties()) continue;
        add(ServicePropertiesItemText(context_.texts.Get(EngineText::MnProperties), services[i]->GetPath()),
            kCmdServiceFirst + static_cast<int>(i));
    }
    menu->addSeparator();
    // Shortcuts are read from "<programFolder>/run" each time the menu is built, replacing
    // shortcutItems_ so the ids match the current menu.
    shortcuts_ = ReadShortcutFolder(context_.programFolder + "/run");
    shortcutItems_.clear();
    int nextId = kCmdShortcutFirst;
    AddShortcutItems(*menu, shortcuts_, &nextId, shortcutItems_);
    return menu;
}

void CEngineDlg::ShowTrayMenu() {
    if (ending_) return;
    std::unique_ptr<QMenu> menu = BuildTrayMenu();
    raise();
    activateWindow();
    // exec runs a nested event loop. The QPointer detects a destroyed window, and ending_ detects
    // EndEngineDialog having closed the menu.
    QPointer<CEngineDlg> self(this);
    QAction* chosen = menu->exec(QCursor::pos());
    if (!self || ending_) return;
    // Closing the menu without a choice gives 0, which OnTrayCommand ignores.
    OnTrayCommand(chosen ? chosen->data().toInt() : 0);
}

int CEngineDlg::ExecModal(QDialog& dialog) {
    dialog.setWindowModality(Qt::ApplicationModal);
    setEnabled(false);
    // The single-shot timer fires inside dialog.exec(), so the hook sees the dialog already
    // running. The dialog is the timer's context, so the timer does not fire if the dialog is
    // gone.
    if (onModalDialog) QTimer::singleShot(0, &dialog, [this, &dialog] { onModalDialog(&dialog); });
    const int result = dialog.exec();
    setEnabled(true);
    return result;
}

void CEngineDlg::OnTrayCommand(int id) {
    if (ending_ || id == 0) return;
    // Shortcut ids are tested before service ids, so every id at or above kCmdShortcutFirst goes
    // to a shortcut.
    if (id >= kCmdShortcutFirst) {
        const size_t index = static_cast<size_t>(id - kCmdShortcutFirst);
        if (index < shortcutItems_.size()) RunShortcut(*shortcutItems_[index]);
        return;
    }
    if (id >= kCmdServiceFirst) {
        const size_t index = static_cast<size_t>(id & 0xFFF);
        const auto& services = context_.services.Services();
        // HasProperties is checked again before the call.
        if (index < services.size() && services[index]->HasProperties()) services[index]->ShowProperties();
        return;
    }
    switch (id) {
        case kCmdStopEngine: {
            // The main window is disabled while the message box is open.
            setEnabled(false);
            const int answer =
                platform::MessageBox(context_.texts.Get(EngineText::MbUnloadQuestion),
                                     context_.texts.Get(EngineText::MbUnloadCaption),
                                     platform::MB_YESNO | platform::MB_ICONEXCLAMATION);
            setEnabled(true);
            if (answer == platform::IDYES) EndEngineDialog(RUN_STOP);
            break;
        }
        case kCmdProperties: {
            CPropertiesDlg dialog(context_.texts, context_.services, context_.iniFile, context_.programFolder,
                                  CPropertiesDlg::Origin::Tray, this);
            ExecModal(dialog);
            // After Cancel the stored list wins again; after OK it is the loaded set.
            if (!ending_) context_.services.StartServicesFromIni();
            break;
        }
        case kCmdUpdatePnp: {
            CPnpDlg dialog(context_.modules, context_.forgetAllModules, context_.texts.Get(EngineText::MainWindowName),
                           this);
            ExecModal(dialog);
            break;
        }
        case kCmdNeighbourhood:
            StartMonitor("-PNP");
            break;
        default:
            break;
    }
}

void CEngineDlg::StartMonitor(const char* parameter) {
    // Starts the monitor program from the program folder with a single argument.
    StartProgram(context_.programFolder + "/" + kMonitorProgram, {parameter});
}

void CEngineDlg::OnWarningTimer() {
    warningTimer_->stop();
    StartMonitor("-WARNING");
    // SilentTime is read again on every warning, so a changed value applies from the next
    // interval, and 0 stops the warnings.
    const int minutes = platform::Ini::GetInt("Warning", "SilentTime", 0, context_.iniFile);
    // A negative or huge value still means "again later", within the timer's range.
    if (minutes != 0) warningTimer_->start(std::clamp(minutes, 1, 35791) * 60000);
}

}  // namespace engine
