/*
 * Implements the enginectl command-line tool: ParseArguments turns the arguments into a Command,
 * checking every number and building any frame with its checksum up front, so the run functions
 * only talk to the engine. RunQuery serves list, status, props and send through IEngineLink; Map
 * and Help fall through to the usage text with status 2, so a map command has to go to RunMap.
 * RunMap registers a PrintingSink for one address, blocks in the caller's wait function and then
 * unmaps. Exit statuses follow the usage text: 0 done, 1 when the engine fails or gives no reply,
 * 2 for usage. NoEngineText words the message for an unreachable engine.
 */
#include "sim/enginectl/enginectl.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <thread>

#include "engineclient/bus_frame.h"
#include "engineclient/engine_link.h"
#include "platform/com/task_memory.h"
#include "platform/fs/rundir.h"
#include "sim/hex_text.h"

namespace enginectl {

// RunQuery prints this for help and for any verb it does not run itself.
const char kUsage[] =
    "usage: enginectl [--server NAME] COMMAND\n"
    "  --server NAME   the engine: \"\" or \"Local Server\" = this PC (default),\n"
    "                  \"INIFILE\" = [Net] UseServer of the system INI, else a host\n"
    "commands (numbers are hexadecimal, \"0x\" optional):\n"
    "  list                          the module list: address and type\n"
    "  status ADDR                   the module's four status words\n"
    "  props * [KEY]                 every property (\";ADDR/KEY=value\"), or KEY of every module\n"
    "  props ADDR KEY                one property of one module\n"
    "  send ADDR SELECTOR CMD VALUE  a 12-byte request; prints the reply\n"
    "  send --raw HEX...             a whole frame; the checksum is computed\n"
    "       (--no-reply before the rest: wait for the echo only, print \"sent\")\n"
    "  map ADDR [--flags F] [--answer HEX...] [--delay MS]\n"
    "                                receives the address's frames until SIGINT/SIGTERM,\n"
    "                                printing each; answers request frames (F0) with\n"
    "                                the given reply, its checksum computed, MS\n"
    "                                milliseconds (decimal) after the frame came.\n"
    "                                F: a number or keep,shared (MAP_KEEP_ALLOCATION 1, MAP_SHARED 4)\n"
    "HEX: bytes such as 29 99 0C, \"29 99 0C\" or 29990C; a frame's length byte (the third)\n"
    "decides: one byte less gets the checksum appended, a full frame gets it replaced.\n"
    "exit status: 0 done, 1 the engine refused, failed or did not answer, 2 usage\n";

namespace {

// Takes the text by value so the "0x" prefix can be stripped; a bare "0x" is kept and then fails
// as non-hex. At most eight digits, so the 32-bit value cannot overflow before the max check.
// *value is written only on success: "0x1F" with max 0xFF gives 31, "100" with max 0xFF fails.
bool ParseHexNumber(std::string text, uint32_t max, uint32_t* value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
    if (text.empty() || text.size() > 8) return false;
    uint32_t v = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        v = (v << 4) | static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                 ? c - '0'
                                                 : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
    }
    if (v > max) return false;
    *value = v;
    return true;
}

bool ParseAddress(const std::string& text, uint16_t* address) {
    uint32_t v = 0;
    if (!ParseHexNumber(text, 0xFFFF, &v)) return false;
    *address = static_cast<uint16_t>(v);
    return true;
}

// A hex number is tried first, so "5" is read as a number; otherwise the text must be
// comma-separated known names, "keep,shared" giving both bits. Empty text or an empty name, as in
// "keep,", fails.
bool ParseFlags(const std::string& text, uint32_t* flags) {
    if (ParseHexNumber(text, 0xFFFFFFFF, flags)) return true;
    uint32_t v = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        const std::string name = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name == "keep") {
            v |= MAP_KEEP_ALLOCATION;
        } else if (name == "shared") {
            v |= MAP_SHARED;
        } else {
            return false;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    *flags = v;
    return true;
}

// Four uppercase hex digits, zero-padded; eight bytes hold them and the terminator.
std::string FourHex(uint16_t address) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", address);
    return b;
}

