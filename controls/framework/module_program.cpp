/*
 * Builds and sends the frames that load and save a module's program, and converts its text between
 * the module's CR LF form and an edit's form. A load reply is taken whole when it looks like the
 * plain 57-byte reply of a 52-character program. Any other reply goes through ReplyBodyOf and is
 * cut at its first NUL.
 */
#include "controls/framework/module_program.h"

#include <algorithm>
#include <cstring>

#include "engineclient/bus_frame.h"
#include "engineclient/request_frame.h"

namespace controls {
namespace {

// Where a program of exactly 52 characters lies in its 57-byte plain reply.
constexpr size_t kPlainTextStart = 3;
// Byte 55 (3 + 52) is the terminator of a 52-character program.
constexpr size_t kPlainTextEnd = 55;  // its NUL

// Printable ASCII, the bytes from 0xA0 up, and the three whitespace controls a program holds; any
// other byte marks the reply as not plain text.
bool IsTextByte(uint8_t b) {
    return (b >= 0x20 && b <= 0x7E) || b >= 0xA0 || b == '\r' || b == '\n' || b == '\t';
}

bool IsPlainReplyOf52(const uint8_t* reply) {
    if (reply[BusFrame::kLength] != 57 || reply[kPlainTextEnd] != 0) return false;
    return std::all_of(reply + kPlainTextStart, reply + kPlainTextEnd, IsTextByte);
}

}  // namespace

size_t BuildProgramLoadRequest(uint8_t* frame, uint16_t address) {
    return BuildRequest12(frame, address, SELECTOR_PROGRAM, CMD_PROGRAM_LOAD, 0);
}

size_t BuildProgramSaveRequest(uint8_t* frame, uint16_t address, std::string_view text) {
    if (text.size() > kProgramMaxBytes) return 0;
    // The payload is zero-filled, so the byte after the copied text is the NUL that text.size() +
    // 1 counts; "AB" goes out as 'A', 'B', 0.
    uint8_t payload[kProgramMaxBytes + 1] = {};
    std::memcpy(payload, text.data(), text.size());
    return BuildRequestFrame(frame, address, SELECTOR_PROGRAM, CMD_PROGRAM_SAVE, payload,
                             text.size() + 1);
}

std::string ProgramTextOfReply(const uint8_t* reply) {
    if (IsPlainReplyOf52(reply))
        return std::string(reinterpret_cast<const char*>(reply + kPlainTextStart),
                           kPlainTextEnd - kPlainTextStart);
    // For any other reply, the text ends at the body's first NUL or at its length, whichever comes
    // first.
    uint8_t body[kReplyBufferSize] = {};
    const size_t length = ReplyBodyOf(reply, body);
    const auto* text = reinterpret_cast<const char*>(body);
    return std::string(text, strnlen(text, length));
}

std::optional<std::string> LoadProgram(IEngineLink* engine, uint16_t address) {
    uint8_t frame[kRequest12Length];
    BuildProgramLoadRequest(frame, address);
    uint8_t replyLength = 0;
    uint8_t reply[kReplyBufferSize] = {};
    // A missing link, a failed transaction, no reply or a zero length byte all give nothing, so a
    // caller can tell no answer from an empty program.
    if (!engine || FAILED(engine->Transact(frame[BusFrame::kLength], frame, &replyLength, reply)) ||
        replyLength == 0 || reply[BusFrame::kLength] == 0)
        return std::nullopt;
    return ProgramTextOfReply(reply);
}

bool SaveProgram(IEngineLink* engine, uint16_t address, std::string_view text) {
    uint8_t frame[kFrameMaxLength + 1] = {};
    // An over-long text fails here before anything reaches the engine.
    if (!engine || BuildProgramSaveRequest(frame, address, text) == 0) return false;
    uint8_t replyLength = 0;
    uint8_t reply[kReplyBufferSize] = {};
    return SUCCEEDED(engine->Transact(frame[BusFrame::kLength], frame, &replyLength, reply)) &&
           replyLength != 0 && reply[BusFrame::kLength] != 0;
}

QString ProgramEditText(std::string_view moduleText) {
    QString out;
    out.reserve(static_cast<qsizetype>(moduleText.size()));
    for (size_t i = 0; i < moduleText.size(); ++i) {
        const auto c = static_cast<unsigned char>(moduleText[i]);
        if (c == '\r') {
            out += QChar('\n');
            // CR LF and a lone CR each become one '\n', while a lone LF passes through as '\n';
            // "A\r\nB\rC" becomes "A\nB\nC".
            if (i + 1 < moduleText.size() && moduleText[i + 1] == '\n') ++i;
        } else {
            // Every other byte becomes the Latin-1 character of the same code, so bytes 0x80 to
            // 0xFF survive a load and a save unchanged.
            out += QChar(c);
        }
    }
    return out;
}

std::string ProgramModuleText(const QString& editText) {
    std::string out;
    // The extra room is for the added CR bytes, since each line break grows by one byte.
    out.reserve(static_cast<size_t>(editText.size()) + 16);
    for (const QChar c : editText) {
        // Qt's paragraph and line separators count as breaks too, so text pasted with them still
        // reaches the module as CR LF.
        if (c == QChar('\n') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            out += "\r\n";
        else
            out += c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '?';
    }
    return out;
}

}  // namespace controls
