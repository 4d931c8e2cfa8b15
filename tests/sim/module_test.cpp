// Module models: reply shapes, memory, printing, status frames, detection, reset.
#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "platform/bytes/little_endian.h"
#include "sim/family.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// Takes the 16 payload bytes at offsets 3 to 18 of a 20-byte reply and cuts them at the first NUL;
// with no NUL, find gives npos and all 16 characters stay. The reply must hold at least 19 bytes,
// so an empty reply from Ask must not reach it.
std::string TypeOf(const std::vector<uint8_t>& reply20) {
    std::string t(reply20.begin() + 3, reply20.begin() + 19);
    return t.substr(0, t.find('\0'));
}

class ModuleTest : public SimTest {
protected:
    // Sends the request, expects the PC to see its own echo, and waits up to 1000 for a reply. It
    // returns an empty vector when none came, so callers check the size before they index. The
    // checksum is checked over the whole reply frame.
    std::vector<uint8_t> Ask(const std::vector<uint8_t>& req) {
        auto r = pc->Transact(req, true, 1000);
        EXPECT_TRUE(r.echoOk);
        if (!r.reply) return {};
        EXPECT_TRUE(FrameChecksumOk(r.reply->data(), r.reply->size()));
        return *r.reply;
    }
};

TEST_F(ModuleTest, ReplyShapes) {
    // Opening point 2 on the reel module gives the status case a bit to find.
    auto& reel = sim->AddModule("KVNX310");
    reel.SetPointOpen(2, true);
    sim->AddModule("VTR310");
    Begin();
    // Each case gives a name for SCOPED_TRACE, the request, the full reply length the module must
    // send, and a check of the payload.
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        size_t length;
        std::function<void(const std::vector<uint8_t>&)> check;
    };
    const Case cases[] = {
        {"type", Request12(0x1000, CMD_READ_TYPE), 20,
         [](auto& r) { EXPECT_EQ(TypeOf(r), "KVNX310"); }},
        {"status", Request12(0x1000, CMD_READ_STATUS), 20,
         [](auto& r) {
             // Byte 3 of the status word 0 must stay clear, so the open point shows only in word
             // 1.
             EXPECT_EQ(r[3 + 4] & 1, 1);  // point 2 open: status word 1 bit 0
             EXPECT_EQ(r[3] & 1, 0);
         }},
        {"memory", Request12(0x1000, CMD_READ_MEMORY, 0x100), 20, [](auto&) {}},
        {"tank setting (typed)",
         Request12(0x1000, sim::PortSetting(2, sim::kPortTankIndex), CMD_READ_SETTING), 57,
         [](auto& r) {
             EXPECT_EQ(platform::ReadLe16(&r[5]), 0x0209);  // code echoed
             EXPECT_EQ(r[7], sim::kSettingByte);
             EXPECT_EQ(r[8], 2);  // point 2 draws from tank 2
             // Bytes 3 and 4 carry the module's own address low byte first: 0x1000 is sent as
             // 0x00, 0x10.
             EXPECT_EQ(r[3] | r[4] << 8, 0x1000);
         }},
        {"float setting",
         Request12(0x1000, sim::PortSetting(3, sim::kPortPpuIndex), CMD_READ_SETTING), 57,
         [](auto& r) {
             EXPECT_EQ(r[7], sim::kSettingFloat);
             // memcpy reads the four float bytes without a cast through an unaligned pointer.
             float f;
             std::memcpy(&f, &r[8], 4);
             EXPECT_FLOAT_EQ(f, 328.0f);  // the factory's pulses per unit
             // The format text follows the value at byte 12 and ends with its own NUL.
             EXPECT_STREQ(reinterpret_cast<const char*>(&r[12]), "%.2f");
         }},
        {"unknown setting", Request12(0x1000, 0x0777, CMD_READ_SETTING), 57,
         [](auto& r) { EXPECT_EQ(platform::ReadLe16(&r[5]), 0xFFFF); }},
        {"setting write echoes", Request12(0x1000, sim::kSettingSphere, CMD_WRITE_SETTING, 7), 57,
         [](auto& r) {
             EXPECT_EQ(platform::ReadLe16(&r[5]), sim::kSettingSphere);
             EXPECT_EQ(r[8], 7);
         }},
        {"outputs", Request12(0x8000, CMD_SET_OUTPUTS, 0x05), 57,
         [](auto& r) { EXPECT_EQ(r[8], 0x05); }},
    };
    // Every reply starts 0x00 0x00 and then the full frame length in byte 2. ASSERT on the size
    // stops a case before its check indexes past the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Ask(c.request);
        ASSERT_EQ(r.size(), c.length);
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(r[1], 0);
        EXPECT_EQ(r[2], c.length);
        c.check(r);
    }
    // The outputs case targets the VTR310 at 0x8000; the module state must match the 0x05 echoed
    // in the reply.
    EXPECT_EQ(sim->FindModule(0x8000)->Outputs(), 0x05u);
    EXPECT_EQ(reel.SettingNumber(sim::kSettingSphere), 7u);
}

