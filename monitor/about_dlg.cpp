/*
 * Builds the About box from fixed dialog-unit rectangles: an icon label, the product and version
 * lines, and an OK button that accepts. The two texts come from static helpers that need no
 * dialog.
 */
#include "monitor/about_dlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "brand/brand.h"
#include "platform/fs/paths.h"
#include "platform/ui/qt/dialog_units.h"
#include "support/file_version.h"

namespace monitor {

std::string CAboutDlg::ProductText() {
    // A null product group leaves the text " Vistra2", with its leading space.
    const char* group = BrandGetProductGroupName();
    return std::string(group ? group : "") + " Vistra2";
}

std::string CAboutDlg::VersionText() {
    // An empty version string shows as "Version -".
    const std::string version = support::GetFileVersionString(platform::ExecutablePath().c_str());
    return "Version " + (version.empty() ? std::string("-") : version);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("id100");
    setWindowTitle("About Vistra2");
    const platform::CDialogUnits du(*this);
    auto* icon = new QLabel(this);
    icon->setObjectName("id101");
    // The unique_ptr owns the returned icon and deletes it once the pixmap value is taken; a null
    // icon leaves the label blank.
    if (std::unique_ptr<QIcon> brandIcon{BrandLoadMainIcon()})
        icon->setPixmap(brandIcon->pixmap(32, 32));
    icon->setGeometry(du.Rect(11, 17, 20, 20));
    auto* product = new QLabel(QString::fromStdString(ProductText()), this);
    product->setObjectName("id102");
    product->setGeometry(du.Rect(40, 10, 119, 8));
    auto* version = new QLabel(QString::fromStdString(VersionText()), this);
    version->setObjectName("id103");
    version->setGeometry(du.Rect(40, 25, 119, 8));
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    ok->setGeometry(du.Rect(178, 7, 50, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The 235 x 55 dialog-unit size is converted to pixels and fixed, so the box cannot be
    // resized.
    setFixedSize(du.Rect(0, 0, 235, 55).size());
}

}  // namespace monitor
