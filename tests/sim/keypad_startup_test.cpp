// Keypads in their test start-up, the keypad operator, the request log, the
// filtered request drop and the module that ignores its new address.
#include <chrono>
#include <cstring>
#include <string>

#include "platform/bytes/little_endian.h"
#include "sim/control.h"
#include "sim/keypad_operator.h"
#include "sim/scenario.h"
#include "sim_fixture.h"
#include "tests/platform/com/wait_for.h"

namespace simtest {
namespace {

constexpr uint16_t kTestAddress = 0x9999;

// The 57-byte screen reply a PC sends back to the keypad.
std::vector<uint8_t> Screen(uint16_t selector, uint8_t further, const std::string& line1,
                            const std::string& line2) {
    // Bytes 0-1 are 0x99, 2-3 the selector in little-endian order, 4 the further byte, 21-36 and
    // 37-52 the two 16-character lines; the buffer starts zeroed, so a shorter line is zero-padded
    // and a longer one is cut at 16.
    std::vector<uint8_t> content(53, 0);
    content[0] = 0x99;
    content[1] = 0x99;
    platform::WriteLe16(&content[2], selector);
    content[4] = further;
    std::memcpy(content.data() + 21, line1.data(), std::min<size_t>(16, line1.size()));
    std::memcpy(content.data() + 37, line2.data(), std::min<size_t>(16, line2.size()));
    return Reply(content);
}

// What NextPoll decodes from one request: its selector, its command, and the payload text up to
// the first zero byte, 16 characters at most.
struct Poll {
    uint16_t selector;
    uint8_t command;
    std::string text;
};

class KeypadStartupTest : public SimTest {
protected:
    // The keypad's next request to 0x9999 (skipping the status frames of the line).
    std::optional<Poll> NextPoll(int64_t timeoutMs = 2000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            auto f = pc->ReadFrame(timeoutMs);
            if (!f) return std::nullopt;
            if (BusFrame::Address(f->data()) != kTestAddress) continue;
            EXPECT_EQ(f->size(), kRequest24Length);
            EXPECT_TRUE(FrameChecksumOk(f->data(), f->size()));
            EXPECT_EQ((*f)[BusFrame::kKind], FRAME_REQUEST);
            const char* data = reinterpret_cast<const char*>(f->data() + BusFrame::kPayload);
            return Poll{BusFrame::Selector(f->data()), BusFrame::Command(f->data()),
                        std::string(data, strnlen(data, 16))};
        }
        return std::nullopt;
    }
    void Answer(const std::vector<uint8_t>& reply) {
        // The lone 0xFF goes ahead of the reply as the PC's sync.
        pc->Send({0xFF});
        pc->Send(reply);
    }
    // With testStartup, the eight bytes at memory offset 4 put the keypad in its test start-up; a
    // first byte of 1 there, written later, is the default start-up.
    sim::CSimModule& AddPad(sim::KeypadOperatorMode mode, bool testStartup) {
        sim::ModuleConfig c;
        c.type = "PAD310";
        c.keypadOperator = mode;
        if (testStartup) c.memory[4] = {2, 0, 0, 0, 0x99, 0x99, 0x01, 0x00};
        return sim->AddModule(c);
    }
};

TEST_F(KeypadStartupTest, TestStartUpPollsWithTheLastSelectorUntilABootInTheDefault) {
    auto& pad = AddPad(sim::KeypadOperatorMode::None, true);
    Begin();
    // At power-on: selector 0, a plain poll; unanswered it asks again the same way.
    auto p = NextPoll();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->selector, 0);
    EXPECT_EQ(p->command, sim::kKeypadPoll);
    p = NextPoll();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->selector, 0);
    Answer(Screen(1, 0, "PAD Test Program", "* Press Enter  *"));
    p = NextPoll();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->selector, 1);
    const sim::KeypadScreen screen = pad.Keypad();
    EXPECT_TRUE(screen.polling);
    EXPECT_EQ(screen.line1, "PAD Test Program");
    EXPECT_EQ(screen.line2, "* Press Enter  *");

    // Queued inputs, one per request: Enter, another key, a typed text.
    pad.QueueKeypadInput({sim::KeypadInput::Enter, ""});
    pad.QueueKeypadInput({sim::KeypadInput::Key, ""});
    pad.QueueKeypadInput({sim::KeypadInput::Type, "159.x"});
    // One request per queued input, in queue order: Enter and typed text both go as command 3 (the
    // text in the payload), the other key as 4, and once the queue is empty the keypad only polls
    // (0).
    const Poll expected[] = {{1, 3, ""}, {1, 4, ""}, {1, 3, "159.x"}, {1, 0, ""}};
    for (const Poll& e : expected) {
        p = NextPoll();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->selector, e.selector);
        EXPECT_EQ(p->command, e.command);
        EXPECT_EQ(p->text, e.text);
    }
    // The text must fit the 16-byte payload, so 17 characters are rejected when queued, before
    // anything reaches the line.
    EXPECT_THROW(pad.QueueKeypadInput({sim::KeypadInput::Type, std::string(17, 'x')}),
                 std::invalid_argument);

    // A reboot in the test start-up starts again at selector 0.
    pc->Drain(20);
    pc->Transact(Request12(0x3000, CMD_REBOOT), false);
    p = NextPoll();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->selector, 0);
    EXPECT_EQ(pad.RebootCount(), 1);

    // A boot in the default start-up ends the polling.
    pad.WriteMemory(4, {1, 0, 0, 0, 0, 0, 0, 0});
    pc->Drain(20);
    pc->Transact(Request12(0x3000, CMD_REBOOT), false);
    // A booted pad stops polling, so the wait ends on the flag and the 400 ms read then confirms
    // the line stays quiet.
    EXPECT_TRUE(testing_support::WaitFor([&] { return !pad.Keypad().polling; }, 10000));
    EXPECT_FALSE(NextPoll(400));
}