TEST_F(ModuleTest, MemoryWriteLandsOnTheLastReadBlock) {
    auto& qa = sim->AddModule("QA410");
    Begin();
    uint8_t block[16];
    // The bytes 0xA0 to 0xAF are all different, so a shifted or misplaced write shows in the
    // comparison.
    for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(0xA0 + i);
    // Read 0x700, read 0x10, write: the block lands at 0x10, not 0x700.
    Ask(Request12(0x2000, CMD_READ_MEMORY, 0x700));
    // The printer store header sits in the block at 0x20; byte 2 of that block is the next
    // transaction number.
    auto header = Ask(Request12(0x2000, CMD_READ_MEMORY, 0x20));
    ASSERT_EQ(header.size(), 20u);
    EXPECT_EQ(header[3 + 2], 1);  // printer store header: next transaction number 1
    Ask(Request12(0x2000, CMD_READ_MEMORY, 0x10));
    // The write request carries no address of its own. It takes the block of the most recent read,
    // which is 0x10 after the three reads above.
    auto w = Ask(Request24(0x2000, CMD_WRITE_MEMORY.selector, CMD_WRITE_MEMORY.command, block));
    EXPECT_EQ(w.size(), 20u);
    EXPECT_EQ(qa.ReadMemory(0x10, 16), std::vector<uint8_t>(block, block + 16));
    // The block at 0x700 was read earlier but not most recently, so it stays all zero.
    EXPECT_EQ(qa.ReadMemory(0x700, 16), std::vector<uint8_t>(16, 0));
    // The block is also read back over the bus, not only through the module's memory.
    auto back = Ask(Request12(0x2000, CMD_READ_MEMORY, 0x10));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 3, back.begin() + 19),
              std::vector<uint8_t>(block, block + 16));
}

TEST_F(ModuleTest, PrintingIsReassembledAndPaperStatesAnswer) {
    auto& qa = sim->AddModule("QA410");
    Begin();
    // The text is 44 characters long. With the added NUL it is 45, and (45 + 15) / 16 * 16 = 48
    // gives three 16-byte pieces.
    const std::string text = "Dispense Receipt\nTransNo:  17\nVolume: 12.50\n";
    std::string padded = text;
    padded.push_back('\0');
    padded.resize((padded.size() + 15) / 16 * 16, '\0');
    // Each piece goes out as its own 24-byte print request; status byte 3 = 0x00 means the module
    // took it.
    for (size_t off = 0; off < padded.size(); off += 16) {
        auto r = Ask(Request24(0x2000, CMD_PRINT.selector, CMD_PRINT.command,
                               reinterpret_cast<const uint8_t*>(padded.data() + off)));
        ASSERT_EQ(r.size(), 20u);
        EXPECT_EQ(r[3], 0x00);  // taken
    }
    // The module joins the pieces up to the NUL into one receipt equal to the original text.
    EXPECT_EQ(qa.Receipts(), std::vector<std::string>{text});
    // The piece holds 'x' and fifteen zeros.
    const uint8_t piece[16] = {'x'};
    // Out of paper answers 0x82 and offline answers 0x80, and in both states the piece is refused.
    qa.SetPaper(sim::PaperState::PaperOut);
    EXPECT_EQ(Ask(Request24(0x2000, CMD_PRINT.selector, CMD_PRINT.command, piece))[3], 0x82);
    qa.SetPaper(sim::PaperState::Offline);
    EXPECT_EQ(Ask(Request24(0x2000, CMD_PRINT.selector, CMD_PRINT.command, piece))[3], 0x80);
    EXPECT_EQ(qa.PendingReceipt(), "");  // neither piece was taken
}