// A result with no command and the error text to report.
ParseResult Fail(std::string error) { return ParseResult{std::nullopt, std::move(error)}; }

}  // namespace

std::string Hex(const uint8_t* bytes, size_t count) {
    return sim::HexText(bytes, count);
}

// Splits every argument on spaces and tabs, then reads each word as pairs of hex digits, an
// optional "0x" first. The length byte, the third, decides the rest: one byte short gets a zero
// appended, and SetFrameChecksum then overwrites the checksum in either case. "29 99 05 F0" has
// length 5 with four bytes given, so it gains a fifth byte holding the checksum. Failure returns
// an empty vector with *error set, which callers test for.
std::vector<uint8_t> FrameFromHex(const std::vector<std::string>& words, std::string* error) {
    // A quoted argument may hold several words.
    std::vector<std::string> split;
    for (const std::string& word : words) {
        size_t start = 0;
        while ((start = word.find_first_not_of(" \t", start)) != std::string::npos) {
            const size_t end = word.find_first_of(" \t", start);
            split.push_back(word.substr(start, end == std::string::npos ? std::string::npos : end - start));
            // When end is npos, the next search starts at npos and finds nothing, ending the loop.
            start = end;
        }
    }
    std::vector<uint8_t> bytes;
    for (std::string word : split) {
        if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word = word.substr(2);
        // An empty or odd-length word fails as a whole; "0x" alone stays even-length and fails in
        // ParseHexNumber on the 'x'.
        if (word.empty() || word.size() % 2 != 0) {
            *error = "not hex bytes: " + word;
            return {};
        }
        for (size_t i = 0; i < word.size(); i += 2) {
            uint32_t v = 0;
            if (!ParseHexNumber(word.substr(i, 2), 0xFF, &v)) {
                *error = "not hex bytes: " + word;
                return {};
            }
            bytes.push_back(static_cast<uint8_t>(v));
        }
    }
    if (bytes.size() < 3 || bytes[BusFrame::kLength] < 4) {
        *error = "a frame needs its address, a length byte of at least 4 and its body";
        return {};
    }
    const size_t length = bytes[BusFrame::kLength];
    if (bytes.size() == length - 1) bytes.push_back(0);
    if (bytes.size() != length) {
        *error = "the length byte says " + std::to_string(length) + " bytes, " + std::to_string(bytes.size()) +
                 " given";
        return {};
    }
    SetFrameChecksum(bytes.data());
    return bytes;
}

