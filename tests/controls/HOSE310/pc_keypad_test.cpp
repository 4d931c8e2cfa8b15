// The PC keypad: the screens a reel host's replies carry, what the dialog
// shows of them, the entries it sends back, and its keys, timed screens and
// errors against a scripted host.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "controls/HOSE310/pc_keypad_dlg.h"
#include "controls/HOSE310/pc_keypad_screen.h"
#include "platform/ui/message_box.h"
#include "tests/controls/HOSE310/reel_test_support.h"

namespace {

using reel_test::KeyOf;
using reel_test::ScreenReply;
using Bytes = std::vector<uint8_t>;

TEST(PcKeypadScreenTest, RepliesOfOtherLengthsCarryNoScreen) {
    // The fields are selector 0x0121, mode 0x8B, two text lines, next page 0x0120, display time
    // 30, and three tail bytes. The second line is 17 characters long, one more than a line holds.
    ScreenReply s{0x0121, 0x8B, "Enter PIN:", "0123456789ABCDEFG", 0x0120, 30, {1, 2, 3}};
    const Bytes bytes = s.Bytes();
    const auto screen = hose::ParseKeypadReply(bytes.data(), bytes.size());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->selector, 0x0121u);
    // 0x8B is 1000 1011; dropping bit 7 leaves 0x0B, which is 11.
    EXPECT_EQ(screen->mode, 11u);  // bit 7 ignored
    EXPECT_EQ(screen->nextPage, 0x0120u);
    EXPECT_EQ(screen->displayTime, 30u);
    EXPECT_EQ(screen->block[0], 0x20);
    // The tail sent after the screen starts at block[4].
    EXPECT_EQ(screen->block[4], 1);
    EXPECT_EQ(screen->line2, "0123456789ABCDEF");  // 16 characters at most
    // Twenty zero bytes whose length byte also says 20 are not a screen. The same bytes with a
    // length byte of 57 are refused too, since they claim more than they hold.
    Bytes short20(20, 0);
    short20[2] = 20;
    EXPECT_FALSE(hose::ParseKeypadReply(short20.data(), short20.size()));
    Bytes claims57 = short20;
    claims57[2] = 57;
    EXPECT_FALSE(hose::ParseKeypadReply(claims57.data(), claims57.size()));
}

TEST(PcKeypadScreenTest, DisplayRules) {
    struct Case {
        const char* line1;
        const char* line2;
        std::optional<std::string> info, bottom;
    };
    // A line1 ending in ':' becomes the info line with an empty bottom. Otherwise line2 is the
    // bottom and there is no info. Lines starting "R=" are laid out as the reel, dispensed volume
    // and valve state, taken from fixed columns. For example, "R= 12 D:   0.25 " still gives
    // DispVol 0.25, and "R=7" gives blanks for everything past its end.
    const Case cases[] = {
        {"Enter PIN:", "", "Enter PIN:", ""},
        {"Hello", "World", std::nullopt, "World"},
        {":leading", "x", std::nullopt, "x"},  // a ':' first counts for nothing
        {"R=  1 D=  12.50 ", "Vlv=1 R=   7.50 ", "Info",
         "Reel             1  DispVol =   12.50\nValve   Open   RemVol =    7.50"},
        {"R=  1 D=  12.50 ", "Vlv=0 Stopcode 2", "Info",
         "Reel             1  DispVol =   12.50\nValve Closed   Stopcode 2"},
        // Character 4 decides the valve; parts beyond a line's end are empty.
        {"R=7", "Vlv", "Info",
         "Reel             7  DispVol =        \nValve Closed   RemVol =        "},
        {"R= 12 D:   0.25 ", "ab", "Info",
         "Reel            12  DispVol =    0.25\nValve Closed   RemVol =        "},
    };
    for (const auto& c : cases) {
        const auto shown = hose::DisplayOf(c.line1, c.line2);
        EXPECT_EQ(shown.info, c.info) << c.line1;
        EXPECT_EQ(shown.bottom, c.bottom) << c.line1;
    }
}

