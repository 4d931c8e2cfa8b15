/*
 * Checks how a message box picks its default button from its type and default-button flags. It
 * also checks how a recorder object stands in for the real box: it answers from queued replies
 * first, then with the default, and it records every box and beep. A finished recorder puts back
 * whatever hook was installed before it. With no hook at all, the box text goes to the log and the
 * call returns the default.
 */
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace platform {
namespace {

TEST(PlatformMessageBox, DefaultButtonFollowsTypeAndDefButtonFlags) {
    struct Case {
        unsigned flags;
        int expected;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},  // no third button: the first
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultMessageBoxButton(c.flags), c.expected) << std::hex << c.flags;
}

TEST(PlatformMessageBox, RecorderAnswersFromItsQueueThenWithTheDefault) {
    MessageBoxRecorder recorder;
    recorder.QueueAnswer(IDNO);
    // The queued IDNO answers the first box. The queue is then empty, so the second box gets its
    // default, IDOK.
    EXPECT_EQ(MessageBox("Delete?", "Vantor", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBox("Bitmap is empty!", "", MB_OK), IDOK);
    // A beep is recorded in its own list, so Count still counts only the two boxes.
    Beep(MB_ICONERROR);
    ASSERT_EQ(recorder.Count(), 2u);
    auto boxes = recorder.Boxes();
    EXPECT_EQ(boxes[0].text, "Delete?");
    EXPECT_EQ(boxes[0].caption, "Vantor");
    EXPECT_EQ(boxes[0].flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes[0].answer, IDNO);
    EXPECT_EQ(recorder.Texts()[1], "Bitmap is empty!");
    EXPECT_EQ(recorder.Beeps(), std::vector<unsigned>{MB_ICONERROR});
}

TEST(PlatformMessageBox, WithoutAHookTheBoxIsLoggedAndGetsItsDefault) {
    { MessageBoxRecorder nested; }  // a finished recorder puts the previous (empty) hook back
    test::LogCapture log;
    // MB_RETRYCANCEL with MB_DEFBUTTON2 makes Cancel the default, so IDCANCEL is returned without
    // any user action.
    EXPECT_EQ(MessageBox("Invalid bitmap file", "Monitor", MB_RETRYCANCEL | MB_DEFBUTTON2),
              IDCANCEL);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].second.find("Invalid bitmap file"), std::string::npos);
    Beep();  // nothing installed: no effect, no crash
}

}  // namespace
}  // namespace platform