TEST_F(ModuleTest, AddressChangeRebootAndStatusFrames) {
    sim::ModuleConfig c;
    c.type = "NUM310";
    c.status = sim::StatusKind::Binary36;
    // The boot reason comes back at byte 34 of the status frame sent after the reboot.
    c.bootReason = 3;
    auto& led = sim->AddModule(c);
    Begin();
    auto r = Ask(Request12(0x4000, CMD_SET_ADDRESS, 0x4007));
    ASSERT_EQ(r.size(), 20u);
    EXPECT_EQ(led.Address(), 0x4007);
    // After the change the old address 0x4000 no longer answers, even with a short 100 wait.
    EXPECT_FALSE(pc->Transact(Request12(0x4000, CMD_READ_TYPE), true, 100).reply);
    EXPECT_EQ(TypeOf(Ask(Request12(0x4007, CMD_READ_TYPE))), "NUM310");
    // Reboot: no reply, silent for a while, then a status frame.
    const size_t mark = sim->FrameCount();
    // The reboot request gets no reply within 60, yet the reboot counter must still rise.
    EXPECT_FALSE(pc->Transact(Request12(0x4007, CMD_REBOOT, 2), true, 60).reply);
    EXPECT_EQ(led.RebootCount(), 1);
    auto status = sim->WaitForFrame(
        [](const sim::LineFrame& f) { return f.Address() == ADDRESS_STATUS_SINK1; }, 3000, mark);
    ASSERT_TRUE(status);
    ASSERT_EQ(status->bytes.size(), 36u);
    EXPECT_TRUE(status->checksumOk);
    EXPECT_EQ(status->bytes[3], 0x80);
    // In the status frame the address is sent high byte first, unlike the low-first address in
    // replies.
    EXPECT_EQ(status->bytes[4] << 8 | status->bytes[5], 0x4007);
    // The type name sits at bytes 6 to 11, right after the address.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&status->bytes[6]), 6), "NUM310");
    EXPECT_EQ(status->bytes[34], 3);
}