TEST(PcKeypadScreenTest, NumberEntriesAsSixBcdDigits) {
    struct Case {
        const char* text;
        std::optional<uint32_t> word;
    };
    const Case cases[] = {
        {"12,5", 0x001250},   {"12.5", 0x001250},      {"0.5", 0x000050},
        {"12.345", 0x001234}, {"9999.99", 0x999999},   {"0.004", 0},
        {"abc", 0},           {"10000", std::nullopt}, {"9999.999", std::nullopt},
        {"-1", std::nullopt}, {"nan", std::nullopt},   {"inf", std::nullopt},
    };
    // Six packed BCD digits, four before the point and two after, with ',' accepted as the point.
    // For example, "12,5" is 0012.50, which gives 0x001250. Extra decimals do not spill over:
    // "12.345" keeps 12.34. Unreadable text such as "abc" is 0, while 10000, "9999.999",
    // negatives, nan and inf give no word.
    for (const auto& c : cases) EXPECT_EQ(hose::KeypadNumberWord(c.text), c.word) << c.text;
    // Text entries are cut to 16 bytes, and shorter ones are padded with zeros.
    const auto block = hose::KeypadTextBlock("12345678901234567890");
    EXPECT_EQ(std::string(block.begin(), block.end()), "1234567890123456");
    const auto shortBlock = hose::KeypadTextBlock("12");
    EXPECT_EQ(shortBlock[1], '2');
    EXPECT_EQ(shortBlock[2], 0);
}

class PcKeypadTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }
    reel_test::CScriptedHost& Host() { return engine_.Host(); }
    // Opens a dialog on page 0x0120 whose opening gets `first`.
    std::unique_ptr<hose::PcKeypadDlg> Open(const ScreenReply& first) {
        Host().Queue(first);
        auto d = std::make_unique<hose::PcKeypadDlg>();
        d->Prepare("", reel_test::kHost, 0x0120);
        d->OnInitDialog();
        d->show();
        return d;
    }
    static bool Shown(hose::PcKeypadDlg& d, const char* id) {
        return !d.findChild<QWidget*>(id)->isHidden();
    }
    // Lists the ids, without "id", of the keys left visible, in a fixed order: 228 EXIT, 226 STOP,
    // 224, 213 ENTER, and 204 the entry edit.
    static std::string Keys(hose::PcKeypadDlg& d) {
        std::string out;
        for (const char* id : {"id228", "id226", "id224", "id213", "id204"})
            if (Shown(d, id)) out += std::string(id + 2) + " ";
        return out;
    }
    static std::string Text(hose::PcKeypadDlg& d, const char* id) {
        return d.findChild<QLabel*>(id)->text().toStdString();
    }
    // Types into the entry edit and clicks ENTER (id213), as a user would.
    void Enter(hose::PcKeypadDlg& d, const char* text) {
        d.findChild<QLineEdit*>("id204")->setText(text);
        d.findChild<QPushButton*>("id213")->click();
    }

    reel_test::CScriptedEngine engine_;
    platform::MessageBoxRecorder boxes_;
};

