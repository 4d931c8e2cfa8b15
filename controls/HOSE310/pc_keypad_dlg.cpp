/*
 * Runs a keypad session in which the reel host drives every screen. Run stores the link
 * parameters, and OnInitDialog opens the session with the open key. Each Exchange connects to the
 * engine, sends one bus command carrying the address, selector_, key and block_, and parses the
 * reply into the next selector, mode, next page, display time, block and two lines. Display then
 * shows the lines and picks the keys. A timed screen arms the timer, which moves to nextPage_;
 * other screens show the entry. ENTER packs the entry into block_ before it is sent, and STOP,
 * EXIT and errors end the dialog through End.
 */
#include "controls/HOSE310/pc_keypad_dlg.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "brand/brand.h"
#include "controls/HOSE310/reel_pictures.h"
#include "controls/framework/control_ini.h"
#include "controls/framework/module_code_page.h"
#include "engineclient/bus_frame.h"
#include "engineclient/engine_link.h"
#include "engineclient/module_requests.h"
#include "platform/bytes/little_endian.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"
#include "support/msg_error.h"

namespace hose {
namespace {

constexpr int kDialogFontPoints = 12;
constexpr int kKeyPicture = 51;
// The display time counts 100 ms steps: a value of 25 arms the timer for 2500 ms.
constexpr int kTenthMs = 100;

// All four keys share one row and size and differ only in `left`. autoDefault is off so that
// Return reaches only enter_, the default button.
QPushButton* MakeKey(QWidget* parent, int id, const platform::CDialogUnits& du, int left) {
    auto* key = new QPushButton(parent);
    key->setObjectName(QString("id%1").arg(id));
    key->setGeometry(du.Rect(left, 44, 27, 25));
    key->setIconSize(QSize(kKeyPicture, kKeyPicture));
    key->setAutoDefault(false);
    return key;
}

void SetPicture(QPushButton* key, int picture) {
    // Each key's picture is scaled to a 51×51 icon.
    key->setIcon(QIcon(QPixmap::fromImage(ReelPicture(picture).scaled(kKeyPicture, kKeyPicture))));
}

}  // namespace

PcKeypadDlg::PcKeypadDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("id214");
    QFont dialogFont = font();
    dialogFont.setPointSize(kDialogFontPoints);
    setFont(dialogFont);
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 138, 72).size());
    info_ = new QLabel("Info", this);
    info_->setObjectName("id212");
    info_->setGeometry(du.Rect(5, 3, 128, 9));
    bottom_ = new QLabel("BottomLine", this);
    bottom_->setObjectName("id225");
    bottom_->setGeometry(du.Rect(5, 12, 128, 18));
    bottom_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    edit_ = new QLineEdit(this);
    edit_->setObjectName("id204");
    edit_->setGeometry(du.Rect(5, 31, 128, 11));
    // The EXIT and STOP ids are also the values Run returns for those keys.
    exit_ = MakeKey(this, kKeypadExit, du, 5);
    stop_ = MakeKey(this, kKeypadStop, du, 38);
    clear_ = MakeKey(this, 224, du, 71);
    enter_ = MakeKey(this, 213, du, 104);
    enter_->setDefault(true);
    // Single-shot: Display restarts the timer for each timed screen.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { OnTimer(); });
    connect(exit_, &QPushButton::clicked, this, [this] { OnExit(); });
    connect(stop_, &QPushButton::clicked, this, [this] { OnStop(); });
    connect(clear_, &QPushButton::clicked, this, [this] { OnClear(); });
    connect(enter_, &QPushButton::clicked, this, [this] { OnEnter(); });
}

void PcKeypadDlg::Prepare(const std::string& serverName, uint32_t address, uint32_t selector) {
    serverName_ = serverName;
    address_ = address;
    selector_ = selector;
}

int PcKeypadDlg::Run(const std::string& serverName, uint32_t address, uint32_t selector) {
    Prepare(serverName, address, selector);
    // Reset so that only an End reached during this opening counts. End calls done() before exec()
    // would start, and Run then returns that result.
    ended_ = false;
    OnInitDialog();
    // An error cancelled at the opening ends the dialog before it shows.
    if (ended_) return result();
    return exec();
}

void PcKeypadDlg::OnInitDialog() {
    setWindowTitle(QString("%1 PC Keypad (Mini)").arg(BrandGetProductGroupName()));
    // The icons are set again on every run because End clears them. Only EXIT and STOP show until
    // the first reply.
    SetPicture(exit_, PIC_KEY_EXIT);
    SetPicture(stop_, PIC_KEY_STOP);
    SetPicture(clear_, PIC_KEY_CE);
    SetPicture(enter_, PIC_KEY_ENTER);
    exit_->setVisible(true);
    stop_->setVisible(true);
    clear_->setVisible(false);
    enter_->setVisible(false);
    edit_->setVisible(false);
    Exchange(kKeypadKeyOpen);
}

