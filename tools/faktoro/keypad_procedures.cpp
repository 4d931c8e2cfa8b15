/*
 * Programs the PAD310 and ZPAD310 keypads through CProcedure. Each procedure downloads the host
 * prompts, writes the fast menu, the filters and the function mask, and switches the start-up to
 * its test values. It then lets the operator try the keypad and writes the default start-up back.
 * A failed write ends the attempt: the connections are dropped, the retry prompt waits for Enter
 * and the whole sequence starts again from the prompts. The PAD310 also writes three settings over
 * a second connection, its input prompts and block flags, and runs RunKeypadTest, which answers
 * the keypad's test screens itself; both models end with a reboot and the done banner.
 */
#include "tools/faktoro/keypad_procedures.h"

#include <cstring>
#include <string>

#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "tools/faktoro/keypad_test.h"
#include "tools/faktoro/procedure.h"
#include "tools/faktoro/prompt_download.h"

namespace faktoro {
namespace {

constexpr int64_t kStepPauseMs = 600;
constexpr uint16_t kPrinterDefaultAddress = 0x2000;
constexpr uint16_t kFastMenuFunction0 = 0x0220;
// Each fast menu entry takes 32 bytes: the destination address little-endian at 0 and 1, the
// function code at 2 and 3, and the caption at 16.
constexpr size_t kFastMenuEntry = 32;
constexpr size_t kFastMenuCaption = 16;
// Each caption is exactly 16 characters, the number of bytes FactoryFastMenu copies, with no
// terminating zero.
constexpr const char* kFastMenuCaptions[] = {"Print All       ", "Print by transno",
                                             "Print by jobno  ", "Print by empno  ",
                                             "Print tank repor"};

// Start-up type and sequence as the PAD310 writes them together at 0x0004.
constexpr uint8_t kTestStartup8[8] = {0x02, 0, 0, 0, 0x99, 0x99, 0x01, 0x00};
// Bytes 4 to 7 of the test value equal kTestSequence because this 8-byte write at 0x0004 also
// covers the sequence at 0x0008; the ZPAD310 writes the same type and sequence as two separate
// writes.
constexpr uint8_t kDefaultStartup8[8] = {0x01, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kTestSequence[4] = {0x99, 0x99, 0x01, 0x00};
constexpr uint8_t kDefaultSequence[4] = {0, 0, 0, 0};
constexpr uint8_t kStartupTest = 2;
constexpr uint8_t kStartupDefault = 1;

struct InputPrompt {
    const char* label;
    const char* text;
    uint32_t address;      // 16 bytes of the 24-byte input record
    uint32_t flagAddress;  // the record's last byte: block/hide
    const char* flagLabel;
};
// Each flag address is the prompt address plus 23, for example 0x00A0 + 0x17 = 0x00B7, the last
// byte of that prompt's 24-byte record.
constexpr InputPrompt kInputPrompts[] = {
    {"  -> Prompt 1     = Reel", "Reel", 0x00A0, 0x00B7, "  -> Block/Hide 1 = 01 "},
    {"  -> Prompt 2     = PIN ", "PIN", 0x00B8, 0x00CF, "  -> Block/Hide 2 = 01 "},
    {"  -> Prompt 3     = WO  ", "WO", 0x00D0, 0x00E7, "  -> Block/Hide 3 = 01 "},
    {"  -> Prompt 4     = Vol ", "Vol", 0x00E8, 0x00FF, "  -> Block/Hide 4 = 01 "},
};
constexpr uint8_t kBlockFlag = 0x01;

struct Setting {
    const char* label;
    uint16_t code;
    uint32_t value;
};
constexpr Setting kPadSettings[] = {
    {"  -> SphereNumber = 0      -> ", 0x0801, 0},
    {"  -> TimeOut      = 60     -> ", 0x0010, 60},
    {"  -> Baude rate   = 2400   -> ", 0x0803, 2400},
};

// Steps 6 to 10 of the PAD310: fast menu, input prompts, filters, function
// mask, block flags and the test start-up. False at the first failed write.
bool WritePadTables(CProcedure& p, IEngineLink* engine) {
    const auto menu = FactoryFastMenu();
    std::array<uint8_t, kKeypadFiltersLength> filters;
    filters.fill(0xFF);  // every character passes
    const uint8_t mask = 0;

    p.Print("Initialize internal fast menu, wait ....\n");
    if (!p.WriteMemory(engine, kKeypadFastMenu, menu.data(), menu.size())) return false;
    p.Print("  -> OK\n\n");
    p.Pause(kStepPauseMs);

    p.Print("Initialize serial port filters, wait ....\n Prompts\n");
    for (const InputPrompt& in : kInputPrompts) {
        p.Print("%s", in.label);
        // The text is zero-padded to the 16 bytes written, so "PIN" goes out as three letters and
        // 13 zero bytes.
        uint8_t text[16] = {};
        std::memcpy(text, in.text, std::strlen(in.text));
        if (!p.WriteMemory(engine, in.address, text, sizeof text)) return false;
        p.Print("  -> OK\n");
    }
    p.Print("\n Filters\n");
    if (!p.WriteMemory(engine, kKeypadFilters, filters.data(), filters.size())) return false;
    p.Print("  -> OK\n\n Function mask\n");
    if (!p.WriteMemory(engine, kKeypadFunctionMask, &mask, 1)) return false;
    p.Print("  -> OK\n");
    for (const InputPrompt& in : kInputPrompts) {
        p.Print("%s", in.flagLabel);
        if (!p.WriteMemory(engine, in.flagAddress, &kBlockFlag, 1)) return false;
        p.Print("  -> OK\n");
    }
    p.Print("\n");
    p.Pause(kStepPauseMs);

    p.Print("Initialize test startup sequence, wait ....\n");
    if (!p.WriteMemory(engine, kKeypadStartupType, kTestStartup8, sizeof kTestStartup8))
        return false;
    p.Print("  -> OK\n\n");
    p.Pause(kStepPauseMs);
    return true;
}

// Sends CMD_REBOOT to the module's address; the reply buffer only receives the answer and is not
// returned.
void Reboot(CProcedure& p, IEngineLink* engine) {
    uint8_t reply[kReplyBufferSize] = {};
    SendBusCommand(engine, p.Address(), CMD_REBOOT.selector, CMD_REBOOT.command, 0, reply);
}

// One ZPAD310 step: its caption, the writes, "OK\n" and the pause.
struct Write {
    uint32_t address;
    const uint8_t* bytes;
    size_t count;
};
// Prints the caption and sends the writes in order, stopping at the first that fails. The done
// text and the pause follow only when every write succeeded, so the && chains in ProgramKeypadG
// skip every later step after a failure.
bool ZpadStep(CProcedure& p, IEngineLink* engine, const char* caption,
              std::initializer_list<Write> writes, const char* done) {
    p.Print("%s", caption);
    for (const Write& w : writes)
        if (!p.WriteMemory(engine, w.address, w.bytes, w.count)) return false;
    p.Print("%s", done);
    p.Pause(kStepPauseMs);
    return true;
}

}  // namespace

// Fills entries 0 to 4 at offsets 0, 32, ... 128. For example, entry 2 gets 0x00 0x20 for printer
// 0x2000, function 0x0222 as 0x22 0x02, and "Print by jobno  " at byte 80; the remaining 352 bytes
// stay zero.
std::array<uint8_t, kFastMenuLength> FactoryFastMenu() {
    std::array<uint8_t, kFastMenuLength> menu{};
    for (size_t n = 0; n < std::size(kFastMenuCaptions); ++n) {
        uint8_t* entry = menu.data() + n * kFastMenuEntry;
        entry[0] = kPrinterDefaultAddress & 0xFF;
        entry[1] = kPrinterDefaultAddress >> 8;
        const uint16_t function = static_cast<uint16_t>(kFastMenuFunction0 + n);
        entry[2] = function & 0xFF;
        entry[3] = function >> 8;
        std::memcpy(entry + 16, kFastMenuCaptions[n], kFastMenuCaption);
    }
    return menu;  // the sixth entry's zero destination ends the list
}

void ProgramKeypad(ToolContext& tool, std::string_view model, uint16_t address) {
    CProcedure p(tool, model, address);
    p.Header();
    for (;;) {
        // A null connection ends the procedure here, before any write and without a done banner.
        ComPtr<IEngineLink> engine = p.ConnectOrEnd();
        if (!engine) return;
        DownloadHostPrompts(p, engine.Get());
        // The settings use a connection of their own; when it cannot be opened the three settings
        // are skipped and the tables are still written.
        ComPtr<IEngineLink> settings = p.Connect();
        if (settings)
            for (const Setting& s : kPadSettings)
                p.SettingLine(settings.Get(), s.label, s.code, s.value);
        p.Print("\n");
        p.Pause(kStepPauseMs);

        // RunKeypadTest runs only after the tables are in, with the test start-up in place. It
        // handles its own retries and returns even when the operator skips it, so only the writes
        // decide between a retry and the done banner.
        bool written = WritePadTables(p, engine.Get());
        if (written) {
            RunKeypadTest(p, engine.Get());
            p.Pause(kStepPauseMs);
            p.Print("Initialize default startup type, wait ....\n");
            written = p.WriteMemory(engine.Get(), kKeypadStartupType, kDefaultStartup8,
                                    sizeof kDefaultStartup8);
        }
        // Both connections are released before the retry prompt, and the next pass opens new ones
        // and repeats every step from the prompt download.
        if (!written) {
            settings.Reset();
            engine.Reset();
            p.RetryPrompt("\n****An error occured****\nPress <Enter> to retry\n\n");
            continue;
        }
        p.Print("  -> OK\n\n");
        p.Pause(kStepPauseMs);
        p.Print("Rebooting PAD ....\n");
        p.Pause(kStepPauseMs);
        Reboot(p, engine.Get());
        p.Print("  -> OK\n\n");
        p.DoneBanner("      Programing PAD310 done with no errors.     \n");
        return;
    }
}

void ProgramKeypadG(ToolContext& tool, std::string_view model, uint16_t address) {
    CProcedure p(tool, model, address);
    p.Header();
    // The menu, filters and mask are built once and reused by every retry.
    const auto menu = FactoryFastMenu();
    std::array<uint8_t, kKeypadFiltersLength> filters;
    filters.fill(0xFF);
    const uint8_t mask = 0;
    for (;;) {
        ComPtr<IEngineLink> engine = p.ConnectOrCancel();
        if (!engine) return;
        IEngineLink* e = engine.Get();
        DownloadHostPrompts(p, e);
        p.Pause(kStepPauseMs);
        // The chain stops at the first failed step; the type and sequence go in separate writes of
        // 1 and 4 bytes at 0x0004 and 0x0008.
        bool written =
            ZpadStep(p, e, "Initialize internal fast menu\n  Wait ....",
                     {{kKeypadFastMenu, menu.data(), menu.size()}}, "OK\n\n") &&
            ZpadStep(
                p, e, "Initialize serial port filters\n  Wait ....",
                {{kKeypadFilters, filters.data(), filters.size()}, {kKeypadFunctionMask, &mask, 1}},
                "OK\n") &&
            ZpadStep(p, e, "Initialize test startup type\n  Wait ....",
                     {{kKeypadStartupType, &kStartupTest, 1}}, "OK\n") &&
            ZpadStep(p, e, "Initialize test startup sequence\n  Wait ....",
                     {{kKeypadStartupSequence, kTestSequence, sizeof kTestSequence}}, "OK\n");
        if (written) {
            // The message repeats after every key other than C, so the default start-up is written
            // only after C.
            do {
                p.Print(
                    "\nThe PAD now starts in its test startup: restart it and try its keys.\n"
                    "Press <C> to set its default startup again.\n\n");
            } while (!p.KeyIs('C'));
            written =
                ZpadStep(p, e, "Initialize default startup type\n  Wait ....",
                         {{kKeypadStartupType, &kStartupDefault, 1}}, "OK\n") &&
                ZpadStep(p, e, "Initialize default startup sequence\n  Wait ....",
                         {{kKeypadStartupSequence, kDefaultSequence, sizeof kDefaultSequence}},
                         "OK\n");
        }
        if (!written) {
            engine.Reset();
            p.RetryPrompt(kRetryEnterPrompt);
            continue;
        }
        p.Print("Rebooting PAD ....");
        p.Pause(kStepPauseMs);
        Reboot(p, e);
        p.Print("OK\n");
        p.DoneBanner("     Programing ZPAD310 done with no errors.     \n");
        return;
    }
}

}  // namespace faktoro
