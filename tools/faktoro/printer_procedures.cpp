/*
 * Programs the QA printer modules. After the host prompts it writes the report and receipt
 * templates and eight tank records, clears users, jobs and transactions, reads the module clock
 * and sends a test print. ProgramTablesAndTest runs those steps in order and stops at the first
 * failure; ProgramPrinterModule then waits for Enter and repeats from the prompt download over the
 * same connection. TemplateBytes turns each template text into module bytes: it converts the text
 * to the printer code page, expands "@hh" field escapes and adds a terminating zero.
 */
#include "tools/faktoro/printer_procedures.h"

#include <cstring>
#include <ctime>

#include "engineclient/bcd_volume.h"
#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "platform/bytes/little_endian.h"
#include "platform/text/ascii.h"
#include "tools/faktoro/procedure.h"
#include "tools/faktoro/prompt_download.h"

namespace faktoro {
namespace {

using namespace std::string_view_literals;

// The templates as the module keeps them: 0x0E/0x14 double width on and off,
// ESC -1/-0 underline, ESC a 05 the paper cut, 0xFF and a byte a field, "@hh"
// a field not yet in that form. Split literals keep a letter after a hex
// escape out of it.
constexpr TemplateSlot kSlots[] = {
    {0xF800, "  -> Report header   ",
     "\xFF\x99\n\x0E\x1B-1 Database report\x1B-0\x14\nPeriod: @40-@42-@43 - @50-@52-@53\n"
     "ReportDate: @60-@62-@63\n\xFF\x99\n"sv},
    {0xF880, "  -> Report footer 1 ",
     "\xFF\x99\n1=\xFF\x81\n2=\xFF\x82\n\xFF\x99\n\x1B"
     "a\x05\n"sv},
    {0xF8A0, "  -> Report footer 2 ",
     "\xFF\x99\n\x1B"
     "a\x05\n"sv},
    {0xF8C0, "  -> Job number      ", "\x0E\x1B-1 Jobno: \xFF\x07\x1B-0\x14\n\xFF\x99\n"sv},
    {0xF8E0, "  -> Emp number      ", "\x0E\x1B-1 Empno: \xFF\x03\x1B-0\x14\n\xFF\x99\n"sv},
    {0xF900, "  -> Trans number    ", "\x0E\x1B-1 Transno: \xFF\x29\x1B-0\x14\n\xFF\x99\n"sv},
    {0xF920, "  -> Tank number     ", "\x0E\x1B-1 Tankreport\x1B-0\x14\n\xFF\x99\n"sv},
    {0xF940, "  -> Reorder begin   ", "\x0E\x1B-1 Tankreport"sv},
    {0xF960, "  -> Reorder no alert", "\x1B-0\x14\n\n\n"sv},
    {0xF980, "  -> Reorder alert   ", "\x1B-0\x14\n\n***** Reorder *****\n"sv},
    {0xFA00, "  -> Tank line       ",
     "\x0E\x1B-1Tank \xFF\x20\x1B-0\x14\nName:\xFF\x21\nVolume:\xFF\x22\nReorder:\xFF\x23\n"
     "Stop:\xFF\x24\n"sv},
    {0xFB00, "  -> Trans. line     ",
     "Transno:\xFF\x01 Date:\xFF\x11-\xFF\x12-\xFF\x13 \xFF\x14:\xFF\x15:\xFF\x16\n"
     "EmpNo:\xFF\x03 Reel:\xFF\x05 Vol:\xFF\x09 Open:\xFF\x08 Jobno:\xFF\x07 Tank:\xFF\x06\n"sv},
    {0xFC00, "  -> Dispense receipt",
     "\x0E\x1B-1 Dispense Receipt\x1B-0\x14\n\nTransNo:  @01\nDate:  @10-@12-@13 @14:@15:@16\n"
     "EmpNo:  @03\nName:  @04\nReel:  @05\nTank: @06 Fluid: @21\nJobNo: @07\nReqVolume: @08\n\n"
     "\x0E\x1B-1Volume: @09\x1B-0\x14\n\n\xFF\x0B\n\x1B"
     "a\x05\n"sv},
};

// Tank t's record lies at 0x0700 + 32 * (t - 1), so tank 1 is at 0x0700 and tank 8 at 0x07E0.
constexpr uint32_t kTankTable = 0x0700;
constexpr size_t kTankRecordSize = 32;
constexpr int kTanks = 8;
constexpr double kTankVolumes[] = {2000.00, 1000.00, 200.00, 100.00};

struct Command {
    const char* caption;
    uint16_t selector;
};
constexpr Command kDeletes[] = {
    {"Deleting all users, wait ....\n", 0x0262},
    {"Deleting all jobs, wait ....\n", 0x0232},
    {"Deleting all transactions, wait ....\n", 0x0021},
};
constexpr uint16_t kClockSelector = 0x0006;
constexpr uint8_t kReadCommand = 0x00;
constexpr size_t kClockAt = 8;

constexpr std::string_view kTestPrint =
    "=======================\nTest print\n=======================\n\n\n\n\n\n\n";
// The size fixes the piece count: 65 bytes in pieces of 16 make five print commands, four full and
// a last one holding one newline and 15 zero bytes.
static_assert(kTestPrint.size() == 65);
constexpr size_t kPrintPiece = 16;

// The steps after the prompts; false at the first that fails.
bool ProgramTablesAndTest(CProcedure& p, IEngineLink* engine) {
    p.Print("Downloading Reports and Receipt, wait ....\n");
    for (const TemplateSlot& slot : kSlots) {
        p.Print("%s", slot.label);
        const std::string bytes = TemplateBytes(slot);
        // Templates go out in kSlots order, each to its own address with its terminating zero.
        if (!p.WriteMemory(engine, slot.address, reinterpret_cast<const uint8_t*>(bytes.data()),
                           bytes.size()))
            return false;
        p.Print("  -> OK\n");
    }
    p.Print("\n");
    p.Pause(600);
    p.Print("Programing tanks, wait ....\n");
    for (int t = 1; t <= kTanks; ++t) {
        p.Print("  -> Tank %d", t);
        const auto record = TankRecord(t);
        if (!p.WriteMemory(engine, kTankTable + kTankRecordSize * static_cast<uint32_t>(t - 1),
                           record.data(), record.size()))
            return false;
        p.Print("  -> OK\n");
    }
    p.Print("\n");
    p.Pause(1000);
    uint8_t reply[kReplyBufferSize] = {};
    for (const Command& c : kDeletes) {
        p.Print("%s", c.caption);
        // Each delete writes the value 1 to its selector with CMD_WRITE_SETTING; any reply other
        // than MODULE_OK fails the whole pass.
        if (SendBusCommand(engine, p.Address(), c.selector, CMD_WRITE_SETTING, 1, reply) !=
            MODULE_OK)
            return false;
        p.Print("  -> OK\n\n");
        p.Pause(1000);
    }
    p.Print("Get onboard date and time, wait ....\n");
    if (SendBusCommand(engine, p.Address(), kClockSelector, kReadCommand, 0, reply) != MODULE_OK)
        return false;
    // The clock comes as a little-endian 32-bit value starting at byte 8 of the reply.
    const uint32_t moduleTime = platform::ReadLe32(reply + kClockAt);
    p.Print("  -> Onboard clock is: %s   -> OK\n\n", FormatModuleTime(moduleTime).c_str());
    p.Pause(1000);
    p.Print("Testing printer, wait ....\n     =======================\n");
    // The model name changes only the console text; the bytes sent to the printer are kTestPrint
    // for every model.
    if (p.Model() == "QA310" || p.Model() == "QA311")
        p.Print("     Test print\n");
    else
        p.Print("     %s Test print\n", p.Model().c_str());
    p.Print("     =======================\n");
    for (size_t at = 0; at < kTestPrint.size(); at += kPrintPiece) {
        uint8_t piece[kPrintPiece] = {};
        const std::string_view part = kTestPrint.substr(at, kPrintPiece);
        std::memcpy(piece, part.data(), part.size());
        if (SendBusCommand24(engine, p.Address(), CMD_PRINT.selector, CMD_PRINT.command, piece,
                             reply) != MODULE_OK)
            return false;
        p.Print("\n");
    }
    p.Print("             -> OK\n\n");
    return true;
}

}  // namespace

// Cuts the text to kTemplateMaxLength first, then drops each CR followed by an LF and maps six
// Latin-1 letters to their printer codes. For example, the Latin-1 bytes "A\r\nÄ" become 'A', LF,
// 0x8E; a lone CR stays.
void ConvertToPrinterCodePage(std::string& text) {
    if (text.size() > kTemplateMaxLength) text.resize(kTemplateMaxLength);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // the LF follows
        switch (b) {
            case 0xC4:
                out += '\x8E';
                break;  // Ä
            case 0xC5:
                out += '\x8F';
                break;  // Å
            case 0xD6:
                out += '\x99';
                break;  // Ö
            case 0xE4:
                out += '\x84';
                break;  // ä
            case 0xE5:
                out += '\x86';
                break;  // å
            case 0xF6:
                out += '\x94';
                break;  // ö
            default:
                out += static_cast<char>(b);
        }
    }
    text = std::move(out);
}

