/*
 * Answers the PAD310's test-screen requests to bus address 0x9999 and reports progress through two
 * manual-reset events. RunKeypadTest maps the address to a sink whose callback is
 * OnKeypadTestRecord, reboots the keypad, and waits first on the login event and then on the done
 * event. The callback reads the step from the record's selector and writes the two 16-byte display
 * lines into the reply. It moves the selector on when the operator presses Enter on the start
 * screen, and again when the operator types "159." and Enter.
 */
#include "tools/faktoro/keypad_test.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "tools/faktoro/procedure.h"

namespace faktoro {
namespace {

constexpr uint16_t ADDRESS_KEYPAD_TEST = 0x9999;
constexpr uint32_t kKeypadTestMapFlags = 0xFF;  // keep allocation and shared among them

enum KeypadTestStep : uint16_t { kStepStart = 1, kStepInput = 2, kStepDone = 3 };
constexpr uint8_t kKeyEnter = 3;
constexpr uint8_t kStepTaken = 255;
constexpr uint8_t kInputFurtherByte = 140;
constexpr size_t kLineLength = 16;
constexpr char kExpectedInput[] = "159.";
constexpr int64_t kAfterTestMs = 200;

// Zero-fills the line's 16 bytes before copying at most 16 characters, so a longer text is cut and
// a shorter one ends in zeros that OnKeypadTestRecord later turns into blanks.
void SetLine(FrameRecord* record, size_t line, std::string_view text) {
    uint8_t* at = record->replyData + line * kLineLength;
    std::memset(at, 0, kLineLength);
    std::memcpy(at, text.data(), std::min(text.size(), kLineLength));
}

void Screen(FrameRecord* record, std::string_view line1, std::string_view line2, uint8_t further) {
    SetLine(record, 0, line1);
    SetLine(record, 1, line2);
    record->replyByte = further;
    std::memset(record->data, 0, 4);
}

}  // namespace

platform::Event& KeypadLoginEvent() {
    static platform::Event event(true, false);
    return event;
}

platform::Event& KeypadTestDoneEvent() {
    static platform::Event event(true, false);
    return event;
}

void ShowKeypadTestDone(FrameRecord* record) {
    Screen(record, "** Programing **", "****** OK ******", 0);
}

// The typed text runs up to the first zero within data. It passes only with the Enter key and
// exactly "159.", so "159" or "159.0" brings the input screen back.
void HandleKeypadTestInput(FrameRecord* record) {
    const char* typed = reinterpret_cast<const char*>(record->data);
    const std::string_view text(typed, strnlen(typed, sizeof record->data));
    if (record->command == kKeyEnter && text == kExpectedInput) {
        record->selector = kStepDone;
        record->command = kStepTaken;
        ShowKeypadTestDone(record);
        KeypadTestDoneEvent().Set();
        return;
    }
    Screen(record, ":", "Type 159.<ENTER>", kInputFurtherByte);
}

void ShowKeypadTestStart(FrameRecord* record) {
    // The command is set to kStepTaken before the input handler runs, so that handler sees no
    // Enter and sends the ":" input screen instead of judging this keypress.
    if (record->command == kKeyEnter) {
        record->selector = kStepInput;
        record->command = kStepTaken;
        HandleKeypadTestInput(record);
        KeypadLoginEvent().Set();
        return;
    }
    Screen(record, "PAD Test Program", "* Press Enter  *", 0);
}

void OnKeypadTestRecord(FrameRecord* record) {
    switch (record->selector) {
        case kStepInput:
            HandleKeypadTestInput(record);
            break;
        case kStepDone:
            ShowKeypadTestDone(record);
            break;
        // Any selector value other than 2 or 3 restarts at the start screen.
        default:
            record->selector = kStepStart;
            ShowKeypadTestStart(record);
    }
    // Both lines travel as 16 characters, blanks after the text.
    for (size_t line = 0; line < 2; ++line) {
        // Only ":" is shorter than 16 among the texts here, so its line goes out as ':' and 15
        // blanks; the 16-character texts have no zero to replace.
        uint8_t* at = record->replyData + line * kLineLength;
        uint8_t* end = std::find(at, at + kLineLength, 0);
        std::fill(end, at + kLineLength, ' ');
    }
}

void RunKeypadTest(CProcedure& procedure, IEngineLink* engine) {
    for (;;) {
        // Both events are reset before the new sink is registered, so a Set left from an earlier
        // attempt cannot count for this one.
        KeypadLoginEvent().Reset();
        KeypadTestDoneEvent().Reset();
        EngineServiceLink sink;
        sink.recordCallback = OnKeypadTestRecord;
        sink.Register("", nullptr, ADDRESS_KEYPAD_TEST, kKeypadTestMapFlags);
        uint8_t reply[kReplyBufferSize] = {};
        SendBusCommand(engine, procedure.Address(), CMD_REBOOT.selector, CMD_REBOOT.command, 0,
                       reply);
        procedure.Print("Restarting PAD and wait for PAD to Login, wait ....\n");
        // Each of the two waits gets the full keypad wait, so one attempt can last up to twice
        // that time.
        const int64_t wait = procedure.Tool().timing.KeypadWaitMs();
        if (KeypadLoginEvent().Wait(wait)) {
            procedure.Print("  -> OK\n\nType the text 159.<ENTER> on the PAD, wait ....\n");
            if (KeypadTestDoneEvent().Wait(wait)) {
                procedure.Print("  -> OK\n\n");
                procedure.Pause(kAfterTestMs);
                sink.Stop();
                return;
            }
        }
        // The mapping goes before the sink: no request reaches it afterwards.
        sink.Stop();
        procedure.Print(
            "\n****An error occured****\n  -> Press <R> to retry or <Enter> to continue.\n\n");
        // R repeats the whole attempt with a fresh sink and reboot; any other key counts one error
        // and returns to the caller, which carries on.
        if (!procedure.KeyIs('R')) {
            procedure.CountError();
            return;
        }
    }
}

}  // namespace faktoro