TEST_F(KeypadStartupTest, AutomaticOperatorFollowsTheScreens) {
    const struct {
        const char* line1;
        const char* line2;
        Poll next;
    } cases[] = {
        {"PAD Test Program", "* Press Enter  *", {1, 3, ""}},
        {":               ", "Type 159.<ENTER>", {1, 3, "159."}},
        {"** Programing **", "****** OK ******", {1, 0, ""}},
    };
    sim::CKeypadOperator op(sim::KeypadOperatorMode::Auto);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line1);
        sim::KeypadScreen s{true, 1, 0, c.line1, c.line2};
        const sim::KeypadRequest r = op.Next(s);
        EXPECT_EQ(r.command, c.next.command);
        // Reading the data as a C string relies on the request's data holding a zero after the
        // text.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data.data())), c.next.text);
    }
    // Queued inputs go first; an operator who is not there only polls.
    op.Queue({sim::KeypadInput::Key, ""});
    EXPECT_EQ(op.Next({true, 1, 0, "PAD Test Program", ""}).command, sim::kKeypadOtherKey);
    sim::CKeypadOperator nobody;
    EXPECT_EQ(nobody.Next({true, 1, 0, "PAD Test Program", ""}).command, sim::kKeypadPoll);

    // On the line: the keypad answers the start screen with Enter by itself.
    auto& pad = AddPad(sim::KeypadOperatorMode::Auto, true);
    Begin();
    ASSERT_TRUE(NextPoll());
    Answer(Screen(1, 0, "PAD Test Program", "* Press Enter  *"));
    auto p = NextPoll();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->command, sim::kKeypadEnter);
    Answer(Screen(2, 0x8C, ":", "Type 159.<ENTER>"));
    p = NextPoll();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->selector, 2);
    EXPECT_EQ(p->text, "159.");
    // Byte 4 of the screen reply is what the pad reports as further.
    EXPECT_EQ(pad.Keypad().further, 0x8C);
}