TEST_F(PcKeypadTest, OpeningSendsKeyZeroAndEachScreenShowsItsKeys) {
    auto d = Open({0x0121, 0x8B, "Enter PIN:", "", 0, 0, {}});
    EXPECT_EQ(d->objectName(), "id214");
    EXPECT_EQ(d->windowTitle(), "Vantor PC Keypad (Mini)");
    const auto sent = Host().Requests();
    // Opening the dialog sent exactly one request: key 0 on page 0x0120.
    ASSERT_EQ(sent.size(), 1u);
    // 10 00 18 F0 20 01 00, sixteen zero bytes, the checksum.
    EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 7),
              (Bytes{0x10, 0x00, 0x18, 0xF0, 0x20, 0x01, 0x00}));
    EXPECT_EQ(KeyOf(sent[0]).block, Bytes(16, 0));
    // Mode 0x8B is a secret entry: no STOP, the edit hides what is typed.
    EXPECT_EQ(d->Mode(), 11u);
    EXPECT_EQ(d->Selector(), 0x0121u);
    // STOP (226) is missing from a secret-entry screen.
    EXPECT_EQ(Keys(*d), "228 224 213 204 ");
    EXPECT_EQ(d->findChild<QLineEdit*>("id204")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Text(*d, "id212"), "Enter PIN:");
    EXPECT_EQ(d->findChild<QPushButton*>("id228")->iconSize(), QSize(51, 51));

    // A secret of 20 characters: its first 16, no terminator.
    Host().Queue(ScreenReply{0x0122, 12, "Text:", "plain", 0, 0, {}});
    Enter(*d, "abcdefghijklmnopqrst");
    auto key = KeyOf(Host().Requests().back());
    EXPECT_EQ(key.page, 0x0121);
    // Key 3 carries an entry: the same key is sent for secret, text and number entries.
    EXPECT_EQ(key.key, 3);
    EXPECT_EQ(std::string(key.block.begin(), key.block.end()), "abcdefghijklmnop");
    // Mode 12 shows what is typed; the edit is emptied for the new screen.
    EXPECT_EQ(d->findChild<QLineEdit*>("id204")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(d->findChild<QLineEdit*>("id204")->text(), "");
    EXPECT_EQ(Text(*d, "id225"), "plain");

    // A message screen: ENTER sends no entry and hides every key until the reply.
    Host().Queue(ScreenReply{0x0123, 1, "Note", "press ENTER", 0, 0, {9, 9}});
    Enter(*d, "ab");
    Host().Queue(std::nullopt);  // the reply does not come: keys stay hidden behind the box
    // With no reply, the "not responding" box comes up. Cancelling it ends the dialog with result
    // 0 and hides it.
    boxes_.QueueAnswer(platform::IDCANCEL);
    Enter(*d, "typed");
    key = KeyOf(Host().Requests().back());
    EXPECT_EQ(key.page, 0x0123);
    // ENTER on a message screen ignores what was typed: block[0] stays 0, and the tail {9, 9} goes
    // back at block[4] as received.
    EXPECT_EQ(key.block[4], 9);  // the block as the module sent it
    EXPECT_EQ(key.block[0], 0x00);
    EXPECT_EQ(Keys(*d), "");
    EXPECT_EQ(d->result(), 0);
    EXPECT_TRUE(d->isHidden());
}

TEST_F(PcKeypadTest, ANumberEntryBecomesSixBcdDigitsAndTheRestGoesBackAsReceived) {
    const Bytes tail{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC};
    auto d = Open({0x0122, 10, "Volume (l):", "", 0x0999, 0x0888, tail});
    Host().Queue(ScreenReply{0x0124, 20, "R=  1 D=   0.00 ", "Vlv=1 R=  12.50 ", 0x0124, 10, {}});
    Enter(*d, "12,5");
    const auto key = KeyOf(Host().Requests().back());
    EXPECT_EQ(key.key, 3);
    // 0x001250 is stored low byte first as 50 12 00, followed by a zero fourth byte. The 12 tail
    // bytes then fill block[4..15] unchanged.
    Bytes expected{0x50, 0x12, 0x00, 0x00};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(key.block, expected);
}

TEST_F(PcKeypadTest, AVolumeSixDigitsCannotHoldIsRefusedAndKept) {
    auto d = Open({0x0122, 10, "Volume (l):", "", 0, 0, {}});
    // 10000 needs five integer digits and -1 is negative. Each is refused with one box, and
    // nothing is sent beyond the opening. The text and keys are left as they were.
    for (const char* text : {"10000", "-1"}) {
        boxes_.Clear();
        Enter(*d, text);
        EXPECT_EQ(Host().Requests().size(), 1u) << text;  // the opening only
        ASSERT_EQ(boxes_.Texts().size(), 1u) << text;
        EXPECT_EQ(d->findChild<QLineEdit*>("id204")->text(), text);
        EXPECT_EQ(Keys(*d), "228 224 213 204 ");
    }
}

