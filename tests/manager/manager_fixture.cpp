/*
 * Builds a manager program folder for window tests and checks how windows lay out their values on
 * the screen. The constructor registers the "VantorDB" data source, creates the start folder and,
 * as its options ask, links the brand library and copies the language file, icon and pictures from
 * the distribution folder. Context, SetIni, UseSecondLanguageFile and RemoveFile all work on that
 * folder. EnsureApplication creates the Qt application once, with user settings in a process-wide
 * temporary folder. ExpectValuesWhole uses TextRoom, NameOf and ScreenRoomOf to check that the
 * window fits the screen, that values are shown from their first character, and that scroll areas
 * scroll sideways only when their content needs it.
 */
#include "tests/manager/manager_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "platform/ini/ini.h"
#include "platform/odbc/odbc.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/support/qt_events.h"
#include "tests/support/qt_test_application.h"

namespace manager_test {
namespace {

namespace fs = std::filesystem;

// Path of a file in the build's distribution folder.
std::string Dist(const std::string& name) {
    return std::string(VANTOR_DIST_DIR) + "/" + name;
}

// Overwrites, so a file already at the destination is replaced.
void Copy(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// QLineEdit draws its text inside the style's contents rectangle, less its text margins and
// two pixels on either side.
int TextRoom(const QLineEdit& box) {
    QStyleOptionFrame option;
    option.initFrom(&box);
    option.rect = box.contentsRect();
    // The frame width counts only when the box has a frame.
    option.lineWidth =
        box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    const QRect contents = box.style()->subElementRect(QStyle::SE_LineEditContents, &option, &box);
    // For example, a contents rectangle 100 px wide with no text margins leaves 96 px.
    return contents.marginsRemoved(box.textMargins()).width() - 2 * 2;
}

// A line edit inside a combo box is named after the combo box, so fixedForm entries and messages
// use the combo's name.
std::string NameOf(const QLineEdit& box) {
    if (auto* combo = qobject_cast<QComboBox*>(box.parentWidget())) {
        return combo->objectName().toStdString();
    }
    return box.objectName().toStdString();
}

}  // namespace

CManagerFixture::CManagerFixture(FixtureOptions options) {
    // The system database's data source exists before the first connection (the language
    // file's) of the process.
    vantor::testing::TempDatabase::RegisterDataSource("VantorDB");
    fs::create_directories(StartFolder());
    // The brand library is linked rather than copied.
    if (options.brand) fs::create_symlink(Dist("brand.so"), File("brand.so"));
    if (options.language) Copy(Dist("lang.lan"), File("lang.lan"));
    if (options.icon) Copy(Dist("Company.ico"), File("Company.ico"));
    if (options.pictures) {
        // Pictures come from the distribution's manager subfolder and go straight into the start
        // folder.
        for (const char* picture : {"Background.bmp", "Background.svg", "Aboutlogo.bmp"})
            Copy(Dist(std::string("manager/") + picture), StartFolder() + "/" + picture);
    }
}

void CManagerFixture::SetIni(const std::string& section, const std::string& key,
                             const std::string& value) const {
    platform::Ini::WriteString(section, key, value, Ini());
}

manager::CManagerContext CManagerFixture::Context(int16_t accessLevel) const {
    manager::CManagerContext context = manager::CManagerContext::ForStartFolder(StartFolder());
    context.SetAccessLevel(accessLevel);
    return context;
}

void CManagerFixture::UseSecondLanguageFile() const {
    platform::odbc::Connection db("DRIVER=SQLite3;Database=" + File("lang.lan"));
    // The column has to be added before the updates below can fill it.
    db.Execute("ALTER TABLE HUBROM ADD COLUMN Svenska TEXT");
    db.Execute("UPDATE HUBROM SET Svenska='OK' WHERE ID=1104");
    db.Execute("UPDATE HUBROM SET Svenska='Avbryt' WHERE ID=1105");
    // The id gets a NULL English text and only a Swedish one.
    db.Execute("INSERT INTO HUBROM (ID, English, Svenska) VALUES (?, NULL, 'tom')", {kNullCellId});
    db.Execute("DELETE FROM HUBROM WHERE ID=?", {kMissingId});
}

void CManagerFixture::RemoveFile(const std::string& relative) const {
    fs::remove(File(relative));
}

std::string SettingsFolder() {
    // Created once per process, on the first call; every later call returns the same path.
    static const support_test::TempDir folder;
    return folder.Path();
}

void EnsureApplication() {
    // An application that already exists is kept, and the settings path is then left as it is.
    if (QApplication::instance()) return;
    support_test::EnsureQtApplication();
    // User-scope INI settings go to the temporary folder rather than the user's own settings.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(SettingsFolder()));
}

void ProcessEvents(int ms) {
    support_test::ProcessQtEvents(ms);
}

void OnNextModal(std::function<void(QWidget&)> action) {
    // The timer has no parent and polls every 5 ms until a visible modal widget appears, for as
    // long as none does.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        // The timer is stopped before the action runs, so a nested event loop inside the action
        // cannot fire it and run the action twice; deleteLater frees it afterwards.
        timer->stop();
        timer->deleteLater();
        action(*modal);
    });
    timer->start();
}