TEST_F(ModuleTest, StatusRequestIsAnsweredStaggeredByAddress) {
    sim::ModuleConfig bin;
    bin.type = "NUM311";
    bin.status = sim::StatusKind::Binary31;
    sim->AddModule(bin);                     // 0x4000
    sim->AddModule("VTR310");                // 0x8000, text
    auto& reel = sim->AddModule("KVNX310");  // 0x1000, text
    sim::ModuleConfig old;
    old.type = "PAD310";
    old.status = sim::StatusKind::OldStyle;
    // This module answers no status request, so only three answers are awaited.
    sim->AddModule(old);  // answers no status request
    Begin();
    // The added pair shows up as the last field of the reel's text.
    reel.SetPair("sc", "1");
    const size_t mark = sim->FrameCount();
    // The status request is sent as raw bytes, not built with a helper.
    pc->Send({0xDF, 0x00, 0x04, 0xE3});
    // Every module frame from the mark on, each seen once: a mark taken after one
    // answer was found could already be past the next.
    std::vector<sim::LineFrame> answers;
    ASSERT_TRUE(sim->WaitForFrame(
        [&](const sim::LineFrame& f) {
            // Frames with source >= 0 come from modules. The predicate gathers them and returns
            // true only once the third arrives.
            if (f.source >= 0) answers.push_back(f);
            return answers.size() == 3;
        },
        3000, mark))
        << answers.size();
    // A fresh mark and a short wait show that the old-style module sent no fourth answer.
    EXPECT_FALSE(sim->WaitForFrame([](const sim::LineFrame& f) { return f.source >= 0; }, 100,
                                   sim->FrameCount()));
    // The answers come in rising address order: 0x1000, 0x4000, then 0x8000.
    EXPECT_EQ(answers[0].source, 0x1000);
    EXPECT_EQ(answers[1].source, 0x4000);
    EXPECT_EQ(answers[2].source, 0x8000);
    // Text frames go to the second status sink and binary frames to the first; Binary31 gives a
    // 31-byte frame.
    EXPECT_EQ(answers[0].Address(), ADDRESS_STATUS_SINK2);
    EXPECT_EQ(answers[1].Address(), ADDRESS_STATUS_SINK1);
    EXPECT_EQ(answers[1].bytes.size(), 31u);
    // The text fills bytes 3 to n-2; the PC puts its NUL where the checksum was.
    const std::string text(answers[0].bytes.begin() + 3, answers[0].bytes.end() - 1);
    EXPECT_EQ(text, ";a=1000;t=KVNX310;P1/mv=0;P2/mv=0;P3/mv=0;P4/mv=0;sc=1");
    // Each answer starts at least one claim gap after the previous one ended, so the replies never
    // overlap on the line.
    for (size_t i = 1; i < answers.size(); ++i)
        EXPECT_GE(answers[i].startNs - answers[i - 1].endNs, sim->Timing().claimGap.count());
    // A text poll asks one module for its text frame.
    const size_t before = sim->FrameCount();
    // The poll is built by hand; SetFrameChecksum fills in its checksum before it is sent.
    std::vector<uint8_t> poll{0x80, 0x00, 0x09, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    SetFrameChecksum(poll.data());
    pc->Send(poll);
    // Only the VTR310 at 0x8000 answers this poll.
    auto t =
        sim->WaitForFrame([](const sim::LineFrame& f) { return f.source == 0x8000; }, 3000, before);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Address(), ADDRESS_STATUS_SINK2);
    // A tank monitor reports each port's analog volume.
    const std::string vtr(t->bytes.begin() + 3, t->bytes.end() - 1);
    EXPECT_EQ(vtr, ";a=8000;t=VTR310;P1/mv=0;P2/mv=0;P3/mv=0;P4/mv=0;P1/v=0.00;P2/v=0.00;P3/v=0.00;"
                   "P4/v=0.00");
}

TEST_F(ModuleTest, LongTextStatusIsSplitIntoFramesThatEachNameTheModule) {
    auto& reel = sim->AddModule("KVNX310");
    Begin();
    // Thirty pairs of 8-character values give far more text than the single-frame answer above, so
    // the status must be split.
    for (int i = 0; i < 30; ++i) reel.SetPair("k" + std::to_string(i), std::string(8, 'v'));
    const size_t mark = sim->FrameCount();
    // SendStatusNow makes the module report without being asked.
    reel.SendStatusNow();
    auto first =
        sim->WaitForFrame([](const sim::LineFrame& f) { return f.source == 0x1000; }, 3000, mark);
    ASSERT_TRUE(first);
    // Counted from the same mark: the second frame may already be on record.
    int seen = 0;
    auto second = sim->WaitForFrame(
        [&](const sim::LineFrame& f) { return f.source == 0x1000 && ++seen == 2; }, 3000, mark);
    ASSERT_TRUE(second);
    for (const auto* f : {&*first, &*second}) {
        EXPECT_TRUE(f->checksumOk);
        // Every frame starts with the module's own address field, so each piece can be matched to
        // its sender.
        EXPECT_EQ(std::string(f->bytes.begin() + 3, f->bytes.begin() + 10), ";a=1000");
    }
}

