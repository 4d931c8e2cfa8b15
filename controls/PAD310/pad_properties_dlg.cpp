#include "controls/PAD310/pad_properties_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>
#include <cstdlib>

#include "controls/PAD310/keypad_dialog_support.h"
#include "controls/framework/dialog_controls.h"
#include "controls/framework/module_code_page.h"
#include "controls/framework/module_login_dlg.h"
#include "controls/framework/module_menu.h"
#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "platform/bytes/little_endian.h"
#include "platform/ui/message_box.h"
#include "support/msg_error.h"

namespace pad {
namespace {

// Stage numbers of the reading and the saving, as the boxes report them.
constexpr int kStageDefaultPrompt = 1;
constexpr int kStageCode = 2;
constexpr int kStageSerialArea = 3;
constexpr int kStageSerialFlags = 4;
constexpr int kStageSpeed = 5;  // menu 0x0803, or memory byte 30 on reading
constexpr int kStageSphere = 6;
constexpr int kStageSpeed2400 = 7;
constexpr int kStageTimeout = 8;

constexpr char kNoSupport[] = "No support";
constexpr char kDallasKey[] = "DallasKey";
constexpr char kSpeedDallasKey[] = "1";

QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Bytes(const QString& text) {
    return text.toLatin1().toStdString();
}

// A number as the keypad's edits take it: 0x hexadecimal, 0 octal, else decimal.
uint32_t NumberOf(const QString& text) {
    return static_cast<uint32_t>(std::strtoul(Bytes(text).c_str(), nullptr, 0));
}

}  // namespace

int CPadPropertiesDlg::DoModal() {
    if (!OnInitDialog()) return platform::IDCANCEL;
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

bool CPadPropertiesDlg::OnInitDialog() {
    char title[64];
    std::snprintf(title, sizeof title, "Properties for %s %4.4X", rpName.c_str(),
                  static_cast<unsigned>(address));
    setWindowTitle(title);
    SelectSpeed("1200");
    editPermission_ = controls::LoginForSettings(this);
    if (!editPermission_)
        for (auto& [id, control] : controls_)
            if (id != 2 && !qobject_cast<QLabel*>(control)) control->setEnabled(false);
    for (;;) {
        ComPtr<IEngineLink> link = ConnectKeypadEngine(serverName);
        if (!link) {
            if (RetryNoEngine()) continue;
            return false;
        }
        const std::optional<int> failed = Load(link.Get());
        link.Reset();
        if (!failed) return true;
        if (!RetryLoading(*failed)) return false;
    }
}

std::optional<int> CPadPropertiesDlg::Load(IEngineLink* link) {
    if (!LoadMenu(link, kMenuTimeout, 227, 228)) return kStageTimeout;
    if (!LoadMenu(link, kMenuSphere, 225, 0)) return kStageSphere;
    if (!LoadSpeed(link)) return kStageSpeed;
    uint8_t prompt = 0;
    if (!ReadMemory(link, kDefaultPrompt, &prompt, 1)) return kStageDefaultPrompt;
    uint8_t code[4] = {};
    if (!ReadMemory(link, kCode, code, sizeof code)) return kStageCode;
    defaultPrompt_ = DefaultPromptOf(prompt);
    Edit(205)->setText(Latin1(CodeText(platform::ReadLe32(code))));
    ShowDefaultPrompt();
    SerialArea area{};
    if (!ReadMemory(link, kSerialArea, area.data(), area.size())) return kStageSerialArea;
    uint8_t flags = 0;
    if (!ReadMemory(link, kSerialFlags, &flags, 1)) return kStageSerialFlags;
    ShowSerialPrompts(DecodeSerialPrompts(area, flags));
    return std::nullopt;
}

bool CPadPropertiesDlg::LoadMenu(IEngineLink* link, uint16_t code, int editId, int labelId) {
    QLineEdit* edit = Edit(editId);
    try {
        std::string text;
        controls::ReadMenuValue(link, static_cast<uint32_t>(address), code, &text);
        edit->setText(Latin1(text));
        edit->setEnabled(editPermission_);
        if (labelId) Label(labelId)->setEnabled(true);
    } catch (const controls::NoSuchMenuEntry&) {
        // An older keypad answers another code: it has no such setting.
        edit->setText(kNoSupport);
        edit->setEnabled(false);
        if (labelId) Label(labelId)->setEnabled(false);
    } catch (const support::MsgError&) {
        // A lost reply (or a value the PC cannot read) is no answer that the
        // keypad lacks the setting: shown as "No support", it would never be
        // written, and the dialog would not say that anything went wrong.
        return false;
    }
    return true;
}

bool CPadPropertiesDlg::LoadSpeed(IEngineLink* link) {
    try {
        std::string text;
        controls::ReadMenuValue(link, static_cast<uint32_t>(address), kMenuSpeed, &text);
        ShowReadSpeed(text == kSpeedDallasKey ? QString(kDallasKey) : Latin1(text));
        return true;
    } catch (const controls::NoSuchMenuEntry&) {
        // Keypads without the menu entry keep a flag for 2400 baud.
        uint8_t at2400 = 0;
        if (!ReadMemory(link, kSpeed2400, &at2400, 1)) return false;
        SelectSpeed(at2400 ? "2400" : "1200");
        return true;
    } catch (const support::MsgError&) {
        // A keypad with the entry keeps byte 30 at 0 for every speed but
        // 2400: taken after a lost reply, it would show (and OK would write)
        // 1200 over the keypad's real speed.
        return false;
    }
}

bool CPadPropertiesDlg::ReadMemory(IEngineLink* link, uint32_t at, uint8_t* bytes, size_t count) {
    return ReadModuleMemory(link, static_cast<uint16_t>(address), at, bytes, count) == MODULE_OK;
}

void CPadPropertiesDlg::SelectSpeed(const QString& text) {
    if (const int index = speed_->findText(text); index >= 0) speed_->setCurrentIndex(index);
}

void CPadPropertiesDlg::ShowReadSpeed(const QString& text) {
    // A speed the list lacks is shown as the keypad's own, so that it is not
    // taken for the preselected one and written over the keypad's.
    if (speed_->findText(text) < 0) speed_->addItem(text, QVariant(true));
    SelectSpeed(text);
}

void CPadPropertiesDlg::OnDefaultPrompt(int prompt) {
    defaultPrompt_ = prompt;
    ShowDefaultPrompt();
}

void CPadPropertiesDlg::ShowDefaultPrompt() {
    for (int i = 0; i < 3; ++i)
        controls::DialogControl<QRadioButton>(controls_, 230 + i)
            ->setChecked(defaultPrompt_ == i + 1);
    Edit(205)->setEnabled(editPermission_ && defaultPrompt_ == 2);
}

void CPadPropertiesDlg::ShowSerialPrompts(const SerialPrompts& prompts) {
    for (int i = 0; i < kSerialPrompts; ++i) {
        const SerialPrompt& p = prompts[static_cast<size_t>(i)];
        const SerialPromptIds ids = SerialPromptIdsOf(i);
        Check(ids.enableFilter)->setChecked(p.filterEnabled);
        Edit(ids.filter)->setText(p.filterEnabled ? Latin1(p.filter) : QString());
        Edit(ids.prompt)->setText(Latin1(p.text));
        Check(ids.block)->setChecked(p.block);
        Check(ids.hide)->setChecked(p.hide);
        Check(ids.decode)->setChecked(p.decode);
        Check(ids.crlf)->setChecked(p.crlf);
    }
}

SerialPrompts CPadPropertiesDlg::SerialPromptsShown() const {
    SerialPrompts prompts;
    for (int i = 0; i < kSerialPrompts; ++i) {
        SerialPrompt& p = prompts[static_cast<size_t>(i)];
        const SerialPromptIds ids = SerialPromptIdsOf(i);
        p.filterEnabled = Check(ids.enableFilter)->isChecked();
        p.filter = Bytes(Edit(ids.filter)->text());
        p.text = Bytes(Edit(ids.prompt)->text());
        p.block = Check(ids.block)->isChecked();
        p.hide = Check(ids.hide)->isChecked();
        p.decode = Check(ids.decode)->isChecked();
        p.crlf = Check(ids.crlf)->isChecked();
    }
    return prompts;
}

void CPadPropertiesDlg::OnFactoryDefault() {
    defaultPrompt_ = 1;
    ShowDefaultPrompt();
    Edit(205)->setText("0");
    // A setting the keypad does not have goes on saying so.
    if (Edit(225)->isEnabled()) Edit(225)->setText("0");
    if (Edit(227)->isEnabled()) Edit(227)->setText("60");
    SelectSpeed("2400");
    const char* const texts[] = {"Reel", "PIN", "WO", "Vol"};
    SerialPrompts prompts;
    for (size_t i = 0; i < prompts.size(); ++i) {
        prompts[i].text = texts[i];
        prompts[i].block = true;
    }
    ShowSerialPrompts(prompts);
}

bool CPadPropertiesDlg::TextsFit() {
    for (int i = 0; i < kSerialPrompts; ++i) {
        const SerialPromptIds ids = SerialPromptIdsOf(i);
        const std::string prompt = "Prompt " + std::to_string(i + 1);
        const std::string filter = "Filter " + std::to_string(i + 1);
        QLineEdit* promptEdit = Edit(ids.prompt);
        QLineEdit* filterEdit = Edit(ids.filter);
        // An unused filter's text is not written.
        const QString filterText = Check(ids.enableFilter)->isChecked() ? filterEdit->text() : "";
        if (!controls::ModuleTextsFit({{prompt.c_str(), promptEdit, promptEdit->text()},
                                       {filter.c_str(), filterEdit, filterText}},
                                      controls::CodePage::Latin1, "keypad"))
            return false;
    }
    return true;
}

void CPadPropertiesDlg::OnOK() {
    // A text the keypad cannot hold would reach it as '?': the dialog stays
    // open with nothing written.
    if (!TextsFit()) return;
    for (;;) {
        ComPtr<IEngineLink> link = ConnectKeypadEngine(serverName);
        if (!link) {
            if (RetryNoEngine()) continue;
            break;
        }
        const std::optional<int> failed = Save(link.Get());
        link.Reset();
        if (!failed || !RetrySaving(*failed)) break;
    }
    done(QDialog::Accepted);
}

std::optional<int> CPadPropertiesDlg::Save(IEngineLink* link) {
    if (Edit(227)->isEnabled() && !WriteMenu(link, kMenuTimeout, NumberOf(Edit(227)->text())))
        return kStageTimeout;
    if (Edit(225)->isEnabled() && !WriteMenu(link, kMenuSphere, NumberOf(Edit(225)->text())))
        return kStageSphere;
    // The keypad's unlisted speed goes back only as one the user picked instead.
    if (speed_->isEnabled() && !speed_->currentData().toBool()) {
        const QString speed = speed_->currentText();
        const uint8_t at2400 = speed == "2400" ? 1 : 0;
        if (!WriteMemory(link, kSpeed2400, &at2400, 1)) return kStageSpeed2400;
        if (!WriteMenu(link, kMenuSpeed, NumberOf(speed == kDallasKey ? kSpeedDallasKey : speed)))
            return kStageSpeed;
    }
    const auto prompt = static_cast<uint8_t>(defaultPrompt_);
    if (!WriteMemory(link, kDefaultPrompt, &prompt, 1)) return kStageDefaultPrompt;
    uint8_t code[4];
    platform::WriteLe32(code, CodeValue(Bytes(Edit(205)->text())));
    if (!WriteMemory(link, kCode, code, sizeof code)) return kStageCode;
    const SerialPrompts prompts = SerialPromptsShown();
    const SerialArea area = EncodeSerialArea(prompts);
    if (!WriteMemory(link, kSerialArea, area.data(), area.size())) return kStageSerialArea;
    const uint8_t flags = EncodeSerialFlags(prompts);
    if (!WriteMemory(link, kSerialFlags, &flags, 1)) return kStageSerialFlags;
    return std::nullopt;
}

bool CPadPropertiesDlg::WriteMenu(IEngineLink* link, uint16_t code, uint32_t value) {
    // Any reply counts: a keypad that answers another code has taken it too.
    uint8_t reply[kReplyBufferSize] = {};
    return SendBusCommand(link, static_cast<uint16_t>(address), code, CMD_WRITE_SETTING, value,
                          reply) == MODULE_OK;
}

bool CPadPropertiesDlg::WriteMemory(IEngineLink* link, uint32_t at, const uint8_t* bytes,
                                    size_t count) {
    return WriteModuleMemory(link, static_cast<uint16_t>(address), at, bytes, count) == MODULE_OK;
}

}  // namespace pad