// A text or secret entry goes to the host as Latin-1 bytes: one with a
// character outside them is refused with the entry named, nothing sent and
// the entry kept; "é" and "Ø" go as their bytes.
TEST_F(PcKeypadTest, AnEntryTheHostCannotHoldIsRefusedAndKept) {
    struct Case {
        uint8_t mode;  // 11 secret, 12 text
        const char* text;
        bool refused;
        Bytes sent;
    };
    const Case cases[] = {
        {12, "M\u00FCller \u0141\u00F3d\u017A", true, {}},
        {11, "\u20AC12", true, {}},
        {12, "\u00E9t\u00E9 \u00D8", false, {0xE9, 't', 0xE9, ' ', 0xD8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        boxes_.Clear();
        // Counted before Open, so the opening itself adds one request.
        const size_t before = Host().Requests().size();
        auto d = Open({0x0122, c.mode, "Job:", "", 0, 0, {}});
        // Only the accepted entry gets a reply; a refused entry never reaches the host.
        if (!c.refused) Host().Queue(ScreenReply{0x0124, 20, "Thanks", "", 0x0120, 10, {}});
        Enter(*d, c.text);
        if (c.refused) {
            EXPECT_EQ(Host().Requests().size(), before + 1);  // the opening only
            EXPECT_EQ(controls_test::RefusedField(boxes_), "Entry");
            EXPECT_EQ(d->findChild<QLineEdit*>("id204")->text(), QString::fromUtf8(c.text));
            continue;
        }
        EXPECT_EQ(boxes_.Count(), 0u);
        const auto key = KeyOf(Host().Requests().back());
        EXPECT_EQ(key.key, 3);
        Bytes expected = c.sent;
        // Latin-1 bytes padded with zeros to the 16-byte block.
        expected.resize(16, 0);
        EXPECT_EQ(key.block, expected);
    }
}

TEST_F(PcKeypadTest, TimedScreensGoOnAfterTheirTimeAndEndOnPageZero) {
    // A timed screen leaves the keys as they were: STOP stays on offer.
    auto d = Open({0x0124, 20, "R=  1 D=   0.00 ", "Vlv=1 R=   5.00 ", 0x0120, 30, {}});
    // A timed screen offers only EXIT and STOP.
    EXPECT_EQ(Keys(*d), "228 226 ");
    // The display time counts tenths of a second: 30 gives 3000 ms, and 1 gives 100 ms in the next
    // test.
    EXPECT_EQ(d->DisplayTimerMs(), 3000);
    EXPECT_EQ(Text(*d, "id212"), "Info");
    EXPECT_EQ(Text(*d, "id225"),
              "Reel             1  DispVol =    0.00\nValve   Open   RemVol =    5.00");
    Host().Queue(ScreenReply{0x0124, 20, "R=  1 D=   5.00 ", "Vlv=0 Stopcode 0", 0, 30, {}});
    // Called directly instead of waiting. The timer sends key 0 on the reply's next page, 0x0120.
    d->OnTimer();
    const auto key = KeyOf(Host().Requests().back());
    EXPECT_EQ(key.page, 0x0120);
    EXPECT_EQ(key.key, 0);
    EXPECT_EQ(Text(*d, "id225"),
              "Reel             1  DispVol =    5.00\nValve Closed   Stopcode 0");
    // The new reply's time of 30 restarts the timer.
    EXPECT_EQ(d->DisplayTimerMs(), 3000);
    // This reply named page 0, so the timer ends the dialog with result 0 and sends nothing.
    d->OnTimer();
    EXPECT_EQ(Host().Requests().size(), 2u);  // nothing more sent
    EXPECT_TRUE(d->isHidden());
    EXPECT_EQ(d->result(), 0);

    // Display time 0 starts no timer.
    auto still = Open({0x0124, 20, "Hold:", "", 0x0120, 0, {}});
    // -1 means no timer is running.
    EXPECT_EQ(still->DisplayTimerMs(), -1);
    EXPECT_EQ(Text(*still, "id212"), "Hold:");
}

TEST_F(PcKeypadTest, TheTimerRunsOnTheEventLoop) {
    // A time of 1 gives a 100 ms timer. The reply's next page is 0, so the event loop firing it is
    // enough to end the dialog.
    auto d = Open({0x0124, 20, "R=  1 D=   0.00 ", "Vlv=0 Stopcode 0", 0, 1, {}});
    EXPECT_EQ(d->DisplayTimerMs(), 100);
    EXPECT_TRUE(support_test::ProcessQtEventsUntil([&] { return d->isHidden(); }, 5000));
    EXPECT_EQ(d->result(), 0);
}

TEST_F(PcKeypadTest, StopSendsKey20AndEndsWith226AlsoAfterCancel) {
    auto d = Open({0x0124, 20, "R=  1 D=   0.00 ", "Vlv=1 R=   5.00 ", 0x0124, 10, {}});
    // STOP gets no reply, and the "not responding" box is cancelled.
    boxes_.QueueAnswer(platform::IDCANCEL);  // no reply to STOP
    d->findChild<QPushButton*>("id226")->click();
    const auto key = KeyOf(Host().Requests().back());
    EXPECT_EQ(key.key, 20);
    EXPECT_EQ(key.page, 0x0124);
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Module is not responding"});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Process. An error occured!");
    // STOP still ends with kKeypadStop despite the cancel, and its timer is stopped.
    EXPECT_EQ(d->result(), hose::kKeypadStop);
    EXPECT_EQ(d->DisplayTimerMs(), -1);
}

TEST_F(PcKeypadTest, AReplyOfAnotherLengthIsNoReplyAndRetrySendsTheSameKeyAgain) {
    auto d = Open({0x0121, 11, "Enter PIN:", "", 0, 0, {}});
    Bytes twenty(20, 0);
    twenty[2] = 20;
    // The checksum is made valid, so only the length marks this 20-byte frame as no reply.
    SetFrameChecksum(twenty.data());
    Host().Queue(twenty);
    Host().Queue(ScreenReply{0x0122, 10, "Volume (l):", "", 0, 0, {}});
    // Retry resends the identical request (sent[1] equals sent[2]). The queued volume screen then
    // answers it, and the dialog moves on to mode 10.
    boxes_.QueueAnswer(platform::IDRETRY);
    Enter(*d, "1234");
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Module is not responding"});
    const auto sent = Host().Requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], sent[2]);
    EXPECT_EQ(d->Mode(), 10u);
    EXPECT_FALSE(d->isHidden());
}