// --server or -s is recognised only as the first argument; the verb follows, and everything after
// it is checked per verb, so a returned Command is ready to run.
ParseResult ParseArguments(const std::vector<std::string>& args) {
    Command c;
    size_t i = 0;
    if (i < args.size() && (args[i] == "--server" || args[i] == "-s")) {
        if (i + 1 >= args.size()) return Fail("--server needs a name");
        c.server = args[i + 1];
        i += 2;
    }
    if (i >= args.size()) return Fail("no command");
    const std::string verb = args[i++];
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    std::string error;
    if (verb == "help" || verb == "--help" || verb == "-h") {
        c.verb = Verb::Help;
    } else if (verb == "list") {
        if (!rest.empty()) return Fail("list takes no arguments");
        c.verb = Verb::List;
    } else if (verb == "status") {
        if (rest.size() != 1 || !ParseAddress(rest[0], &c.address)) return Fail("status needs one address");
        c.verb = Verb::Status;
    } else if (verb == "props") {
        c.verb = Verb::Props;
        // Accepted forms are "*", "* KEY" and "ADDR KEY"; an address without a key is refused.
        if (rest.empty() || rest.size() > 2) return Fail("props needs * or an address, and a key");
        if (rest[0] == "*") {
            c.propsTarget = "*";
        } else if (ParseAddress(rest[0], &c.address) && rest.size() == 2) {
            c.propsTarget = FourHex(c.address);
        } else {
            return Fail("props needs * or an address with a key");
        }
        if (rest.size() == 2) {
            c.propsKey = rest[1];
            // A key may not contain '/', ';' or '=', the characters that separate the query and
            // the answer text.
            if (c.propsKey.empty() || c.propsKey.find_first_of("/;=") != std::string::npos) {
                return Fail("not a property key: " + c.propsKey);
            }
        }
    } else if (verb == "send") {
        c.verb = Verb::Send;
        std::vector<std::string> words = rest;
        bool raw = false;
        // --raw and --no-reply may come in either order, each any number of times, but only before
        // the frame words.
        while (!words.empty() && (words[0] == "--no-reply" || words[0] == "--raw")) {
            (words[0] == "--raw" ? raw : c.noReply) = true;
            words.erase(words.begin());
        }
        if (raw) {
            c.frame = FrameFromHex(words, &error);
            if (c.frame.empty()) return Fail("send: " + error);
        } else {
            uint32_t selector = 0, command = 0, value = 0;
            uint16_t address = 0;
            // The selector is limited to 16 bits, the command to 8 and the value to 32.
            if (words.size() != 4 || !ParseAddress(words[0], &address) || !ParseHexNumber(words[1], 0xFFFF, &selector) ||
                !ParseHexNumber(words[2], 0xFF, &command) || !ParseHexNumber(words[3], 0xFFFFFFFF, &value)) {
                return Fail("send needs ADDR SELECTOR CMD VALUE, or --raw and a frame");
            }
            c.frame.resize(kRequest12Length);
            BuildRequest12(c.frame.data(), address, static_cast<uint16_t>(selector), static_cast<uint8_t>(command),
                           value);
        }
        // Read back from the frame, so a raw frame also reports its target address.
        c.address = BusFrame::Address(c.frame.data());
    } else if (verb == "map") {
        c.verb = Verb::Map;
        if (rest.empty() || !ParseAddress(rest[0], &c.address)) return Fail("map needs an address");
        for (size_t k = 1; k < rest.size(); ++k) {
            // An option given as the last argument, with no value after it, falls through to
            // "unknown option".
            if (rest[k] == "--flags" && k + 1 < rest.size()) {
                if (!ParseFlags(rest[++k], &c.flags)) return Fail("not map flags: " + rest[k]);
            } else if (rest[k] == "--delay" && k + 1 < rest.size()) {
                const std::string& text = rest[++k];
                char* end = nullptr;
                const unsigned long ms = std::strtoul(text.c_str(), &end, 10);
                // strtoul would accept leading spaces or a sign; the first-character digit test
                // rejects those and *end rejects trailing text, so "250" passes and "-1" or " 5"
                // fail.
                if (text.empty() || *end != '\0' || ms > 60000 || !std::isdigit(static_cast<unsigned char>(text[0])))
                    return Fail("--delay: not milliseconds from 0 to 60000: " + text);
                c.delayMs = static_cast<uint32_t>(ms);
            } else if (rest[k] == "--answer" && k + 1 < rest.size()) {
                std::vector<std::string> hex;
                while (k + 1 < rest.size() && rest[k + 1].rfind("--", 0) != 0) hex.push_back(rest[++k]);
                c.answer = FrameFromHex(hex, &error);
                if (c.answer.empty()) return Fail("--answer: " + error);
            } else {
                return Fail("map: unknown option " + rest[k]);
            }
        }
    } else {
        return Fail("unknown command " + verb);
    }
    return ParseResult{c, ""};
}

namespace {

std::string HresultText(HRESULT hr) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", static_cast<uint32_t>(hr));
    return b;
}

// The buffer holds kModuleListCapacity entries; the type field is a fixed char array that may lack
// a terminator, so strnlen bounds it.
int List(IEngineLink& engine, std::ostream& out, std::ostream& err) {
    std::vector<ModuleListEntry> entries(platform::kModuleListCapacity);
    uint32_t count = 0;
    const HRESULT hr = engine.ListModules(0, &count, entries.data());
    if (FAILED(hr)) {
        err << "ListModules failed " << HresultText(hr) << "\n";
        return 1;
    }
    // Never trust the count beyond the room given.
    if (count > platform::kModuleListCapacity) count = platform::kModuleListCapacity;
    for (uint32_t i = 0; i < count; ++i) {
        const ModuleListEntry& e = entries[i];
        out << FourHex(e.address) << " " << std::string(e.type, strnlen(e.type, sizeof e.type)) << "\n";
    }
    return 0;
}

