/*
 * Builds the Qt dialog in dialog units and implements IFetchView by looking up widgets by their
 * "id<n>" object names. The Update button and timer 0 both call CFetchPass::Run on the dialog's
 * thread. The pass is made last in the constructor and opened at once, because Open already writes
 * to the labels, the progress bar and the timer.
 */
#include "tools/download/fetcher_dialog.h"

#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "brand/brand.h"
#include "platform/ui/qt/dialog_units.h"
#include "support/file_version.h"

namespace download {

namespace {

QString IdName(int id) {
    // Example: 1004 gives "id1004".
    return QStringLiteral("id%1").arg(id);
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

std::string DownloadTitle() {
    // A null group name gives a title that starts with " Transaction Download".
    const char* group = BrandGetProductGroupName();
    return std::string(group ? group : "") + " Transaction Download  -> version[" +
           support::GetFileVersionString(nullptr) + "]";
}

CFetcherDialog::CFetcherDialog(CFetchPassOptions options, const std::string& title, QWidget* parent)
    : QDialog(parent), timer_(new QTimer(this)), progress_(nullptr) {
    setObjectName(IdName(102));
    setWindowTitle(Text(title));
    // Without an icon, the window keeps its default one.
    if (std::unique_ptr<QIcon> icon{BrandLoadMainIcon()}) setWindowIcon(*icon);
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 290, 134).size());

    auto label = [&](int id, const char* text, QRect r, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        // Captions get id 0 and no name, so Label never finds them.
        if (id) l->setObjectName(IdName(id));
        l->setAlignment(align | Qt::AlignVCenter);
        l->setGeometry(r);
        return l;
    };
    auto* last = new QGroupBox("Last Transactions:", this);
    last->setGeometry(du.Rect(7, 4, 276, 58));
    // Labels 1000 to 1003 stand 11 units apart, and SetLastLines puts slot 0, the oldest line, in
    // 1000 at the top.
    for (int i = 0; i < 4; ++i) label(1000 + i, "", du.Rect(14, 15 + 11 * i, 262, 9));

    label(0, "Module:", du.Rect(7, 66, 40, 9));
    label(1007, "", du.Rect(50, 66, 170, 9));
    label(0, "Last time:", du.Rect(7, 78, 40, 9));
    label(1008, "", du.Rect(50, 78, 90, 9));
    label(0, "Next time:", du.Rect(145, 78, 40, 9));
    label(1009, "", du.Rect(188, 78, 90, 9));
    auto* update = new QPushButton("Update", this);
    update->setObjectName(IdName(1004));
    update->setGeometry(du.Rect(233, 64, 50, 14));
    connect(update, &QPushButton::clicked, this, [this] { OnUpdate(); });

    auto* status = new QGroupBox("Status", this);
    status->setObjectName(IdName(228));
    status->setGeometry(du.Rect(7, 91, 276, 38));
    // progress_ starts as null and is set here, before the pass exists, because Open's first calls
    // reach SetProgress only through later passes but must find every widget.
    progress_ = new QProgressBar(this);
    progress_->setObjectName(IdName(230));
    progress_->setGeometry(du.Rect(14, 102, 196, 9));
    progress_->setTextVisible(false);
    label(1006, "n of nn ", du.Rect(212, 102, 64, 9), Qt::AlignRight);
    label(1005, "", du.Rect(14, 115, 262, 9));

    timer_->setObjectName(QStringLiteral("timer0"));
    connect(timer_, &QTimer::timeout, this, [this] { OnTimer(); });
    // The pass is made only after all widgets exist, because Open calls SetLastLines, SetModule,
    // SetTimes and the timer methods at once.
    pass_ = std::make_unique<CFetchPass>(std::move(options), *this);
    pass_->Open();
}

CFetcherDialog::~CFetcherDialog() = default;

QLabel* CFetcherDialog::Label(int id) const {
    // The widget is found by name on each call, and an id with no named label gives null.
    return findChild<QLabel*>(IdName(id));
}

// While a pass runs the dialog takes no input: it runs on this thread.
void CFetcherDialog::OnUpdate() {
    pass_->Run();
}
void CFetcherDialog::OnTimer() {
    pass_->Run();
}

void CFetcherDialog::SetActivity(const std::string& text) {
    Label(1005)->setText(Text(text));
}
void CFetcherDialog::SetModule(const std::string& text) {
    Label(1007)->setText(Text(text));
}

void CFetcherDialog::SetLastLines(const std::array<std::string, 4>& lines) {
    for (int i = 0; i < 4; ++i) Label(1000 + i)->setText(Text(lines[static_cast<size_t>(i)]));
}

void CFetcherDialog::SetProgressRange(int maximum) {
    progress_->setRange(0, maximum);
}

void CFetcherDialog::SetProgress(int position) {
    progress_->setValue(position);
}
void CFetcherDialog::SetCounter(const std::string& text) {
    Label(1006)->setText(Text(text));
}

void CFetcherDialog::SetTimes(const std::string& last, const std::string& next) {
    Label(1008)->setText(Text(last));
    Label(1009)->setText(Text(next));
}

void CFetcherDialog::StartTimer(int64_t periodMs) {
    // The cast to int holds because the cap of 35791 minutes gives at most 2147460000 ms, which is
    // below INT_MAX.
    timer_->start(static_cast<int>(periodMs));
}
void CFetcherDialog::StopTimer() {
    timer_->stop();
}

}  // namespace download