TEST_F(PcKeypadTest, ExitAndEscSendNothing) {
    // Both ways out, the EXIT button and the Escape key, end with kKeypadExit and send nothing.
    for (bool esc : {false, true}) {
        auto d = Open({0x0121, 11, "Enter PIN:", "", 0, 0, {}});
        const size_t before = Host().Requests().size();
        if (esc)
            QTest::keyClick(d.get(), Qt::Key_Escape);
        else
            d->findChild<QPushButton*>("id228")->click();
        EXPECT_EQ(d->result(), hose::kKeypadExit) << esc;
        EXPECT_EQ(Host().Requests().size(), before) << esc;
        EXPECT_TRUE(d->findChild<QPushButton*>("id228")->icon().isNull());
    }
}

TEST_F(PcKeypadTest, WithoutAnEngineNothingIsSentAndTheLastLinesStay) {
    auto d = Open({0x0121, 11, "Enter PIN:", "first", 0, 0, {}});
    // With the engine unreachable, the entry is not sent and no box appears. The last screen's
    // lines and keys stay as they were.
    engine_.State().unreachable = true;
    Enter(*d, "1234");
    EXPECT_EQ(Host().Requests().size(), 1u);
    EXPECT_TRUE(boxes_.Texts().empty());
    EXPECT_EQ(Text(*d, "id212"), "Enter PIN:");
    EXPECT_EQ(Text(*d, "id225"), "first");
    EXPECT_EQ(Keys(*d), "228 224 213 204 ");
}

TEST_F(PcKeypadTest, RunEndsWithTheResultOfItsEnd) {
    // An opening the module never answers, cancelled: 0 before the dialog shows.
    boxes_.QueueAnswer(platform::IDCANCEL);
    hose::PcKeypadDlg cancelled;
    EXPECT_EQ(cancelled.Run("", reel_test::kHost, 0x0120), 0);
    // EXIT in the running dialog.
    Host().Queue(ScreenReply{0x0121, 11, "Enter PIN:", "", 0, 0, {}});
    support_test::WhenModal([](QWidget& d) { d.findChild<QPushButton*>("id228")->click(); });
    hose::PcKeypadDlg exited;
    EXPECT_EQ(exited.Run("", reel_test::kHost, 0x0140), hose::kKeypadExit);
    // Run opens on the page it is given, here 0x0140.
    EXPECT_EQ(KeyOf(Host().Requests().back()).page, 0x0140);
}

}  // namespace