bool SaveScreenshot(QWidget& widget, const std::string& file) {
    const std::string folder = std::string(VANTOR_TEST_BINARY_DIR) + "/screenshots/manager";
    std::error_code ec;
    // The error_code overload keeps a failed folder creation from throwing; the save then returns
    // false.
    fs::create_directories(folder, ec);
    return widget.grab().save(QString::fromStdString(folder + "/" + file + ".png"));
}

void ExpectValuesWhole(QWidget& window, const std::set<std::string>& fixedForm) {
    const QScreen* screen = window.screen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(area.contains(frame))
        << window.objectName().toStdString() << ": " << frame.width() << " x " << frame.height()
        << " at " << frame.x() << ", " << frame.y() << " on " << area.width() << " x "
        << area.height();
    // The returned image is unused.
    window.grab();  // the boxes settle their scrolling as they paint
    for (QLineEdit* box : window.findChildren<QLineEdit*>()) {
        if (!box->isVisibleTo(&window) || box->text().isEmpty()) continue;
        const std::string what = window.objectName().toStdString() + " " + NameOf(*box) + " \"" +
                                 box->text().left(30).toStdString() + "\"" +
                                 (box->hasFocus() ? " (focused)" : "");
        const int room = TextRoom(*box);
        // Fixed-form text must fit the room with one pixel to spare.
        if (fixedForm.count(NameOf(*box))) {
            EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()) + 1, room) << what;
        }
        // The left end of the text room, halfway down the box. For example, width 120 and room 96
        // give x = 60 - 48 = 12. Position 0 there means the text is not scrolled sideways.
        const QPoint textStart(box->width() / 2 - room / 2, box->height() / 2);
        EXPECT_EQ(box->cursorPositionAt(textStart), 0) << what;
    }
    // A label of a value of fixed form (a scaled volume) shows it whole.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        const std::string name = label->objectName().toStdString();
        if (!fixedForm.count(name) || !label->isVisibleTo(&window)) continue;
        // The label's room is its contents width less its margin and indent on both sides.
        const int room = label->contentsRect().width() - 2 * label->margin() - 2 * label->indent();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), room)
            << window.objectName().toStdString() << " " << name << " \""
            << label->text().toStdString() << "\"";
    }
    // Whatever does not fit the screen is reached by scrolling: only a content whose least
    // size exceeds what the screen leaves for it scrolls, and the form shows its left edge.
    for (QScrollArea* scroll : window.findChildren<QScrollArea*>()) {
        // Only visible, resizable areas that hold a content are checked.
        if (!scroll->widget() || !scroll->widgetResizable() || !scroll->isVisibleTo(&window)) {
            continue;
        }
        const QSize least = scroll->widget()->minimumSizeHint();
        const QSize room = ScreenRoomOf(*scroll);
        // The sideways bar must show exactly when the content's least width exceeds the room.
        EXPECT_EQ(scroll->horizontalScrollBar()->isVisibleTo(scroll), least.width() > room.width())
            << window.objectName().toStdString() << " scrolls sideways: its content's least width "
            << least.width() << " px, the screen's room " << room.width() << " px";
        EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0)
            << window.objectName().toStdString() << " is scrolled sideways";
    }
}

QSize ScreenRoomOf(const QScrollArea& scroll) {
    const QWidget& window = *scroll.window();
    const QScreen* screen = window.screen();
    // With no screen the room is unlimited, so nothing counts as too large.
    if (!screen) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    // The screen's available area less the window's frame, the window's other parts and
    // the area's own frame.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    const int border = 2 * scroll.frameWidth();
    // For example, an available area of 1280 x 720, a frame of 16 x 39, a window of 800 x 600 with
    // the area at 780 x 500, and a border of 2 leave 1242 x 579.
    QSize room = screen->availableGeometry().size() - frame - (window.size() - scroll.size()) -
                 QSize(border, border);
    // A content too tall for it has a scroll bar beside it, which takes room sideways.
    const QSize least = scroll.widget() ? scroll.widget()->minimumSizeHint() : QSize();
    const int bar = scroll.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &scroll);
    // The width is cut first, so a vertical bar can make a horizontal one needed, but not the
    // reverse.
    if (least.height() > room.height()) room.rwidth() -= bar;
    if (least.width() > room.width()) room.rheight() -= bar;
    return room;
}

void WaitUntilSettled(QWidget& window) {
    // A window takes its new size from layout requests handled one after another: its
    // size has settled when a round of events leaves it as it was. (Bounded, in rounds.)
    QSize before;
    for (int round = 0; round < 100 && window.size() != before; ++round) {
        before = window.size();
        ProcessEvents();
    }
}

}  // namespace manager_test
