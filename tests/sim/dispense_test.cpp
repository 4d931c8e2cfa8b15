// The dispensing road: validation requests, the PC's 0xFF fill, the open
// valve, the transaction record and its acknowledgement, retries.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/bytes/little_endian.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

std::vector<uint8_t> ValidationReply(uint32_t result) {
    std::vector<uint8_t> content;
    platform::AppendLe32(content, result);
    return Reply(content);
}

class DispenseTest : public SimTest {
protected:
    // A dispense that asks nothing before the valve opens.
    static sim::DispenseSpec NoQuestions() {
        sim::DispenseSpec spec;
        spec.pin = "";
        spec.jobCheck = sim::JobCheck::None;
        spec.tankCheck = sim::TankCheck::None;
        return spec;
    }

    // The PC's side of one module request to 0x2999: read it, fill the line with
    // 0xFF for a while (the engine keeps the bus while the service works), answer.
    // The next frame to `address`; the PC's own echoes and other traffic are passed over.
    std::optional<std::vector<uint8_t>> NextFrameTo(uint16_t address) {
        for (int i = 0; i < 20; ++i) {
            auto f = pc->ReadFrame(3000);
            if (!f) return std::nullopt;
            if (BusFrame::Address(f->data()) == address) return f;
        }
        return std::nullopt;
    }

    std::vector<uint8_t> AnswerNext(const std::vector<uint8_t>& reply, int fillBytes = 0) {
        auto req = NextFrameTo(ADDRESS_DATABASE);
        EXPECT_TRUE(req);
        if (!req) return {};
        EXPECT_EQ(BusFrame::Address(req->data()), ADDRESS_DATABASE);
        EXPECT_TRUE(FrameChecksumOk(req->data(), req->size()));
        for (int i = 0; i < fillBytes; ++i) {
            pc->Send({0xFF});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pc->Send(reply);
        return *req;
    }
};

TEST_F(DispenseTest, FullRoadWithEveryRequestKind) {
    sim->AddModule("KVNX310");
    Begin();
    sim::DispenseSpec spec;
    spec.point = 2;
    spec.pin = "1234";
    spec.job = "WO-1";
    spec.jobCheck = sim::JobCheck::JobWithTank;
    spec.tankCheck = sim::TankCheck::Float;
    spec.requested = 50.0;
    spec.dispensed = 12.34;
    spec.floatVolume = false;
    spec.stopCode = 3;
    spec.valveOpenMs = 100;
    auto d = sim->StartDispense(0x1000, spec);

    auto user = AnswerNext(ValidationReply(0x00051170), 40);  // employee 4464, rights A and C
    ASSERT_EQ(user.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(user.begin(), user.begin() + 7),
              (std::vector<uint8_t>{0x29, 0x99, 0x18, 0xF0, 0x90, 0x08, 0x0B}));
    EXPECT_EQ(std::string(user.begin() + 7, user.begin() + 23), "1234            ");

    auto job = AnswerNext(ValidationReply(1));
    ASSERT_EQ(job.size(), 26u);
    EXPECT_EQ(std::vector<uint8_t>(job.begin(), job.begin() + 7),
              (std::vector<uint8_t>{0x29, 0x99, 0x1A, 0xF0, 0x90, 0x08, 0x0D}));
    EXPECT_EQ(job[7], 2);  // point 2's tank
    EXPECT_EQ(std::string(job.begin() + 8, job.begin() + 12), "WO-1");

    auto tank = AnswerNext(ValidationReply(1));
    ASSERT_EQ(tank.size(), 30u);
    EXPECT_EQ(std::vector<uint8_t>(tank.begin(), tank.begin() + 7),
              (std::vector<uint8_t>{0x29, 0x99, 0x1E, 0xF0, 0x90, 0x08, 0x0E}));
    float volume;
    std::memcpy(&volume, &tank[24], 4);
    EXPECT_FLOAT_EQ(volume, 50.0f);
    EXPECT_EQ(std::vector<uint8_t>(tank.begin() + 24, tank.begin() + 28),
              (std::vector<uint8_t>{0, 0, 0x48, 0x42}));

    // While the valve is open the point shows it in its text status.
    auto open = NextFrameTo(ADDRESS_STATUS_SINK2);
    ASSERT_TRUE(open);
    const std::string status(open->begin() + 3, open->end() - 1);
    EXPECT_NE(status.find(";P2/mv=1"), std::string::npos) << status;

    // After the dispense: the valve closes and the record follows.
    auto recordFrame = NextFrameTo(ADDRESS_DATABASE);
    ASSERT_TRUE(recordFrame);
    const std::vector<uint8_t> record = *recordFrame;
    ASSERT_EQ(record.size(), 63u);
    pc->Send({0xFF, 0xFF});
    pc->Send({0x00, 0x00, 0x04, 0x04});
    auto result = d->Wait(5000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, sim::DispenseOutcome::Done) << sim::OutcomeName(result->outcome);
    EXPECT_EQ(result->record, record);
    EXPECT_EQ(record[3], FRAME_TRANSACTION);
    EXPECT_EQ(record[4], 0);  // BCD volume
    EXPECT_EQ(record[0x2C] | record[0x2D] << 8, 4464);
    EXPECT_EQ(record[0x2E], 2);
    EXPECT_EQ(record[0x2F], 1);
    EXPECT_EQ(record[0x30], 2);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 0x32, record.begin() + 0x36),
              (std::vector<uint8_t>{0x34, 0x12, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 0x36, record.begin() + 0x3A),
              (std::vector<uint8_t>{0x00, 0x50, 0, 0}));
    EXPECT_EQ(record[0x3A], 3);
    EXPECT_EQ(std::string(record.begin() + 0x16, record.begin() + 0x1A), "WO-1");
    EXPECT_EQ(record[0x1A], 0);
    EXPECT_FALSE(sim->FindModule(0x1000)->PointOpen(2));
}

