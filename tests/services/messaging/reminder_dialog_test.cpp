// The reminder dialog and its presenter offscreen: one dialog at a time, the
// answers, and the worker's report.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <deque>

#include "platform/ui/message_box.h"
#include "services/messaging/main_view.h"
#include "services/messaging/ui/reminder_dlg.h"
#include "services/messaging/ui/reminder_presenter.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/support/qt_test_application.h"

namespace {

using notifex::CReminderRequest;
using notifex::CreminderDlg;

// Runs the GUI side of a post at once (the tests run on the GUI thread).
class DirectView : public notifex::IMainView {
public:
    void SetControlText(int, const std::string&) override {}
    // Runs posted GUI work inside the call, so a test sees its effects as soon as the post
    // returns.
    void PostToGui(std::function<void()> f) override { f(); }
};

// The default worker only queues jobs in jobs_, so each test decides when, and whether, a job
// runs; boxes_ records message boxes instead of showing them.
class ReminderDialogTest : public ::testing::Test {
protected:
    // Widgets can only be built once a QApplication exists.
    void SetUp() override { support_test::EnsureQtApplication(); }
    notifex::RunOnWorker Worker() {
        return [this](notifex::WorkerJob job) { jobs_.push_back(std::move(job)); };
    }
    // The same tank and contact pair is what the presenter treats as the same offer.
    static CReminderRequest Request(const std::string& tank, const std::string& contact) {
        return {tank, "REORDER", "Fleet Ltd", "Dear Ann\r\n\r\nPlease order oil.", "ops@example.com", "EMAIL",
                "120", contact};
    }

    platform::MessageBoxRecorder boxes_;
    std::deque<notifex::WorkerJob> jobs_;
    notifex::CServiceContext context_;
};

// Both boxes start unticked and OK is not the default button; the screenshot is saved to the
// configured folder.
TEST_F(ReminderDialogTest, ShowsTheOfferUnticked) {
    CreminderDlg d(Request("3", "7"), Worker());
    d.show();
    EXPECT_EQ(d.windowTitle(), "Notifex Alert");
    EXPECT_EQ(d.findChild<QLabel*>("1037")->text(), "ops@example.com\r\nFleet Ltd");
    EXPECT_EQ(d.findChild<QLabel*>("1038")->text(), "3");
    EXPECT_EQ(d.findChild<QLabel*>("1039")->text(), "REORDER");
    auto* text = d.findChild<QPlainTextEdit*>("1040");
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(d.findChild<QCheckBox*>("1035")->isChecked());
    EXPECT_FALSE(d.findChild<QCheckBox*>("1036")->isChecked());
    // Because OK is not the default, Return does not press it, as the next test relies on.
    EXPECT_FALSE(d.findChild<QAbstractButton*>("1013")->property("default").toBool());
    QDir().mkpath(VANTOR_SCREENSHOT_DIR);
    EXPECT_TRUE(d.grab().save(QString(VANTOR_SCREENSHOT_DIR) + "/messaging_reminder_dialog.png"));
}

// Even with Send ticked, Return accepts and Cancel ("2") rejects; both close the dialog and
// neither queues a worker job.
TEST_F(ReminderDialogTest, EnterAndCancelDoNothing) {
    for (bool enter : {true, false}) {
        CreminderDlg d(Request("3", "7"), Worker());
        d.show();
        QTest::mouseClick(d.findChild<QCheckBox*>("1035"), Qt::LeftButton);
        if (enter) {
            QTest::keyClick(&d, Qt::Key_Return);
            EXPECT_EQ(d.result(), QDialog::Accepted);
        } else {
            QTest::mouseClick(d.findChild<QAbstractButton*>("2"), Qt::LeftButton);
            EXPECT_EQ(d.result(), QDialog::Rejected);
        }
        EXPECT_FALSE(d.isVisible());
        EXPECT_TRUE(jobs_.empty());
    }
}

// OK hands the job to the worker and disables OK and Cancel while it is out, so a second press
// cannot queue a second job.
TEST_F(ReminderDialogTest, OkWaitsForTheWorkerAndReports) {
    bool runJob = false;
    notifex::RunOnWorker worker = [&](notifex::WorkerJob job) {
        jobs_.push_back(std::move(job));
        runJob = true;
    };
    CreminderDlg d(Request("3", "7"), worker);
    d.show();
    QTest::mouseClick(d.findChild<QCheckBox*>("1035"), Qt::LeftButton);
    QTest::mouseClick(d.findChild<QAbstractButton*>("1013"), Qt::LeftButton);
    ASSERT_TRUE(runJob);
    EXPECT_FALSE(d.findChild<QAbstractButton*>("1013")->isEnabled());
    EXPECT_FALSE(d.findChild<QAbstractButton*>("2")->isEnabled());
    EXPECT_TRUE(d.isVisible());
    // The job against a database that is not there: the dialog stays with its buttons back.
    context_.connectText = "DSN=NoSuchSource";
    // The job runs with the worker's context and returns the continuation for the GUI; after the
    // database failure, that continuation re-enables the buttons and shows no box.
    notifex::GuiContinuation done = jobs_.front()(context_);
    jobs_.pop_front();
    done();
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.findChild<QAbstractButton*>("1013")->isEnabled());
    EXPECT_EQ(boxes_.Count(), 0u);
}