TEST_F(ModuleTest, DroppedRequestsAndSilentOrUnknownSettingsGoUnanswered) {
    sim::ModuleConfig c;
    c.type = "PAD310";
    sim::SettingValue silent, unknown;
    silent.answer = sim::SettingAnswer::Silent;
    unknown.answer = sim::SettingAnswer::Unknown;
    c.settings[0x0010] = silent;
    c.settings[sim::kSettingSphere] = unknown;  // a code the family has
    auto& pad = sim->AddModule(c);
    Begin();
    // True when no reply came within 100.
    auto quiet = [&](const std::vector<uint8_t>& req) {
        return !pc->Transact(req, true, 100).reply.has_value();
    };
    EXPECT_TRUE(quiet(Request12(0x3000, 0x0010, CMD_READ_SETTING)));
    EXPECT_TRUE(quiet(Request12(0x3000, 0x0010, CMD_WRITE_SETTING, 5)));
    // The silent setting ignores writes as well, so its number stays 0.
    EXPECT_EQ(pad.SettingNumber(0x0010), 0u);  // a silent write changes nothing
    auto r = Ask(Request12(0x3000, sim::kSettingSphere, CMD_READ_SETTING));
    ASSERT_EQ(r.size(), 57u);
    // An Unknown answer still sends a 57-byte reply, but with code 0xFFFF in place of the asked
    // code.
    EXPECT_EQ(platform::ReadLe16(&r[5]), 0xFFFF);

    // Two requests of any kind are heard and dropped; the third is answered.
    pad.DropRequests(sim::RequestDrop{2});
    EXPECT_TRUE(quiet(Request12(0x3000, CMD_READ_TYPE)));
    EXPECT_TRUE(quiet(Request12(0x3000, 0x0803, CMD_READ_SETTING)));
    // Both drops were used up, so the count is back to 0 and the next request is answered.
    EXPECT_EQ(pad.PendingDrops(), 0);
    EXPECT_EQ(TypeOf(Ask(Request12(0x3000, CMD_READ_TYPE))), "PAD310");
    // A replaced drop: the later count holds.
    pad.DropRequests(sim::RequestDrop{5});
    // The second call replaces the first, so a count of 0 leaves nothing dropped.
    pad.DropRequests(sim::RequestDrop{0});
    EXPECT_EQ(TypeOf(Ask(Request12(0x3000, CMD_READ_TYPE))), "PAD310");
}