void PcKeypadDlg::Exchange(uint8_t key) {
    // A retry repeats the same key with the same selector_ and block_, because a failed exchange
    // assigns none of the reply fields.
    for (;;) {
        try {
            if (ComPtr<IEngineLink> link =
                    ConnectEngine(serverName_.c_str(), controls::SystemIniPath())) {
                // The buffer starts zeroed, so a reply that never arrived has 0 in byte 2 and is
                // rejected by ParseKeypadReply.
                uint8_t reply[kReplyBufferSize] = {};
                const int result =
                    SendBusCommand24(link.Get(), static_cast<uint16_t>(address_),
                                     static_cast<uint16_t>(selector_), key, block_.data(), reply);
                if (result == MODULE_NO_ENGINE) throw support::MsgError("No engine");
                if (result == MODULE_FAILED) throw support::MsgError("Module is not responding");
                if (result != MODULE_OK) throw support::MsgError("Unknown COM error");
                // A reply of another shape carries no screen.
                const auto screen = ParseKeypadReply(reply, reply[2]);
                if (!screen) throw support::MsgError("Module is not responding");
                // The reply's fields replace the dialog's state only after the whole reply has
                // parsed.
                selector_ = screen->selector;
                mode_ = screen->mode;
                nextPage_ = screen->nextPage;
                displayTime_ = screen->displayTime;
                block_ = screen->block;
                line1_ = screen->line1;
                line2_ = screen->line2;
            }
            // Without a link nothing was sent: the last lines show again.
            Display();
            return;
        } catch (const support::MsgError& e) {
            // The timer stops first, so a timed page cannot advance while the error box is open.
            timer_.stop();
            if (platform::MessageBox(e.Text(), "Process. An error occured!",
                                     platform::MB_RETRYCANCEL) == platform::IDRETRY)
                continue;  // the same key with the same block
            // Cancel in the error box ends the dialog with 0.
            End(0);
            return;
        }
    }
}

void PcKeypadDlg::Display() {
    const KeypadDisplay shown = DisplayOf(line1_, line2_);
    // A label changes only when DisplayOf gives text for it; otherwise the label keeps its earlier
    // text.
    if (shown.info) info_->setText(QString::fromLatin1(shown.info->c_str()));
    if (shown.bottom) bottom_->setText(QString::fromLatin1(shown.bottom->c_str()));
    if (mode_ == kModeTimed) {
        // The keys stay as they are.
        if (displayTime_ != 0) timer_.start(static_cast<int>(displayTime_) * kTenthMs);
        return;
    }
    // Every non-timed mode shows the entry, and it is masked only in secret mode.
    ShowEntry(mode_ == kModeSecret);
}

void PcKeypadDlg::ShowEntry(bool password) {
    edit_->clear();
    edit_->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    ShowEntryKeys();
    edit_->setFocus();
}

void PcKeypadDlg::ShowEntryKeys() {
    exit_->setVisible(true);
    stop_->setVisible(false);
    clear_->setVisible(true);
    enter_->setVisible(true);
    edit_->setVisible(true);
}

void PcKeypadDlg::HideKeys() {
    for (QWidget* w :
         {static_cast<QWidget*>(exit_), static_cast<QWidget*>(stop_), static_cast<QWidget*>(clear_),
          static_cast<QWidget*>(enter_), static_cast<QWidget*>(edit_)})
        w->setVisible(false);
}

// End can run before exec(), or inside it from a handler. ended_ lets Run tell the first case
// apart.
void PcKeypadDlg::End(int result) {
    timer_.stop();
    HideKeys();
    for (QPushButton* key : {exit_, stop_, clear_, enter_}) key->setIcon(QIcon());
    ended_ = true;
    done(result);
}

void PcKeypadDlg::OnTimer() {
    timer_.stop();
    // A reply that has meanwhile left timed mode makes a late timeout do nothing.
    if (mode_ != kModeTimed) return;
    selector_ = nextPage_;
    // A next page of 0 ends the session with 0. Any other page becomes the selector and is opened.
    if (selector_ == 0) {
        End(0);
        return;
    }
    Exchange(kKeypadKeyOpen);
}

void PcKeypadDlg::OnEnter() {
    const std::string text = edit_->text().toLatin1().toStdString();
    if (mode_ == kModeNumber) {
        // Number mode turns the entry into a word for the first four bytes of block_. The rest of
        // the block keeps the last reply's bytes.
        const auto word = KeypadNumberWord(text);
        if (!word) {
            // Six digits hold no more; a wrong volume is never sent.
            platform::MessageBox("Enter a volume from 0 to 9999.99.", "PC Keypad",
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
            edit_->setFocus();
            return;
        }
        platform::WriteLe32(block_.data(), *word);
        ShowEntryKeys();
    } else if (mode_ == kModeSecret || mode_ == kModeText) {
        // The host keeps single bytes: another character would reach it as
        // '?'. The entry stays for a correction, nothing sent.
        if (!controls::ModuleTextsFit({{"Entry", edit_, edit_->text()}}, controls::CodePage::Latin1,
                                      "module"))
            return;
        // The text is converted before the check, but the block is built only after the text
        // passes it.
        block_ = KeypadTextBlock(text);
        ShowEntryKeys();
    } else {
        HideKeys();  // until the reply
    }
    Exchange(kKeypadKeyEnter);
}

void PcKeypadDlg::OnClear() {
    edit_->clear();
    edit_->setFocus();
}

void PcKeypadDlg::OnStop() {
    // The keys go and the icons are cleared before the request, so nothing can be clicked while it
    // is sent.
    HideKeys();
    for (QPushButton* key : {exit_, stop_, clear_, enter_}) key->setIcon(QIcon());
    Exchange(kKeypadKeyStop);
    // End runs whatever the exchange did, so the session ends with STOP even after an error box.
    End(kKeypadStop);  // also after Cancel in an error box
}

void PcKeypadDlg::OnExit() {
    End(kKeypadExit);
}

void PcKeypadDlg::reject() {
    // Esc does the same as EXIT and returns 228.
    OnExit();
}

}  // namespace hose