TEST_F(DispenseTest, AKeypadReportsItsMenuFunctionBusyWhileItsDispenseRuns) {
    sim->AddModule("PAD310");
    Begin();
    sim::CSimModule& keypad = *sim->FindModule(0x3000);
    auto pair = [&](const char* key) {
        for (const auto& [k, v] : keypad.Pairs())
            if (k == key) return v;
        return std::string("(none)");
    };
    EXPECT_EQ(pair("MN/fn"), "1");
    EXPECT_EQ(pair("bc"), "0");
    sim::DispenseSpec spec = NoQuestions();
    spec.valveOpenMs = 100;
    auto d = sim->StartDispense(0x3000, spec);
    auto open = NextFrameTo(ADDRESS_STATUS_SINK2);
    ASSERT_TRUE(open);
    const std::string status(open->begin() + 3, open->end() - 1);
    EXPECT_NE(status.find(";MN/fn=2"), std::string::npos) << status;
    EXPECT_NE(status.find(";P1/mv=1"), std::string::npos) << status;
    ASSERT_TRUE(NextFrameTo(ADDRESS_DATABASE));
    pc->Send({0x00, 0x00, 0x04, 0x04});
    auto result = d->Wait(5000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, sim::DispenseOutcome::Done) << sim::OutcomeName(result->outcome);
    EXPECT_EQ(pair("MN/fn"), "1");

    // A refused dispense gives the idle value back too, whatever it was.
    keypad.SetPair("MN/fn", "7");
    spec.pin = "1234";
    d = sim->StartDispense(0x3000, spec);
    AnswerNext(ValidationReply(0));
    result = d->Wait(5000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, sim::DispenseOutcome::RefusedUser);
    EXPECT_EQ(pair("MN/fn"), "7");
}

TEST_F(DispenseTest, BcdTankCheckAndRefusal) {
    sim->AddModule("PAD310");
    Begin();
    sim::DispenseSpec spec;
    spec.pin = "";
    spec.jobCheck = sim::JobCheck::Job;
    spec.tankCheck = sim::TankCheck::Bcd;
    spec.requested = 12.34;
    auto d = sim->StartDispense(0x3000, spec);
    auto job = AnswerNext(ValidationReply(1));
    EXPECT_EQ(job[6], 0x0A);
    EXPECT_EQ(job.size(), 24u);
    auto tank = AnswerNext(ValidationReply(0));
    ASSERT_EQ(tank.size(), 24u);
    EXPECT_EQ(tank[6], 0x0C);
    EXPECT_EQ(tank[7], 1);
    EXPECT_EQ(std::vector<uint8_t>(tank.begin() + 9, tank.begin() + 13),
              (std::vector<uint8_t>{0x34, 0x12, 0, 0}));
    auto result = d->Wait(5000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, sim::DispenseOutcome::RefusedTank);
    EXPECT_TRUE(result->record.empty());
}

TEST_F(DispenseTest, SilentPcCostsRetriesThenNoReply) {
    sim->AddModule("KVNX310");
    Begin();
    sim::DispenseSpec spec;
    spec.replyTimeoutMs = 60;
    spec.retries = 2;
    auto d = sim->StartDispense(0x1000, spec);
    auto result = d->Wait(5000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, sim::DispenseOutcome::NoReply);
    EXPECT_EQ(result->attempts, 3);
    ASSERT_EQ(result->requests.size(), 3u);
    EXPECT_EQ(result->requests[0], result->requests[2]);  // the same question again
}