// Replaces "@" followed by two hex digits with 0xFF and the byte they spell, so "@40" becomes 0xFF
// 0x40. An "@" without two hex digits after it stays as it is, as does an "@" in either of the
// last two positions.
void ExpandFieldEscapes(std::string& text) {
    if (text.size() > kTemplateMaxLength) text.resize(kTemplateMaxLength);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '@' && i + 2 < text.size()) {
            const int high = platform::HexDigitValue(text[i + 1]);
            const int low = platform::HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += '\xFF';
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    text = std::move(out);
}

std::span<const TemplateSlot> TemplateSlots() {
    return kSlots;
}

// The code page runs before the escapes, so a byte produced by an escape is never remapped. The
// added zero makes the result up to kTemplateMaxLength plus one byte long.
std::string TemplateBytes(const TemplateSlot& slot) {
    std::string bytes(slot.text);
    ConvertToPrinterCodePage(bytes);
    ExpandFieldEscapes(bytes);
    bytes += '\0';
    return bytes;
}

// Each of the four volumes goes in as BCD starting at byte 4 * i, and the name at byte 16 takes
// the last digit of the tank number, so tank 3 gets "Fluid 3". Bytes not written stay zero.
std::array<uint8_t, 32> TankRecord(int tank) {
    std::array<uint8_t, 32> record{};
    for (size_t i = 0; i < std::size(kTankVolumes); ++i) {
        const auto bcd = BcdVolumeBytes(DoubleToBcdVolume(kTankVolumes[i]));
        std::memcpy(record.data() + 4 * i, bcd.data(), bcd.size());
    }
    std::snprintf(reinterpret_cast<char*>(record.data() + 16), 16, "Fluid %c",
                  static_cast<char>('0' + tank % 10));
    return record;
}

// Takes the value as seconds since 1970 and formats it in UTC, so 0 shows as "1970-01-01
// 00:00:00".
std::string FormatModuleTime(uint32_t moduleTime) {
    const time_t t = static_cast<time_t>(moduleTime);
    tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

void ProgramPrinterModule(ToolContext& tool, std::string_view model, uint16_t address) {
    CProcedure p(tool, model, address);
    p.Header();
    ComPtr<IEngineLink> engine = p.Connect();
    // A failed connection ends the procedure before the loop, and every retry below reuses this
    // one connection.
    if (!engine) return;  // this model says nothing
    for (;;) {
        DownloadHostPrompts(p, engine.Get(), "Programing Host.\n");
        p.Print("\n");
        p.Pause(600);
        if (ProgramTablesAndTest(p, engine.Get())) break;
        p.RetryPrompt(kRetryEnterPrompt);
    }
    p.DoneBanner(("      Programing " + p.Model() + " done with no errors.     \n").c_str());
}

}  // namespace faktoro