TEST_F(KeypadStartupTest, RequestLogFilteredDropAndIgnoredAddress) {
    auto timing = sim::SimTiming::Accelerated();
    // The module is held in reset, so it announces itself; a 30 s period leaves a single
    // announcement inside this test.
    timing.resetAnnounce = std::chrono::seconds(30);  // one announcement in this test
    sim = std::make_unique<sim::CSimulator>(timing);
    sim::ModuleConfig c;
    c.type = "KVNX310";
    c.address = 0x1100;
    c.ignoreAddress = true;
    auto& reel = sim->AddModule(c);
    reel.HoldInReset(true);
    Begin();
    auto announce = pc->ReadFrame(3000);
    ASSERT_TRUE(announce);
    EXPECT_EQ(BusFrame::Address(announce->data()), ADDRESS_RESET_ANNOUNCE);
    // Draining 400 ms waits until the module stops expecting an acknowledgement of its
    // announcement, so the next request is not taken as one.
    pc->Drain(400);  // until the module has given up waiting for its acknowledgement
    // True when no reply comes within 100 ms, which is how a dropped or unaddressed request shows.
    auto quiet = [&](const std::vector<uint8_t>& req) {
        return !pc->Transact(req, true, 100).reply.has_value();
    };
    // The address change is answered, the module leaves reset but stays where it was.
    ASSERT_TRUE(pc->Transact(Request12(ADDRESS_RESET, CMD_SET_ADDRESS, 0x1000), true, 1000).reply);
    EXPECT_FALSE(reel.InReset());
    EXPECT_EQ(reel.Address(), 0x1100);
    EXPECT_TRUE(quiet(Request12(0x1000, CMD_READ_TYPE)));

    // Only requests of the selector and command count; the first SKIP are answered.
    sim::RequestDrop drop;
    drop.count = 2;
    drop.selector = 0x0802;
    drop.command = 0x0A;
    drop.skip = 1;
    reel.DropRequests(drop);
    EXPECT_FALSE(quiet(Request12(0x1100, CMD_READ_MEMORY, 0x10)));  // skipped: answered
    EXPECT_FALSE(quiet(Request12(0x1100, CMD_READ_TYPE)));          // another kind
    EXPECT_TRUE(quiet(Request12(0x1100, CMD_READ_MEMORY, 0x20)));
    EXPECT_FALSE(quiet(Request12(0x1100, 0x0801, CMD_WRITE_SETTING, 3)));
    EXPECT_TRUE(quiet(Request12(0x1100, CMD_READ_MEMORY, 0x30)));
    EXPECT_EQ(reel.PendingDrops(), 0);
    EXPECT_FALSE(quiet(Request12(0x1100, CMD_READ_MEMORY, 0x40)));

    const auto heard = reel.Requests();
    // The log keeps dropped requests too, flagged; the set-address request heard in reset comes
    // first, so the table below starts at index 1.
    ASSERT_EQ(heard.size(), 7u);                             // the read at 0x1000 reached nobody
    EXPECT_EQ(heard[0].selector, CMD_SET_ADDRESS.selector);  // at 0xDFF0, in reset
    const struct {
        uint16_t selector;
        uint8_t command;
        uint8_t value;
        bool dropped;
    } expected[] = {{0x0802, 0x0A, 0x10, false}, {0x0802, 0x15, 0, false},
                    {0x0802, 0x0A, 0x20, true},  {0x0801, 0x03, 3, false},
                    {0x0802, 0x0A, 0x30, true},  {0x0802, 0x0A, 0x40, false}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        const sim::HeardRequest& h = heard[i + 1];
        SCOPED_TRACE(i);
        EXPECT_EQ(h.selector, expected[i].selector);
        EXPECT_EQ(h.command, expected[i].command);
        EXPECT_EQ(h.length, kRequest12Length);
        ASSERT_EQ(h.payload.size(), 4u);
        EXPECT_EQ(h.payload[0], expected[i].value);
        EXPECT_EQ(h.dropped, expected[i].dropped);
    }
}

TEST_F(KeypadStartupTest, ControlCommandsAndScenarioKeys) {
    // The pad's memory line is the same test start-up AddPad writes; KeypadOperator accepts only
    // known modes, so "maybe" throws when parsed.
    const sim::Scenario sc = sim::ParseScenario(
        "[Module pad]\nType=PAD310\nAddress=3100\nKeypadOperator=auto\n"
        "Memory.0004=02 00 00 00 99 99 01 00\n"
        "[Module reels]\nType=KVNX310\nAddress=1100\nIgnoreAddress=1\n");
    EXPECT_THROW(sim::ParseScenario("[Module pad]\nType=PAD310\nKeypadOperator=maybe\n"),
                 std::runtime_error);
    sim::ApplyScenario(*sim, sc);
    Begin();
    sim::CControl control(*sim, sc);
    // This read fills the module's request log for the "requests" command below; its reply isn't
    // needed.
    pc->Transact(Request12(0x1100, CMD_READ_MEMORY, 0x0123), true, 100);
    struct Case {
        const char* command;
        const char* answer;
    };
    // The drop command takes a count, a hexadecimal selector and command and an optional skip
    // count; the screen query shows an empty, polling screen because no screen reply has been sent
    // yet.
    const Case cases[] = {
        {"requests 1100", "0802 0A 12 23 01 00 00\n--- 1 request(s) ---\n"},
        {"drop 1100 2 0802 0B 1", "ok\n"},
        {"drop 1100 2 0802", "error: unknown command (try help)\n"},
        {"drop 1100 2 802 100", "error: a hexadecimal selector and command expected\n"},
        {"drop 1100 2 802 0B x", "error: a count of requests to answer first expected\n"},
        {"keypad 3100 type 159.", "ok\n"},
        {"keypad 3100 enter", "ok\n"},
        {"keypad 3100 key", "ok\n"},
        {"keypad 3100 type 12345678901234567", "error: at most 16 characters\n"},
        {"keypad 3100 press", "error: enter, key, type TEXT or screen expected\n"},
        {"keypad 3100 screen", "keypad 3100 polling selector 0000 further 00 \"\" \"\"\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(control.Execute(c.command), c.answer) << c.command;
    // The valid drop set two pending drops; the skip of 1 is not counted in them.
    EXPECT_EQ(sim->FindModule(0x1100)->PendingDrops(), 2);
}

}  // namespace
}  // namespace simtest