TEST_F(ModuleTest, StatusBytesGoIntoBinaryFramesAndStatusReads) {
    // The values 1 to 16 are all different, so a shifted copy shows.
    const std::array<uint8_t, 16> bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    sim::ModuleConfig bin;
    bin.type = "NUM310";
    bin.status = sim::StatusKind::Binary31;
    bin.statusBytes = bytes;
    auto& led = sim->AddModule(bin);
    sim::ModuleConfig old;
    old.type = "DIO310";
    old.status = sim::StatusKind::OldStyle;
    old.statusBytes = bytes;
    sim->AddModule(old);
    Begin();
    const size_t mark = sim->FrameCount();
    led.SendStatusNow();
    auto f =
        sim->WaitForFrame([](const sim::LineFrame& f) { return f.source == 0x4000; }, 3000, mark);
    ASSERT_TRUE(f);
    // A Binary31 frame carries the 16 status bytes at offsets 14 to 29.
    EXPECT_EQ(std::vector<uint8_t>(f->bytes.begin() + 14, f->bytes.begin() + 30),
              std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The old-style DIO310 is read at 0x5000; its status read reply carries the same 16 bytes at
    // offsets 3 to 18.
    auto r = Ask(Request12(0x5000, CMD_READ_STATUS));
    ASSERT_EQ(r.size(), 20u);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 3, r.begin() + 19),
              std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The engine's collector: pairs of burst bytes, a 0xFF ignored, duplicates once.
std::set<uint16_t> CollectBurst(sim::CScriptedPc& pc) {
    // The set keeps each address once, so a module that answers twice counts once.
    std::set<uint16_t> addresses;
    int count = 1;  // the 0xFE itself
    uint8_t high = 0;
    // Reads until no byte comes within 60.
    while (auto b = pc.ReadByte(60)) {
        // 0xFF is skipped without advancing the count, so the high and low pairing stays in step.
        if (b->byte == 0xFF) continue;
        // With count starting at 1, odd counts are high bytes and even counts complete an address.
        // For example, 0x40 then 0x01 gives 0x4001.
        if (count % 2 == 1)
            high = b->byte;
        else
            addresses.insert(static_cast<uint16_t>(high << 8 | b->byte));
        ++count;
    }
    return addresses;
}

TEST_F(ModuleTest, DetectionBurstWithGhostsAndDuplicates) {
    // Builds an old-style NUM310 at the given address, and lets the tweak change its config before
    // the module is added.
    auto old = [&](uint16_t address, auto tweak) {
        sim::ModuleConfig c;
        c.type = "NUM310";
        c.status = sim::StatusKind::OldStyle;
        c.address = address;
        tweak(c);
        sim->AddModule(c);
    };
    old(0x4001, [](auto&) {});
    old(0x4002, [](auto& c) { c.burstDuplicate = true; });
    old(0x4003, [](auto& c) { c.burstFF = true; });
    old(0x4004, [](auto& c) { c.silent = true; });          // ghost: answers the burst only
    old(0x4005, [](auto& c) { c.typeName = "#bad"; });      // ghost: a type that is no name
    old(0x4006, [](auto& c) { c.burstAddress = 0x0000; });  // a 00 00 pair
    sim->AddModule("KVNX310");                              // reports by itself: not in the burst
    Begin();
    // Something must come back within 1000 before the 0xFE is sent.
    pc->Send({0xFF});
    ASSERT_TRUE(pc->ReadByte(1000));
    pc->Send({0xFE});
    auto fe = pc->ReadByte(1000);
    ASSERT_TRUE(fe);
    // The 0xFE must come back before the burst bytes are collected.
    ASSERT_EQ(fe->byte, 0xFE);
    const auto found = CollectBurst(*pc);
    // 0x0000 comes from the module at 0x4006, which therefore is not in the set itself; the ghosts
    // 0x4004 and 0x4005 are in it, but the KVNX310 is not.
    EXPECT_EQ(found, (std::set<uint16_t>{0x0000, 0x4001, 0x4002, 0x4003, 0x4004, 0x4005}));
    // Then the type requests, as the detection makes them.
    EXPECT_EQ(TypeOf(Ask(Request12(0x4001, CMD_READ_TYPE))), "NUM310");
    // The invalid type is returned as it stands.
    EXPECT_EQ(TypeOf(Ask(Request12(0x4005, CMD_READ_TYPE))), "#bad");
    // The silent ghost answers the burst but not the type request.
    EXPECT_FALSE(pc->Transact(Request12(0x4004, CMD_READ_TYPE), true, 100).reply);
    EXPECT_EQ(Ask(Request12(0x4001, CMD_READ_STATUS)).size(), 20u);  // old-style modules are polled
}

TEST_F(ModuleTest, BurstWithMoreThan32Answers) {
    // Forty old-style modules at 0x8000 to 0x8027 all answer the burst.
    for (uint16_t i = 0; i < 40; ++i) {
        sim::ModuleConfig c;
        c.type = "VTR310";
        c.status = sim::StatusKind::OldStyle;
        c.address = static_cast<uint16_t>(0x8000 + i);
        sim->AddModule(c);
    }
    Begin();
    pc->Send({0xFE});
    ASSERT_TRUE(pc->ReadByte(1000));
    // All forty addresses arrive, none lost beyond the 32nd.
    EXPECT_EQ(CollectBurst(*pc).size(), 40u);
}

TEST_F(ModuleTest, ModuleInResetAnnouncesAndTakesItsAddress) {
    auto timing = sim::SimTiming::Accelerated();
    timing.resetAnnounce = std::chrono::seconds(30);  // one announcement in this test
    // The fixture's simulator is replaced with the longer announcement period before Begin starts
    // it.
    sim = std::make_unique<sim::CSimulator>(timing);
    sim::ModuleConfig c;
    c.type = "PAD310";
    c.inReset = true;
    auto& pad = sim->AddModule(c);
    Begin();
    // The announcement to 0xDFF2, answered with the acknowledgement.
    auto announce = pc->ReadFrame(3000);
    ASSERT_TRUE(announce);
    EXPECT_EQ(BusFrame::Address(announce->data()), ADDRESS_RESET_ANNOUNCE);
    EXPECT_TRUE(FrameChecksumOk(announce->data(), announce->size()));
    pc->Send({0xFF, 0xFF, 0xFF});
    pc->Send({0x00, 0x00, 0x04, 0x04});
    // Polls up to 100 times, 10 ms apart, until the module has counted the acknowledgement.
    for (int i = 0; i < 100 && pad.AnnouncementsAcknowledged() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pad.AnnouncementsAcknowledged(), 1);
    // Drain discards leftover bytes so they do not disturb the next transaction.
    pc->Drain(30);
    // In reset it answers at 0xDFF0 only to identification and the address change.
    EXPECT_FALSE(pc->Transact(Request12(ADDRESS_RESET, CMD_READ_STATUS), true, 100).reply);
    EXPECT_EQ(TypeOf(Ask(Request12(ADDRESS_RESET, CMD_READ_TYPE))), "PAD310");
    Ask(Request12(ADDRESS_RESET, CMD_SET_ADDRESS, 0x3000));
    // Taking the new address ends the reset state, and the module then answers there.
    EXPECT_FALSE(pad.InReset());
    EXPECT_EQ(TypeOf(Ask(Request12(0x3000, CMD_READ_TYPE))), "PAD310");
}

TEST_F(ModuleTest, OfTwoModulesInResetOnlyTheFirstTakesTheNewAddress) {
    auto timing = sim::SimTiming::Accelerated();
    timing.resetAnnounce = std::chrono::seconds(30);
    sim = std::make_unique<sim::CSimulator>(timing);
    auto& first = sim->AddModule("PAD310", 0x3100);
    auto& second = sim->AddModule("ZPAD310", 0x3200);
    Begin();
    // Both modules are held in reset, so both listen at the reset address.
    first.HoldInReset(true);
    second.HoldInReset(true);
    pc->Drain(30);
    // Only the first module answers the type request; the second stays quiet.
    EXPECT_EQ(TypeOf(Ask(Request12(ADDRESS_RESET, CMD_READ_TYPE))), "PAD310");
    Ask(Request12(ADDRESS_RESET, CMD_SET_ADDRESS, 0x3000));
    EXPECT_EQ(first.Address(), 0x3000);
    // The address change moved only the first module; the second is still in reset.
    EXPECT_TRUE(second.InReset());
    // Now the second one answers in reset, and takes its own new address.
    EXPECT_EQ(TypeOf(Ask(Request12(ADDRESS_RESET, CMD_READ_TYPE))), "ZPAD310");
    Ask(Request12(ADDRESS_RESET, CMD_SET_ADDRESS, 0x3001));
    EXPECT_EQ(second.Address(), 0x3001);
    EXPECT_EQ(first.Address(), 0x3000);
}

}  // namespace
}  // namespace simtest