int Status(const Command& c, IEngineLink& engine, std::ostream& out, std::ostream& err) {
    ModuleStatusWords words{};
    const HRESULT hr = engine.GetModuleStatus(c.address, &words);
    if (FAILED(hr)) {
        err << "GetModuleStatus failed " << HresultText(hr) << "\n";
        return 1;
    }
    char b[64];
    std::snprintf(b, sizeof b, "%08X %08X %08X %08X", words.word[0], words.word[1], words.word[2], words.word[3]);
    out << FourHex(c.address) << " " << b << "\n";
    return 0;
}

// Queries "*" for every module or "ADDR/KEY" for one. The answer text is copied before TaskFree so
// the output does not depend on freed memory, and a null answer reads as empty. Only exactly S_OK
// counts as success.
int Props(const Command& c, IEngineLink& engine, std::ostream& out, std::ostream& err) {
    ComPtr<IEngineProperties> properties;
    HRESULT hr = engine.QueryInterface(IEngineProperties::kIID, properties.ReceiveVoid());
    if (FAILED(hr) || !properties) {
        err << "the engine has no properties interface " << HresultText(hr) << "\n";
        return 1;
    }
    const bool all = c.propsTarget == "*";
    const std::string query = all ? "*" : c.propsTarget + "/" + c.propsKey;
    char* text = nullptr;
    hr = properties->GetProperties(query.c_str(), &text);
    const std::string value = text ? text : "";
    platform::TaskFree(text);
    if (hr != platform::S_OK) {
        err << "no property " << query << " (" << HresultText(hr) << ")\n";
        return 1;
    }
    if (!all) {
        out << value << "\n";
    } else if (c.propsKey.empty()) {
        // One "ADDR/key=value" per line.
        size_t start = 0;
        // Each entry after the first begins at a ';', which is dropped; one-character pieces such
        // as a lone ';' are skipped, so ";0101/a=1;0102/b=2" prints "0101/a=1" and "0102/b=2".
        while (start < value.size()) {
            size_t end = value.find(';', start + 1);
            const std::string entry = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (entry.size() > 1) out << entry.substr(entry[0] == ';' ? 1 : 0) << "\n";
            if (end == std::string::npos) break;
            start = end;
        }
    } else {
        // "ADDR value" for each module that has the key.
        const std::string tail = "/" + c.propsKey + "=";
        size_t at = 0;
        while ((at = value.find(';', at)) != std::string::npos) {
            const size_t end = value.find(';', at + 1);
            const std::string entry =
                value.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            // Matches entries whose characters after the four-character address equal "/KEY=",
            // with a non-empty value; with key "a", ";0101/a=1" prints "0101 1".
            if (entry.size() > 4 + tail.size() && entry.compare(4, tail.size(), tail) == 0) {
                out << entry.substr(0, 4) << " " << entry.substr(4 + tail.size()) << "\n";
            }
            at = end;
        }
    }
    return 0;
}

// With --no-reply a null reply buffer is passed and only success is reported; otherwise a
// zero-length reply exits with 1.
int Send(const Command& c, IEngineLink& engine, std::ostream& out, std::ostream& err) {
    uint8_t reply[kReplyBufferSize] = {};
    uint8_t replyLength = 0;
    const HRESULT hr = engine.Transact(static_cast<uint8_t>(c.frame.size()), c.frame.data(), &replyLength,
                                       c.noReply ? nullptr : reply);
    if (FAILED(hr)) {
        err << "Transact failed " << HresultText(hr) << "\n";
        return 1;
    }
    if (c.noReply) {
        out << "sent\n";
        return 0;
    }
    if (replyLength == 0) {
        out << "no reply\n";
        return 1;
    }
    out << "reply " << Hex(reply, replyLength) << "\n";
    return 0;
}

