// What the factory tool takes from outside: the type name a module in reset
// answers with, the keypad's test requests through the record callback, the
// prompt rows of the language file and a printer module's clock. Names shown on the console hold
// only printable characters, the keypad always gets a known step and two 16-byte lines, and a
// prompt is always a 16-byte record.
//
// Input: a byte choosing the part, then its bytes (a reply frame, a frame
// record, an ID and a prompt text, or a module time).

#include <cstring>
#include <string>

#include "engineclient/bus_frame.h"
#include "fuzz/fuzz_support.h"
#include "tools/faktoro/keypad_test.h"
#include "tools/faktoro/model_table.h"
#include "tools/faktoro/printer_procedures.h"
#include "tools/faktoro/prompt_download.h"

namespace {

void TypeName(fuzz::Input& in) {
    uint8_t reply[kReplyBufferSize] = {};
    in.TakeInto(reply, sizeof reply);
    const std::string name = faktoro::TypeNameOfReply(reply);
    const size_t n = reply[BusFrame::kLength];
    FUZZ_CHECK(name.size() <= (n == 57 ? 16 : (n >= 4 ? n - 4 : 0)),
               "a name longer than its reply");
    FUZZ_CHECK(name.find('\0') == std::string::npos, "a name with a zero byte");
    const std::string shown = faktoro::PrintableName(name);
    for (char c : shown) FUZZ_CHECK(c >= 0x20 && c <= 0x7E, "a control byte reaches the console");
    if (const faktoro::ModelRow* row = faktoro::FindModel(name))
        FUZZ_CHECK(name == row->typeName, "a model found by another name");
}

void KeypadRecord(fuzz::Input& in) {
    FrameRecord record{};
    in.TakeInto(&record, sizeof record);
    const uint16_t selector = record.selector;
    const uint8_t command = record.command;
    char typed[17] = {};
    std::memcpy(typed, record.data, 16);
    faktoro::KeypadTestDoneEvent().Reset();
    faktoro::OnKeypadTestRecord(&record);
    FUZZ_CHECK(record.selector >= 1 && record.selector <= 3, "a step the keypad does not know");
    for (uint8_t b : record.replyData) FUZZ_CHECK(b != 0, "a display line shorter than 16");
    for (int i = 0; i < 4; ++i) FUZZ_CHECK(record.data[i] == 0, "data bytes 0-3 not cleared");
    const bool done = selector == 2 && command == 3 && std::string(typed) == "159.";
    FUZZ_CHECK(faktoro::KeypadTestDoneEvent().IsSet() == done, "the test done at the wrong input");
}

void Prompt(fuzz::Input& in) {
    const std::string id = in.Text();
    const std::string text = in.Text();
    (void)faktoro::PromptAddress(id);
    FUZZ_CHECK(faktoro::PromptRecord(text).size() == 16, "a prompt record of another size");
}

void Clock(fuzz::Input& in) {
    const std::string shown = faktoro::FormatModuleTime(in.U32());
    FUZZ_CHECK(shown.size() == 19 && shown[4] == '-' && shown[13] == ':',
               "a clock line of another shape");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    switch (in.U8() % 4) {
        case 0:
            TypeName(in);
            break;
        case 1:
            KeypadRecord(in);
            break;
        case 2:
            Prompt(in);
            break;
        default:
            Clock(in);
    }
    return 0;
}