// A module's request to the PC opens no window of its own: another module
// that wants the line meanwhile takes it once the line falls quiet, and only
// the PC's 0xFF fill (each 0xFF answered as it comes back, as the engine
// does with keep-allocation) holds it off until the reply. Real timing: a
// claim waits for the 50 ms of quiet that end the line's state after a 0xFF or
// a frame, which the test's own fill keeps inside on a loaded machine; even so
// a round can miss now and then, so one of three filled rounds must hold.
TEST_F(DispenseTest, OnlyThePcsFillHoldsOtherModulesOffWhileItWorks) {
    sim = std::make_unique<sim::CSimulator>(sim::SimTiming::Real());
    sim->AddModule("KVNX310", 0x1000);
    sim->AddModule("PAD310", 0x3000);
    Begin();
    // One round; true when the keypad's status frame came after the PC's reply.
    auto statusAfterReply = [&](bool fill) {
        const size_t mark = sim->FrameCount();
        sim::DispenseSpec spec = NoQuestions();
        spec.pin = "1234";
        auto d = sim->StartDispense(0x1000, spec);
        EXPECT_TRUE(NextFrameTo(ADDRESS_DATABASE));
        sim->FindModule(0x3000)->SendStatusNow();
        // Long enough for the keypad's claim when nothing fills the line.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < until) {
            if (fill) {
                pc->Send({0xFF});
                pc->ReadByte(20);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        pc->Send(ValidationReply(0));  // a refusal ends the dispense
        auto result = d->Wait(3000);
        EXPECT_TRUE(result);
        if (result) {
            EXPECT_EQ(result->outcome, sim::DispenseOutcome::RefusedUser);
        }
        // The status frame, wherever it went.
        EXPECT_TRUE(sim->WaitForFrame([](const sim::LineFrame& f) { return f.source == 0x3000; },
                                      5000, mark));
        const std::vector<sim::LineFrame> frames = sim->Frames();
        const sim::LineFrame* reply = nullptr;
        const sim::LineFrame* status = nullptr;
        for (const sim::LineFrame& f : frames) {
            if (f.source == sim::kSourcePc && f.Address() == ADDRESS_REPLY) reply = &f;
            if (f.source == 0x3000) status = &f;
        }
        EXPECT_TRUE(reply && status);
        return reply && status && status->startNs > reply->endNs;
    };
    EXPECT_FALSE(statusAfterReply(false)) << "the silent PC kept the line";
    bool held = false;
    for (int attempt = 0; attempt < 3 && !held; ++attempt) held = statusAfterReply(true);
    EXPECT_TRUE(held) << "the fill did not keep the keypad off the line";
}

TEST_F(DispenseTest, RecordIsRepeatedUntilAcknowledged) {
    sim->AddModule("KVNX310");
    Begin();
    sim::DispenseSpec spec = NoQuestions();
    spec.valveOpenMs = 10;
    spec.replyTimeoutMs = 80;
    spec.retries = 3;
    spec.dispensedFloat = std::numeric_limits<float>::quiet_NaN();  // a faulty module's record
    auto d = sim->StartDispense(0x1000, spec);
    int records = 0;
    while (records < 2) {
        ASSERT_TRUE(NextFrameTo(ADDRESS_DATABASE));
        ++records;
    }
    pc->Send({0x00, 0x00, 0x04, 0x04});  // answers the second copy
    auto result = d->Wait(5000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, sim::DispenseOutcome::Done);
    EXPECT_EQ(result->attempts, 2);
    ASSERT_EQ(result->record.size(), 63u);
    float sent = 0;
    std::memcpy(&sent, result->record.data() + 5, 4);
    EXPECT_TRUE(std::isnan(sent));
}

TEST_F(DispenseTest, ReplyWithBadChecksumIsNotTaken) {
    sim->AddModule("KVNX310");
    Begin();
    sim::DispenseSpec spec;
    spec.replyTimeoutMs = 200;
    spec.retries = 0;
    auto d = sim->StartDispense(0x1000, spec);
    auto bad = ValidationReply(0x1234);
    bad.back() ^= 1;
    AnswerNext(bad);
    auto result = d->Wait(5000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, sim::DispenseOutcome::NoReply);
}

TEST_F(DispenseTest, StopEndsADispenseWaitingForTheValve) {
    sim->AddModule("KVNX310");
    Begin();
    sim::DispenseSpec spec = NoQuestions();
    spec.valveOpenMs = 60000;
    auto d = sim->StartDispense(0x1000, spec);
    for (int i = 0; i < 200 && !sim->FindModule(0x1000)->PointOpen(1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sim->Stop();
    auto result = d->Wait(0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, sim::DispenseOutcome::Stopped);
}

TEST_F(DispenseTest, UnknownModuleOrPointIsRefused) {
    sim->AddModule("KVNX310");
    sim->AddModule("QA410");
    sim::DispenseSpec spec;
    EXPECT_THROW(sim->StartDispense(0x1234, spec), std::invalid_argument);
    EXPECT_THROW(sim->StartDispense(0x2000, spec), std::invalid_argument);
    spec.point = 5;
    EXPECT_THROW(sim->StartDispense(0x1000, spec), std::invalid_argument);
}

}  // namespace
}  // namespace simtest
