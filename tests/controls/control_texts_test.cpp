// Every control library drawn in every picture of its state table, with the
// widest texts its values allow (four-digit addresses at the top of each
// library's address range, every port group, 0 % and 100 %, the LED
// display's widest lines, two-digit tank numbers): no text leaves its
// control and no picture is empty.

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controls/DIO310/dio310_ctrl.h"
#include "controls/HOSE310/hose310_ctrl.h"
#include "controls/HOSE310/reel_pictures.h"
#include "controls/Levlo/levlo_ctrl.h"
#include "controls/NUM310/num310_ctrl.h"
#include "controls/PAD310/keypad_ctrl.h"
#include "controls/PAD310/keypad_pictures.h"
#include "controls/QA410/printer_module_ctrl.h"
#include "controls/QDSP310/qdsp310_ctrl.h"
#include "controls/VTR310/vtr310_ctrl.h"
#include "controls/leddisplay/led_pictures.h"
#include "platform/ui/message_box.h"
#include "sim/scenario.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using controls::CModuleCtrlBase;
using controls::POLL_CHANGED;
using controls::POLL_NO_ENGINE;
using controls::POLL_NOT_FOUND;
using controls::POLL_STARTING;
using Words = platform::ModuleStatusWords;

// The modules whose values the controls read from the engine: the PLC I/O
// and tank monitor analogue ports at 0 % and 100 % (and the tank pictures'
// levels around them), and a reel host with a four-digit reel number and its
// signal ports.
constexpr char kScenario[] =
    "[Module plc]\nType=DIO410\nAddress=5999\nStatus=text\n"
    "Pair.P1/p=0\nPair.P2/p=100\nPair.P3/p=0\nPair.P4/p=100\n"
    "[Module tanks]\nType=VTR410\nAddress=8999\nStatus=text\n"
    "Pair.P1/rv=500\nPair.P1/sv=250\nPair.P1/v=1000\nPair.P1/p=100\n"
    "Pair.P2/rv=500\nPair.P2/sv=250\nPair.P2/v=0\nPair.P2/p=0\n"
    "Pair.P3/rv=500\nPair.P3/sv=900\nPair.P3/v=0\nPair.P3/p=0\n"
    "Pair.P4/rv=500\nPair.P4/sv=900\nPair.P4/v=1000\nPair.P4/p=100\n"
    "[Module more tanks]\nType=VTR410\nAddress=8998\nStatus=text\n"
    "Pair.P1/rv=500\nPair.P1/sv=250\nPair.P1/v=400\nPair.P1/p=40\n"
    "Pair.P2/rv=500\nPair.P2/sv=900\nPair.P2/v=600\nPair.P2/p=39\n"
    "[Module reel]\nType=KVNX310\nAddress=1999\nPoints=4\n"
    "Setting.0100=9999\nSetting.0204=0\nSetting.0304=0\nSetting.0404=0\n";

// Status words from an LED display's status bytes b0, b1, ... in hexadecimal
// (the rest 0): word k holds b(4k) to b(4k+3), low byte first.
Words LedWords(const std::string& bytes) {
    // Any word whose bytes are not given stays zero.
    Words w{};
    std::istringstream in(bytes);
    unsigned value = 0;
    // Byte n goes to word n / 4 at bit 8 * (n % 4), so "00 00 00 00 09" puts 9 in the low byte of
    // word 1. Reading stops after 16 bytes or at the first token that is not hex.
    for (int at = 0; at < 16 && in >> std::hex >> value; ++at)
        w.word[at / 4] |= static_cast<uint32_t>(value) << (8 * (at % 4));
    return w;
}

// One control as the test draws it; `empty` for a state its library draws empty.
struct Case {
    // Must be unique: SCOPED_TRACE prints it, and the second test picks cases by it.
    std::string what;
    // A factory, so each test builds fresh controls from the same table; Cases() is rebuilt for
    // each test.
    std::function<std::unique_ptr<CModuleCtrlBase>()> make;
    // No case below sets this, so every picture must show something.
    bool empty = false;
};

class ControlTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        // Loads the scenario's modules into the engine double before any control reads it.
        sim::ApplyScenario(engine_.Sim(), sim::ParseScenario(kScenario));
    }

    template <class Control>
    static std::unique_ptr<Control> Made(int32_t address, int16_t port, const char* rpName) {
        // No parent widget: the returned pointer owns the control.
        auto c = std::make_unique<Control>(nullptr);
        c->SetAddress(address);
        c->SetPort(port);
        c->SetRPName(rpName);
        return c;
    }
    // A control after one poll state with the words.
    template <class Control>
    static Case State(std::string what, int32_t address, int16_t port, const char* rpName,
                      int state, Words words = {}) {
        // The lambda captures by value, so the case can be called after State returns. rpName
        // stays a pointer to the literal passed in.
        return {std::move(what), [=]() -> std::unique_ptr<CModuleCtrlBase> {
                    auto c = Made<Control>(address, port, rpName);
                    c->OnStatusMessage(state, words);
                    return c;
                }};
    }
    // A PLC I/O or tank monitor control with its analogue values and identity read.
    template <class Control>
    static Case Plc(std::string what, int32_t address, int16_t port, int state, Words words = {}) {
        return {std::move(what), [=]() -> std::unique_ptr<CModuleCtrlBase> {
                    // An empty RP name for both PLC and tank monitor controls.
                    auto c = Made<Control>(address, port, "");
                    // Analogue tick, then identity tick, then the status, so values and names are
                    // in place when the status arrives.
                    c->OnTimer(controls::TIMER_ANALOGUE);
                    c->OnTimer(controls::TIMER_IDENTITY);
                    c->OnStatusMessage(state, words);
                    return c;
                }};
    }
    // A reel control with its point's settings read.
    static Case Reel(std::string what, int16_t port, int state, Words words = {}) {
        return {std::move(what), [=]() -> std::unique_ptr<CModuleCtrlBase> {
                    auto c = Made<hose::CHose310Ctrl>(0x1999, port, "KVNX310");
                    // One engine link serves all nine poll calls, cycles 0 to 8, before the
                    // status.
                    ComPtr<IEngineLink> link = ConnectEngine();
                    for (int cycle = 0; cycle <= 8; ++cycle) c->OnPoll(link.Get(), cycle);
                    c->OnStatusMessage(state, words);
                    return c;
                }};
    }
    // A tank control with values read (`source` "QA410": port 7 is tank 8;
    // "Hubro": the port is the tank number).
    static Case Tank(std::string what, const char* source, int16_t port, bool read, bool waste) {
        return {std::move(what), [=]() -> std::unique_ptr<CModuleCtrlBase> {
                    // Every tank uses address 0x2999; the source decides how the port maps to a
                    // tank number.
                    auto c = Made<levlo::CLevloCtrl>(0x2999, port, source);
                    levlo::TankRead r;
                    r.ok = read;
                    r.waste = waste;
                    // A fluid name the design face fits into the name strip.
                    r.values = {"Hydraulic 46", 10000, waste ? 9000.0 : 2500.0, 2000, 1000};
                    // The read is applied directly; r.ok false gives the "tank not found" case.
                    c->ApplyRead(r);
                    return c;
                }};
    }

    std::vector<Case> Cases() const {
        using controls::CDio310Ctrl;
        using controls::CVtr310Ctrl;
        // Bits 24, 26, 28 and 30 of word 3 make 0x55000000, fed to the group ports 13 (RC) and 14
        // (RE).
        const uint32_t both = 1u << 28 | 1u << 30 | 1u << 24 | 1u << 26;
        std::vector<Case> cases{
            // Printer modules: "%X" of the address.
            State<qa::CQA410Ctrl>("QA410 offline", 0x2999, 0, "QA410", POLL_STARTING),
            State<qa::CQA410Ctrl>("QA410 not found", 0x2999, 0, "QA410", POLL_NOT_FOUND),
            State<qa::CQA410Ctrl>("QA410 online", 0x2999, 0, "QA410", POLL_CHANGED),
            State<qa::CQA310Ctrl>("QA310 online", 0x2999, 0, "QA310", POLL_CHANGED),
            // Keypads.
            State<pad::CPAD310Ctrl>("keypad offline", 0x3999, 0, "PAD310", POLL_NO_ENGINE),
            State<pad::CPAD310Ctrl>("keypad not found", 0x3999, 0, "PAD310", POLL_NOT_FOUND),
            State<pad::CPAD310Ctrl>("keypad idle", 0x3999, 0, "PAD310", POLL_CHANGED,
                                    Words{{1, 0, 0, 0}}),
            State<pad::CPAD310Ctrl>("keypad idle, serial", 0x3999, 0, "PAD310", POLL_CHANGED,
                                    Words{{1, 1, 0, 0}}),
            State<pad::CPAD310Ctrl>("keypad in use", 0x3999, 0, "PAD310", POLL_CHANGED,
                                    Words{{2, 0, 0, 0}}),
            State<pad::CPAD310Ctrl>("keypad in use, serial", 0x3999, 0, "PAD310", POLL_CHANGED,
                                    Words{{2, 1, 0, 0}}),
            // Tanks: two-digit numbers, fresh and waste, and the pictures without values.
            Tank("tank 8 of a printer module", "QA410", 7, true, false),
            Tank("database tank 99", "Hubro", 99, true, false),
            Tank("database waste tank 99", "Hubro", 99, true, true),
            Tank("tank not found", "QA410", 7, false, false),
            State<levlo::CLevloCtrl>("tank offline", 0x2999, 7, "QA410", POLL_NO_ENGINE),
            // Reel points: each picture of the state table, then the signal ports.
            Reel("reel offline", 4, POLL_STARTING),
            Reel("reel not found", 4, POLL_NOT_FOUND),
            Reel("reel closed, locked meter", 1, POLL_CHANGED, Words{{0x10000, 0, 0, 0}}),
            Reel("reel open", 1, POLL_CHANGED, Words{{1, 0, 0, 0}}),
            Reel("reel pre-open", 1, POLL_CHANGED, Words{{2, 0, 0, 0}}),
            Reel("reel locked", 1, POLL_CHANGED, Words{{16, 0, 0, 0}}),
            Reel("reel shorted", 1, POLL_CHANGED, Words{{0x301, 0, 0, 0}}),
            Reel("reel state unusable", 1, POLL_CHANGED, Words{{5, 0, 0, 0}}),
            Reel("Ok signal on", 2, POLL_CHANGED, Words{{0, 1, 0, 0}}),
            Reel("Ok signal off", 2, POLL_CHANGED),
            Reel("signal offline", 2, POLL_NO_ENGINE),
            Reel("signal not found", 2, POLL_NOT_FOUND),
            Reel("Error signal on", 3, POLL_CHANGED, Words{{0, 0, 1, 0}}),
            Reel("Error signal off", 3, POLL_CHANGED),
            Reel("Boost valve on", 4, POLL_CHANGED, Words{{0, 0, 0, 1}}),
            Reel("Boost valve off", 4, POLL_CHANGED),
            Reel("boost offline", 4, POLL_NO_ENGINE),
            Reel("group RC offline", 13, POLL_STARTING),
            Reel("group RE not found", 14, POLL_NOT_FOUND),
            Reel("group RC", 13, POLL_CHANGED, Words{{0, 0, 0, 0xF8000000}}),
            Reel("group RE", 14, POLL_CHANGED, Words{{0, 0, 0, 0x07000000}}),
        };
        // PLC I/O: outputs, input groups, analogue bars at 0 % and 100 %, connector groups.
        const struct {
            int16_t port;
            int state;
            uint32_t word;
        } plc[] = {{1, POLL_CHANGED, 0x0},  {2, POLL_CHANGED, 0x1},  {3, POLL_CHANGED, 0x1000},
                   {4, POLL_CHANGED, 0x10}, {4, POLL_NOT_FOUND, 0},  {4, POLL_NO_ENGINE, 0},
                   {5, POLL_CHANGED, 0x0},  {6, POLL_CHANGED, 0x4},  {7, POLL_CHANGED, 0x8},
                   {8, POLL_CHANGED, 0xC},  {8, POLL_NOT_FOUND, 0},  {8, POLL_NO_ENGINE, 0},
                   {9, POLL_CHANGED, 0x0},  {10, POLL_CHANGED, 0x0}, {11, POLL_CHANGED, 0x2},
                   {12, POLL_CHANGED, 0x2}, {12, POLL_NOT_FOUND, 0}, {12, POLL_NO_ENGINE, 0},
                   {13, POLL_NO_ENGINE, 0}, {13, POLL_NOT_FOUND, 0}};
        for (const auto& p : plc) {
            Words w{};
            // Same placement as the picture tests: port 2's 0x1 goes to word 1 and port 3's 0x1000
            // to word 2.
            w.word[(p.port - 1) & 3] = p.word;
            // Names embed the state's number, so "PLC port 10 state 3" in the second test finds
            // the POLL_CHANGED case only while that constant is 3.
            cases.push_back(Plc<CDio310Ctrl>(
                "PLC port " + std::to_string(p.port) + " state " + std::to_string(p.state), 0x5999,
                p.port, p.state, w));
        }
        cases.push_back(
            Plc<CDio310Ctrl>("PLC group RC", 0x5999, 13, POLL_CHANGED, Words{{0, 0, 0, both}}));
        cases.push_back(
            Plc<CDio310Ctrl>("PLC group RE", 0x5999, 14, POLL_CHANGED, Words{{0, 0, 0, both}}));
        // Tank monitor: pumps, level sensors fresh and waste, tanks at 0 % and
        // 100 % (and at 40 % and 39 %, where the port's label moves).
        const struct {
            int32_t address;
            int16_t port;
            int state;
            uint32_t word;
        } tanks[] = {
            {0x8999, 1, POLL_CHANGED, 0x0},    {0x8999, 2, POLL_CHANGED, 0x1},
            {0x8999, 3, POLL_CHANGED, 0x1000}, {0x8999, 4, POLL_CHANGED, 0x10},
            {0x8999, 4, POLL_NOT_FOUND, 0},    {0x8999, 4, POLL_NO_ENGINE, 0},
            {0x8999, 5, POLL_CHANGED, 0x4},    {0x8999, 6, POLL_CHANGED, 0xC},
            {0x8999, 7, POLL_CHANGED, 0x0},    {0x8999, 8, POLL_CHANGED, 0x6},
            {0x8999, 8, POLL_CHANGED, 0xE},    {0x8999, 8, POLL_CHANGED, 0x2},
            {0x8999, 5, POLL_NOT_FOUND, 0},    {0x8999, 5, POLL_NO_ENGINE, 0},
            {0x8999, 9, POLL_CHANGED, 0x0},    {0x8999, 10, POLL_CHANGED, 0x0},
            {0x8999, 11, POLL_CHANGED, 0x2},   {0x8999, 12, POLL_CHANGED, 0x2},
            {0x8998, 9, POLL_CHANGED, 0x0},    {0x8998, 10, POLL_CHANGED, 0x2},
            {0x8999, 9, POLL_NOT_FOUND, 0},    {0x8999, 9, POLL_NO_ENGINE, 0},
            {0x8999, 13, POLL_NO_ENGINE, 0},   {0x8999, 14, POLL_NOT_FOUND, 0},
        };
        // Module 8998 holds the 40 % and 39 % tanks; 8999 holds the 0 % and 100 % ones.
        for (const auto& t : tanks) {
            Words w{};
            w.word[(t.port - 1) & 3] = t.word;
            // The address is lowercase hex without a prefix (0x8999 becomes "8999"), and the word
            // is decimal (0xE becomes "14").
            cases.push_back(
                Plc<CVtr310Ctrl>("tank monitor " + QString::number(t.address, 16).toStdString() +
                                     " port " + std::to_string(t.port) + " state " +
                                     std::to_string(t.state) + " word " + std::to_string(t.word),
                                 t.address, t.port, t.state, w));
        }
        cases.push_back(Plc<CVtr310Ctrl>("tank monitor group RC", 0x8999, 13, POLL_CHANGED,
                                         Words{{0, 0, 0, both}}));
        cases.push_back(Plc<CVtr310Ctrl>("tank monitor group RE", 0x8999, 14, POLL_CHANGED,
                                         Words{{0, 0, 0, both}}));
        // LED displays: the widest main lines, "F21", the clock and the bullet.
        const struct {
            bool tankDisplay;  // QDSP310, else NUM310
            const char* what;
            int state;
            const char* bytes;  // b0 to b15
        } leds[] = {
            {false, "offline", POLL_NO_ENGINE, ""},
            {false, "not found", POLL_NOT_FOUND, ""},
            {false, "999.99", POLL_CHANGED, "09 09 09 09 09 09 09 09"},
            {false, "9999.9 F21", POLL_CHANGED, "00 00 00 00 09 09 09 09 09 16 02 01 00 00 00 01"},
            {false, "clock", POLL_CHANGED, "00 00 00 00 00 02 03 05 09 00 00 F0 00 00 00 01"},
            {false, "bullet", POLL_CHANGED, "00 00 00 00 09 09 09 09 09 09 09 09 00 00 00 01"},
            {true, "offline", POLL_NO_ENGINE, ""},
            {true, "not found", POLL_NOT_FOUND, ""},
            {true, "999.99", POLL_CHANGED, "09 09 09 09 09 09 09 09"},
            {true, "F line", POLL_CHANGED, "00 00 00 00 09 09 09 09 09 46 02 01 00 08 01 01"},
            {true, "S line", POLL_CHANGED, "00 00 00 00 53 09 09 09 09 53 09 09 00 00 01 01"},
            {true, "bullet", POLL_CHANGED, "00 00 00 00 09 09 09 09 09 09 09 09 00 00 00 01"},
        };
        for (const auto& l : leds) {
            // Unparsed byte strings become all-zero words.
            const Words words = LedWords(l.bytes);
            // A QDSP310 row builds at 0x6999 and a NUM310 row at 0x4999, both on port 0.
            cases.push_back(l.tankDisplay
                                ? State<led::CQDSP310Ctrl>(std::string("QDSP310 ") + l.what, 0x6999,
                                                           0, "QDSP310", l.state, words)
                                : State<led::CNum310Ctrl>(std::string("NUM310 ") + l.what, 0x4999,
                                                          0, "NUM310", l.state, words));
        }
        return cases;
    }

    // Same member order as the other control tests: run directory, ini folder and recorder before
    // the engine double.
    testing_support::TempRunDir run_;
    controls_test::CIniFolder ini_;
    platform::MessageBoxRecorder boxes_;
    fake::EngineDouble engine_;
};