// OnFrame is called for each frame to the mapped address and prints it. The mutex keeps lines from
// concurrent calls apart, and the configured delay runs while it is held. An answer, already
// checksummed by FrameFromHex, is given only to request frames, and only when the engine passes
// reply buffers.
class PrintingSink final : public platform::ComObject<PrintingSink, IEngineSink> {
public:
    PrintingSink(std::vector<uint8_t> answer, uint32_t delayMs, std::ostream& out)
        : answer_(std::move(answer)), delayMs_(delayMs), out_(out) {}
    HRESULT Reserved() override { return platform::S_OK; }
    HRESULT OnFrame(uint8_t length, const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) override {
        std::lock_guard lock(mutex_);
        // std::endl flushes the frame line before any delay.
        out_ << "frame " << Hex(frame, length) << std::endl;
        if (!answer_.empty() && length > BusFrame::kKind && frame[BusFrame::kKind] == FRAME_REQUEST && reply &&
            replyLength) {
            if (delayMs_) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
            // The answer's size comes from its length byte, at most 255, so it fits the uint8_t
            // replyLength.
            std::memcpy(reply, answer_.data(), answer_.size());
            *replyLength = static_cast<uint8_t>(answer_.size());
            out_ << "answer " << Hex(answer_.data(), answer_.size()) << "\n";
        }
        out_.flush();
        return platform::S_OK;
    }

private:
    std::mutex mutex_;
    const std::vector<uint8_t> answer_;
    const uint32_t delayMs_;
    std::ostream& out_;
};

}  // namespace

int RunQuery(const Command& command, IEngineLink& engine, std::ostream& out, std::ostream& err) {
    switch (command.verb) {
        case Verb::List:
            return List(engine, out, err);
        case Verb::Status:
            return Status(command, engine, out, err);
        case Verb::Props:
            return Props(command, engine, out, err);
        case Verb::Send:
            return Send(command, engine, out, err);
        case Verb::Map:
        case Verb::Help:
            break;
    }
    err << kUsage;
    return 2;
}

// Hands the concrete sink back through its IEngineSink interface.
ComPtr<IEngineSink> MakePrintingSink(const Command& command, std::ostream& out) {
    auto sink = platform::MakeCom<PrintingSink>(command.answer, command.delayMs, out);
    return ComPtr<IEngineSink>(sink.Get());
}

// The local ComPtr keeps the sink alive across wait(), which blocks until the caller decides
// mapping should end; MapAddress(0, 0, nullptr) then unmaps, its result ignored, and the status is
// 0.
int RunMap(const Command& command, IEngineLink& engine, std::ostream& out, std::ostream& err,
           const std::function<void()>& wait) {
    ComPtr<IEngineSink> sink = MakePrintingSink(command, out);
    const HRESULT hr = engine.MapAddress(command.address, command.flags, sink.Get());
    if (FAILED(hr)) {
        err << "MapAddress refused " << HresultText(hr) << "\n";
        return 1;
    }
    char flags[16];
    std::snprintf(flags, sizeof flags, "%X", command.flags);
    out << "mapped " << FourHex(command.address) << " flags " << flags << std::endl;
    wait();
    engine.MapAddress(0, 0, nullptr);
    return 0;
}

// Names the server, or this PC when none was given, then appends one reason if found: an
// unreadable system INI first, else, for this PC only, the shared runtime folder's refusal.
std::string NoEngineText(const Command& command, const std::string& iniFile) {
    std::string text = "no engine";
    text += command.server.empty() ? std::string(" on this PC") : " [" + command.server + "]";
    // Unread, the INI file gives another PC's host, port and key, and this PC's settings;
    // this PC's engine is besides reached through the runtime folder, the group's. A user
    // shut out of either would otherwise learn only that no engine answered.
    std::string why = UnreadableSystemIniText(iniFile);
    if (why.empty() && command.server.empty()) why = platform::SharedRunDirRefusal();
    if (!why.empty()) text += ": " + why;
    return text;
}

}  // namespace enginectl
