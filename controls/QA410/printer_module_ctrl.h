// The control that shows one printer module: its state picture with the
// address on it, tooltips, and the context menu that opens the module's
// transactions, users, job numbers and receipt, the address change and the
// reboot. CQA410Ctrl and CQA310Ctrl are the two libraries' classes.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

#include "controls/QA410/printer_library.h"
#include "controls/framework/module_ctrl_base.h"

namespace qa {

// Context-menu commands.
constexpr int kCmdTransactions = 101;
constexpr int kCmdChangeAddress = 102;
constexpr int kCmdUsers = 103;
constexpr int kCmdEditReceipt = 108;
constexpr int kCmdJobNumbers = 109;
constexpr int kCmdReboot = 110;

class CPrinterModuleCtrl : public controls::CModuleCtrlBase {
public:
    CPrinterModuleCtrl(QWidget* parent, const PrinterLibrary& library);

    const PrinterLibrary& Library() const { return library_; }
    int CurrentBitmapId() const { return bitmap_; }

    void OnStatus(int state) override;
    void Serialize(platform::CArchive& archive) override;
    std::vector<controls::MenuEntry> ContextMenuEntries() override;
    void OnCommand(int id) override;
    controls::FrameworkDialogs DialogSpec() const override;
    const QImage* CurrentBitmap() const override;
    QString ToolTipText() const override;

protected:
    void OnDraw(QPainter& painter) override;

private:
    const PrinterLibrary& library_;
    int bitmap_;
    int previousBitmap_ = 0;
};

class CQA410Ctrl final : public CPrinterModuleCtrl {
public:
    explicit CQA410Ctrl(QWidget* parent) : CPrinterModuleCtrl(parent, kQA410Library) {}
};

class CQA310Ctrl final : public CPrinterModuleCtrl {
public:
    explicit CQA310Ctrl(QWidget* parent) : CPrinterModuleCtrl(parent, kQA310Library) {}
};

}  // namespace qa