TEST_F(ControlTextsTest, EveryLibraryDrawsItsTextsWholeInEveryPicture) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        // A fresh control for each case. With empty false, DrawsWhole also requires the picture to
        // show something.
        std::unique_ptr<CModuleCtrlBase> control = c.make();
        EXPECT_TRUE(controls_test::DrawsWhole(*control, c.empty));
    }
}

TEST_F(ControlTextsTest, TheValuesAndTextsThatMakeTheWidestLinesAreTheOnesDrawn) {
    // The table is only as strong as what it draws: the four-digit reel
    // number, 100 %, the LED's widest lines and the tank monitor's labels.
    auto drawn = [](CModuleCtrlBase& c) {
        // The recorder is made before rendering, so it sees the strings painted into a transparent
        // image of the control's size.
        controls_test::CTextRecorder texts;
        QImage image(c.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        c.render(&image);
        return texts.Strings();
    };
    auto has = [](const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    for (const Case& c : Cases()) {
        std::unique_ptr<CModuleCtrlBase> control = c.make();
        const auto texts = drawn(*control);
        // The checks key on the exact case names built in Cases(); a case renamed there is no
        // longer checked here.
        if (c.what == "reel closed, locked meter") {
            EXPECT_TRUE(has(texts, "9999")) << testing::PrintToString(texts);
            EXPECT_TRUE(has(texts, "L"));
        }
        if (c.what == "PLC port 10 state 3") {
            EXPECT_TRUE(has(texts, "100")) << testing::PrintToString(texts);
        }
        // Port 9, whose scenario input is 0, draws "-100%".
        if (c.what == "PLC port 9 state 3") {
            EXPECT_TRUE(has(texts, "-100%"));
        }
        // The 100 % tank on port 9 of 8999 also draws its port label "1/8999".
        if (c.what == "tank monitor 8999 port 9 state 3 word 0") {
            EXPECT_TRUE(has(texts, "100%")) << testing::PrintToString(texts);
            EXPECT_TRUE(has(texts, "1/8999"));
        }
        if (c.what == "NUM310 999.99") {
            EXPECT_TRUE(has(texts, "999.99"));
        }
        if (c.what == "NUM310 9999.9 F21") {
            EXPECT_TRUE(has(texts, "9999.9")) << testing::PrintToString(texts);
            EXPECT_TRUE(has(texts, "F21"));
        }
        if (c.what == "database tank 99") {
            EXPECT_TRUE(has(texts, "99"));
        }
    }
}

TEST_F(ControlTextsTest, EveryBrandSetsPictureHasArt) {
    // The controls draw the set of system index 1; the other sets' pictures
    // must show too.
    for (uint32_t index : {1u, 2u, 3u, 9u}) {
        SCOPED_TRACE(index);
        const hose::ReelPictureSet reels = hose::ReelPictures(index);
        // Each of the five reel pictures of the set must show something.
        for (int id : {reels.closed, reels.open, reels.preOpen, reels.locked, reels.shorted})
            EXPECT_TRUE(controls_test::ShowsSomething(hose::ReelPicture(id))) << id;
        // Word 0 of 1 or 2 with word 1 of 0 or 1: the combinations of the keypad idle, in use and
        // serial cases.
        for (uint32_t word0 : {1u, 2u})
            for (uint32_t word1 : {0u, 1u}) {
                const int id = pad::KeypadPictureId(index, word0, word1);
                EXPECT_TRUE(controls_test::ShowsSomething(pad::KeypadPicture(id))) << id;
            }
        for (led::LedFamily family : {led::LedFamily::Num310, led::LedFamily::Qdsp310}) {
            // Each family's online picture for this set.
            const int id = led::OnlinePictureId(family, index);
            EXPECT_TRUE(controls_test::ShowsSomething(led::LedPicture(family, id))) << id;
        }
    }
}

}  // namespace
