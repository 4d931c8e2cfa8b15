/*
 * The printer module's control: a picture chosen by poll state, with the module's address in hex
 * drawn over it, and a context menu that opens the transactions, users, job number and receipt
 * dialogs. OnStatus maps each poll state to one of three pictures and repaints only when the
 * picture changes. ToolTipText and CurrentBitmap read the same bitmap_. The library entry is held
 * by reference and supplies the class name and the per-library dialog texts. The change-address
 * and reboot dialogs come from the framework, set up through DialogSpec.
 */
#include "controls/QA410/printer_module_ctrl.h"

#include <QPainter>

#include "controls/QA410/job_numbers_dlg.h"
#include "controls/QA410/printer_pictures.h"
#include "controls/QA410/receipt_dlg.h"
#include "controls/QA410/transactions_dlg.h"
#include "controls/QA410/users_dlg.h"
#include "controls/framework/control_drawing.h"

namespace qa {
namespace {

// Used both for the tooltip area and as the fixed size the control takes on a status change.
const QSize kControlSize(40, 60);

}  // namespace

CPrinterModuleCtrl::CPrinterModuleCtrl(QWidget* parent, const PrinterLibrary& library)
    : CModuleCtrlBase(parent), library_(library), bitmap_(kPictureServerOffline) {
    SetUpToolTips(kControlSize);
}

void CPrinterModuleCtrl::OnStatus(int state) {
    switch (state) {
        case controls::POLL_NOT_FOUND:
            bitmap_ = kPictureNotFound;
            break;
        case controls::POLL_CHANGED:
        case controls::POLL_UNCHANGED:
            bitmap_ = kPictureOnline;
            break;
        case controls::POLL_STARTING:
        case controls::POLL_NO_ENGINE:
            bitmap_ = kPictureServerOffline;
            break;
        default:
            // Any other state leaves the picture and size as they are.
            return;
    }
    // Repeated polls with the same outcome do not repaint.
    if (bitmap_ == previousBitmap_) return;
    previousBitmap_ = bitmap_;
    setFixedSize(kControlSize);
    InvalidateInParent();
}

void CPrinterModuleCtrl::Serialize(platform::CArchive& archive) {
    // The record is written with this library's own class name.
    SerializeClassRecord(archive, library_.className);
}

const QImage* CPrinterModuleCtrl::CurrentBitmap() const {
    return &PrinterPicture(bitmap_);
}

QString CPrinterModuleCtrl::ToolTipText() const {
    switch (bitmap_) {
        case kPictureNotFound:
            return "Printer module is not found";
        case kPictureOnline:
            return "Printer module is online";
        case kPictureServerOffline:
            return "Server is offline";
        default:
            // Any other picture has no tooltip.
            return {};
    }
}

void CPrinterModuleCtrl::OnDraw(QPainter& painter) {
    controls::DrawTransparentBitmap(painter, PrinterPicture(bitmap_), 0, 0);
    painter.setFont(controls::ControlFont("Arial", 6));
    painter.setPen(Qt::black);
    controls::DrawTextAt(painter, 15, 8,
                         QString::number(static_cast<uint32_t>(Address()), 16).toUpper());
}

std::vector<controls::MenuEntry> CPrinterModuleCtrl::ContextMenuEntries() {
    using K = controls::MenuEntry::Kind;
    return {{K::Command, kCmdTransactions, "Transactions"},
            {K::Command, kCmdUsers, "Users"},
            {K::Command, kCmdJobNumbers, "Jobnumber"},
            {K::Command, kCmdEditReceipt, "Edit Receipt"},
            controls::MenuEntry::Separator(),
            {K::ChangeAddress, kCmdChangeAddress, "Change Address"},
            controls::MenuEntry::Separator(),
            {K::Reboot, kCmdReboot, "Reboot Module"}};
}

void CPrinterModuleCtrl::OnCommand(int id) {
    switch (id) {
        case kCmdTransactions: {
            CTransactionsDlg dialog(this, library_);
            // Transactions, users and job numbers go through RunSettingsDialog. The receipt dialog
            // is instead given the address and server name directly and run with DoModal.
            RunSettingsDialog(dialog);
            break;
        }
        case kCmdUsers: {
            CUsersDlg dialog(this, library_);
            RunSettingsDialog(dialog);
            break;
        }
        case kCmdJobNumbers: {
            CJobNumbersDlg dialog(this);
            RunSettingsDialog(dialog);
            break;
        }
        case kCmdEditReceipt: {
            // The receipt is the same for every model: no data source name.
            CReceiptDlg dialog(this, library_);
            dialog.address = Address();
            dialog.serverName = ServerName();
            // Its result is not used.
            dialog.DoModal();
            break;
        }
        default:
            break;
    }
}

controls::FrameworkDialogs CPrinterModuleCtrl::DialogSpec() const {
    controls::FrameworkDialogs spec;
    // Only these fields are set; the rest keep FrameworkDialogs' defaults.
    spec.changeAddress.resourceId = 215;
    spec.changeAddress.lowest = 0x2000;
    spec.changeAddress.highest = 0x2999;
    spec.reboot.resourceId = 209;
    spec.reboot.heightUnits = 42;
    return spec;
}

}  // namespace qa