// Once the mail was tried its result box comes, whatever the database did
// after it; a history row refused after a sent mail leaves the dialog open
// with "Send" unticked, so that OK again mails nothing.
TEST_F(ReminderDialogTest, TheMailsResultBoxComesWhateverFollows) {
    // A demo database with a real MessageHistory table, so the history insert can be made to fail
    // with a trigger.
    vantor::testing::TempDatabase db({.demo = true});
    context_.connectText = db.ConnectionText();
    context_.localTime = notifex::LocalTimeNow;
    int mails = 0;
    int code = 0;
    // The fake mail back-end counts its calls and answers the code chosen by the case, 0 for sent
    // and 2 for not sent.
    context_.mailBackend.mailIt = [&](const char*, const char*, const char*, const char*, int, const char*, int,
                                      const char*, const char*) {
        ++mails;
        return code;
    };
    // The worker's job and the GUI's continuation, one after the other.
    notifex::RunOnWorker worker = [this](notifex::WorkerJob job) {
        if (notifex::GuiContinuation done = job(context_)) done();
    };
    const struct {
        const char* name;
        int code;
        bool historyRefused;
        const char* box;
        unsigned icon;
    } cases[] = {
        {"sent", 0, false, "Reminder have been sent", platform::MB_ICONINFORMATION},
        {"not sent", 2, false, "Reminder could not be sent", platform::MB_ICONERROR},
        {"sent, history refused", 0, true, "Reminder have been sent", platform::MB_ICONINFORMATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropped first in every case, so a trigger from the previous case cannot refuse this
        // one's history row.
        db.Connect().Execute("DROP TRIGGER IF EXISTS RefuseReminder");
        if (c.historyRefused) {
            // The trigger aborts every insert into MessageHistory, so the mail goes out but its
            // history row is refused.
            db.Connect().Execute(
                "CREATE TRIGGER RefuseReminder BEFORE INSERT ON MessageHistory "
                "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        }
        boxes_.Clear();
        mails = 0;
        code = c.code;
        CreminderDlg d(Request("1", "7"), worker);
        d.show();
        auto* send = d.findChild<QCheckBox*>("1035");
        auto* ok = d.findChild<QAbstractButton*>("1013");
        QTest::mouseClick(send, Qt::LeftButton);
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(mails, 1);
        const auto boxes = boxes_.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_EQ(boxes[0].caption, "Information");
        EXPECT_EQ(boxes[0].flags & platform::MB_ICONMASK, c.icon);
        // Send is unticked after every case, so a later OK cannot mail again.
        EXPECT_FALSE(send->isChecked());
        EXPECT_EQ(d.isVisible(), c.historyRefused);
        if (!c.historyRefused) continue;
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_TRUE(send->isEnabled());
        // The second OK, with Send unticked, neither mails nor adds a box, and this time it closes
        // the dialog.
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(mails, 1);
        EXPECT_EQ(boxes_.Count(), 1u);
        EXPECT_FALSE(d.isVisible());
    }
}

// Offers queue in order; the same tank and contact while still waiting is refused as
// AlreadyWaiting. OpenDialog opens the front offer, and after Detach no offer is taken.
TEST_F(ReminderDialogTest, ThePresenterShowsOneAtATimeAndDropsDuplicates) {
    QWidget owner;
    DirectView view;
    notifex::CQtReminderPresenter presenter(&owner, view, Worker());
    using Offer = notifex::IReminderPresenter::Offer;
    EXPECT_EQ(presenter.OfferReminder(Request("1", "7")), Offer::Queued);
    EXPECT_EQ(presenter.OfferReminder(Request("2", "8")), Offer::Queued);
    EXPECT_EQ(presenter.OfferReminder(Request("1", "7")), Offer::AlreadyWaiting);
    CreminderDlg* first = presenter.OpenDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Request().tankText, "1");
    first->reject();
    // Processes pending deferred deletions, so the rejected dialog is gone before the next
    // OpenDialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CreminderDlg* second = presenter.OpenDialog();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Request().tankText, "2");
    // Closed, the first may be offered again.
    EXPECT_EQ(presenter.OfferReminder(Request("1", "7")), Offer::Queued);
    presenter.Detach();
    EXPECT_EQ(presenter.OfferReminder(Request("3", "9")), Offer::NoWindow);
}

}  // namespace
