/*
 * Turns one text command line into an action on the simulator or its modules and returns the reply
 * text. Execute splits the line into words and matches the command and its exact argument count.
 * ModuleArg resolves hexadecimal module addresses, and any exception becomes an error reply.
 * Dispenses started here stay in running_ until TakeFinished, polled by the caller, finds them
 * done. It then files their result and record lines for the result and record commands.
 */
#include "sim/control.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "engineclient/bcd_volume.h"
#include "platform/bytes/little_endian.h"
#include "sim/hex_text.h"

namespace sim {
namespace {

// Short name of a status kind for the modules listing, or '?' for a value outside the four
// enumerators.
const char* KindName(StatusKind k) {
    switch (k) {
        case StatusKind::Binary31:
            return "binary31";
        case StatusKind::Binary36:
            return "binary36";
        case StatusKind::Text:
            return "text";
        case StatusKind::OldStyle:
            return "old";
    }
    return "?";
}

constexpr const char* kHelp =
    "commands:\n"
    "  dispense NAME            start the scenario's [Dispense NAME]\n"
    "  result NAME              the outcome of the last dispense NAME (none while it runs)\n"
    "  record NAME              how its record went: copies sent, milliseconds to the\n"
    "                           acknowledgement (-1: none)\n"
    "  open ADDR POINT          open a point's valve (ADDR hexadecimal)\n"
    "  close ADDR POINT         close it\n"
    "  paper ADDR ok|out|offline\n"
    "  reset ADDR on|off        hold a module in reset (0xDFF0) or release it\n"
    "  silent ADDR on|off       a module stops or starts answering\n"
    "  status ADDR              send a status frame now\n"
    "  receipts ADDR            the receipts a printer module has printed\n"
    "  reports ADDR             the reports a printer module was asked to print\n"
    "  outputs ADDR             the output mask the PC last set (hexadecimal)\n"
    "  statusbytes ADDR HEX...  the 16 status bytes (binary and old-style modules), sent now\n"
    "  pair ADDR KEY VALUE      one pair of a text status, sent now\n"
    "  drop ADDR N [SELECTOR COMMAND [SKIP]]\n"
    "                           the next N requests (of that selector and command, after\n"
    "                           SKIP of them answered) to the module go unanswered\n"
    "  requests ADDR            every request the module heard, oldest first\n"
    "  claim-on-sync ADDR       the module's next question or record claims the line as the\n"
    "                           PC's next 0xFF comes: the PC's byte lands on its frame\n"
    "  clock ADDR SECONDS|local a printer module's clock: fixed module time, or the PC's\n"
    "  keypad ADDR enter|key|type TEXT|screen\n"
    "                           a keypad operator's input, or what the keypad shows\n"
    "  memory ADDR START COUNT  COUNT bytes of module memory from START (hexadecimal)\n"
    "  setting ADDR CODE        a setting's type and value (CODE hexadecimal)\n"
    "  program ADDR             the logic program a PLC, tank monitor or reel host keeps\n"
    "  transactions ADDR [add COUNT | next N]\n"
    "                           a printer module's stored transactions: add seeded ones,\n"
    "                           or move its next transaction number\n"
    "  unplug | plug            CTS held low and the PC cut off, or back\n"
    "  modules                  list the modules with their reboot counts\n"
    "  quit\n";

// An unsigned number in `base` up to `max`; false for anything else.
bool ParseNumber(const std::string& text, int base, unsigned long max, unsigned long& value) {
    // Signs are refused up front because strtoul would accept "-1" and wrap it to a huge value.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    // Cleared so an ERANGE from this call can be told apart from an old errno value.
    errno = 0;
    value = std::strtoul(text.c_str(), &end, base);
    // *end must be the terminator, so "12x" fails; "1000001" with max 1000000 fails the last test.
    // An empty string was refused above because strtoul would consume nothing and leave end on the
    // terminator.
    return *end == '\0' && errno == 0 && value <= max;
}

// What `setting` answers: the type, the value read as the type says, and the raw bytes.
std::string DescribeSetting(const SettingValue& v) {
    char value[64] = "";
    switch (v.type) {
        case kSettingRaw:
            // %.16s shows at most 16 characters; a NUL among the raw bytes ends the text early,
            // since the string is passed as a C string.
            std::snprintf(value, sizeof value, "\"%.16s\"",
                          std::string(v.raw.begin(), v.raw.end()).c_str());
            break;
        case kSettingFloat: {
            float f;
            // memcpy reads the first four raw bytes as a float without breaking aliasing rules.
            std::memcpy(&f, v.raw.data(), sizeof f);
            std::snprintf(value, sizeof value, "%g", static_cast<double>(f));
            break;
        }
        case kSettingBcd:
            // A BCD setting is read as a little-endian 32-bit word, converted by BcdToDouble and
            // printed with two decimals.
            std::snprintf(value, sizeof value, "%.2f", BcdToDouble(platform::ReadLe32(v.raw.data())));
            break;
        default:
            // Every other type is printed as an unsigned little-endian 32-bit number.
            std::snprintf(value, sizeof value, "%u", static_cast<unsigned>(platform::ReadLe32(v.raw.data())));
    }
    return "type " + std::to_string(v.type) + " value " + value + " raw " +
           HexText(v.raw.data(), v.raw.size());
}

// A keypad line in quotes, bytes it cannot show as '.'.
std::string Quoted(const std::string& line) {
    std::string out = "\"";
    // Only printable ASCII 0x20 to 0x7E passes: a tab or a byte 0xC3 shows as '.', whether char is
    // signed or not.
    for (char c : line) out += c >= 0x20 && c <= 0x7E ? c : '.';
    return out + "\"";
}

}  // namespace

// Resolves args[i] as a hexadecimal bus address to a module. If the argument is missing or not a
// number, or no module sits at that address, error holds the reply and the result is null.
CSimModule* CControl::ModuleArg(const std::vector<std::string>& args, size_t i,
                                std::string& error) {
    if (args.size() <= i) {
        error = "error: address missing\n";
        return nullptr;
    }
    char* end = nullptr;
    // Base 16 accepts an optional 0x prefix, so "0x1A" and "1a" name the same module.
    const unsigned long a = std::strtoul(args[i].c_str(), &end, 16);
    // Values above 0xFFFF don't fit a 16-bit address and are refused before the cast below.
    if (*end != '\0' || a > 0xFFFF) {
        error = "error: \"" + args[i] + "\" is not a hexadecimal address\n";
        return nullptr;
    }
    CSimModule* m = sim_.FindModule(static_cast<uint16_t>(a));
    if (!m) error = "error: no module at " + args[i] + "\n";
    return m;
}

std::string CControl::Execute(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> args;
    // Words split on any whitespace, so repeated spaces and a trailing carriage return from a CRLF
    // client vanish.
    for (std::string w; in >> w;) args.push_back(w);
    // A blank line gets an empty reply, which the callers write as nothing.
    if (args.empty()) return "";
    const std::string& cmd = args[0];
    std::string error;
    // Accepts exactly "on" or "off" at args[i]; for anything else it sets the shared error reply
    // and returns false.
    auto onOff = [&](size_t i, bool& value) {
        if (args.size() > i && (args[i] == "on" || args[i] == "off")) {
            value = args[i] == "on";
            return true;
        }
        error = "error: on or off expected\n";
        return false;
    };
    // An exception from the simulator or a module becomes an "error:" reply instead of leaving the
    // poll loop.
    try {
        if (cmd == "help") return kHelp;
        if (cmd == "quit") {
            quit_ = true;
            return "bye\n";
        }
        // Every branch tests its exact argument count, so "dispense" without a name is answered as
        // an unknown command.
        if (cmd == "dispense" && args.size() == 2) {
            const ScenarioDispense* d = FindDispense(scenario_, args[1]);
            if (!d) return "error: no dispense \"" + args[1] + "\" in the scenario\n";
            // The dispense handle joins running_, where TakeFinished polls it.
            running_.push_back({d->name, sim_.StartDispense(d->module, d->spec)});
            results_.erase(d->name);  // the earlier run's outcome is no answer for this one
            records_.erase(d->name);
            return "dispense " + d->name + " started\n";
        }
        if (cmd == "result" && args.size() == 2) {
            auto it = results_.find(args[1]);
            // Before any run finishes, the reply is "result NAME none".
            return it == results_.end() ? "result " + args[1] + " none\n" : it->second;
        }
        if (cmd == "record" && args.size() == 2) {
            auto it = records_.find(args[1]);
            return it == records_.end() ? "record " + args[1] + " none\n" : it->second;
        }
        if ((cmd == "open" || cmd == "close") && args.size() == 3) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            // atoi reads the point number, giving 0 for text that doesn't start with a digit.
            m->SetPointOpen(std::atoi(args[2].c_str()), cmd == "open");
            return "ok\n";
        }
        if (cmd == "paper" && args.size() == 3) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            if (args[2] == "ok")
                m->SetPaper(PaperState::Ok);
            else if (args[2] == "out")
                m->SetPaper(PaperState::PaperOut);
            else if (args[2] == "offline")
                m->SetPaper(PaperState::Offline);
            else
                return "error: ok, out or offline expected\n";
            return "ok\n";
        }
        if ((cmd == "reset" || cmd == "silent") && args.size() == 3) {
            CSimModule* m = ModuleArg(args, 1, error);
            bool on = false;
            // ModuleArg runs first; if it fails, onOff is skipped and error already holds the
            // address message.
            if (!m || !onOff(2, on)) return error;
            if (cmd == "reset")
                m->HoldInReset(on);
            else
                m->SetSilent(on);
            return "ok\n";
        }
        if (cmd == "status" && args.size() == 2) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            m->SendStatusNow();
            return "ok\n";
        }
        if (cmd == "receipts" && args.size() == 2) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            std::string out;
            int n = 0;
            // Receipts are numbered from 1, and a count line follows, so an empty list answers
            // "--- 0 receipt(s) ---".
            for (const auto& r : m->Receipts())
                out += "--- receipt " + std::to_string(++n) + " ---\n" + r + "\n";
            return out + "--- " + std::to_string(n) + " receipt(s) ---\n";
        }
        if (cmd == "reports" && args.size() == 2) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            std::string out;
            const auto reports = m->Reports();
            for (const auto& r : reports) {
                char line[64];
                // A print-job report shows its text in quotes on the same line; other reports show
                // their code and number.
                if (r.code == kPrinterReportJob)
                    std::snprintf(line, sizeof line, "%4.4X \"", r.code);
                else
                    std::snprintf(line, sizeof line, "%4.4X %u\n", r.code, r.value);
                out += line;
                if (r.code == kPrinterReportJob) out += r.text + "\"\n";
            }
            return out + "--- " + std::to_string(reports.size()) + " report(s) ---\n";
        }
        if (cmd == "outputs" && args.size() == 2) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            char buf[48];
            std::snprintf(buf, sizeof buf, "outputs %4.4X %4.4X\n", m->Address(),
                          static_cast<unsigned>(m->Outputs()));
            return buf;
        }
        if (cmd == "statusbytes" && args.size() >= 3) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            std::string hex;
            // The hex words are joined before parsing, so spaces between them carry no meaning.
            for (size_t i = 2; i < args.size(); ++i) hex += args[i];
            const auto bytes = ParseHexBytes(hex);
            // Fewer than 16 bytes fill the front, and the remaining status bytes stay zero.
            std::array<uint8_t, 16> status{};
            if (!bytes || bytes->size() > status.size())
                return "error: up to 16 hexadecimal bytes expected\n";
            std::copy(bytes->begin(), bytes->end(), status.begin());
            m->SetStatusBytes(status);
            m->SendStatusNow();
            return "ok\n";
        }
        if (cmd == "pair" && args.size() == 4) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            // A ';' or '=' would split the report into other pairs than the one meant.
            if (args[2].find_first_of(";=") != std::string::npos ||
                args[3].find(';') != std::string::npos)
                return "error: a key holds no ';' or '=', a value no ';'\n";
            m->SetPair(args[2], args[3]);
            m->SendStatusNow();
            return "ok\n";
        }
        // Three forms are accepted: a count; a count, selector and command; or those plus a skip
        // count. Four words falls through as an unknown command.
        if (cmd == "drop" && (args.size() == 3 || args.size() == 5 || args.size() == 6)) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            unsigned long n = 0, selector = 0, command = 0, skip = 0;
            if (!ParseNumber(args[2], 10, 1000000, n))
                return "error: a count of requests expected\n";
            RequestDrop drop;
            // n is at most 1000000, so the cast to int cannot overflow.
            drop.count = static_cast<int>(n);
            // Without a selector and command, drop keeps the values RequestDrop starts with for
            // them and for skip.
            if (args.size() >= 5) {
                if (!ParseNumber(args[3], 16, 0xFFFF, selector) ||
                    !ParseNumber(args[4], 16, 0xFF, command))
                    return "error: a hexadecimal selector and command expected\n";
                if (args.size() == 6 && !ParseNumber(args[5], 10, 1000000, skip))
                    return "error: a count of requests to answer first expected\n";
                drop.selector = static_cast<uint16_t>(selector);
                drop.command = static_cast<uint8_t>(command);
                drop.skip = static_cast<int>(skip);
            }
            m->DropRequests(drop);
            return "ok\n";
        }
        if (cmd == "claim-on-sync" && args.size() == 2) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            m->InjectClaimOnSync();
            return "ok\n";
        }
        if (cmd == "requests" && args.size() == 2) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            std::string out;
            const auto heard = m->Requests();
            // Each line gives selector, command, length, payload in hex, and " dropped" for
            // requests that went unanswered through a drop.
            for (const HeardRequest& r : heard) {
                char head[32];
                std::snprintf(head, sizeof head, "%4.4X %2.2X %u ", r.selector, r.command,
                              static_cast<unsigned>(r.length));
                out += head + HexText(r.payload.data(), r.payload.size()) +
                       (r.dropped ? " dropped\n" : "\n");
            }
            return out + "--- " + std::to_string(heard.size()) + " request(s) ---\n";
        }
        if (cmd == "clock" && args.size() == 3) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            unsigned long seconds = 0;
            // "local" passes nullopt to SetClock; a decimal number up to 0xFFFFFFFF sets a fixed
            // time.
            if (args[2] == "local")
                m->SetClock(std::nullopt);
            else if (ParseNumber(args[2], 10, 0xFFFFFFFFul, seconds))
                m->SetClock(static_cast<uint32_t>(seconds));
            else
                return "error: seconds since 1970 or local expected\n";
            return "ok\n";
        }
        if (cmd == "keypad" && args.size() >= 3) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            KeypadInput input;
            // "screen" only reports the keypad state and queues no input.
            if (args[2] == "screen" && args.size() == 3) {
                const KeypadScreen k = m->Keypad();
                char head[64];
                std::snprintf(head, sizeof head, "keypad %4.4X %s selector %4.4X further %2.2X ",
                              m->Address(), k.polling ? "polling" : "idle", k.selector, k.further);
                return head + Quoted(k.line1) + " " + Quoted(k.line2) + "\n";
            }
            if (args[2] == "enter" && args.size() == 3) {
                input.kind = KeypadInput::Enter;
            } else if (args[2] == "key" && args.size() == 3) {
                input.kind = KeypadInput::Key;
            } else if (args[2] == "type" && args.size() >= 4) {
                input.kind = KeypadInput::Type;
                // The words after "type" are rejoined with single spaces, so "type  AB   CD"
                // queues "AB CD"; the result may hold at most 16 characters.
                for (size_t i = 3; i < args.size(); ++i)
                    input.text += (i > 3 ? " " : "") + args[i];
                if (input.text.size() > 16) return "error: at most 16 characters\n";
            } else {
                return "error: enter, key, type TEXT or screen expected\n";
            }
            m->QueueKeypadInput(input);
            return "ok\n";
        }
        if (cmd == "memory" && args.size() == 4) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            unsigned long start = 0, count = 0;
            if (!ParseNumber(args[2], 16, 0xFFFFFFFFul, start))
                return "error: a hexadecimal memory address expected\n";
            // The count is decimal, from 1 to 4096, while the start address is hexadecimal.
            if (!ParseNumber(args[3], 10, 4096, count) || count == 0)
                return "error: a count of 1 to 4096 bytes expected\n";
            const auto bytes = m->ReadMemory(static_cast<uint32_t>(start), count);
            char head[48];
            // %4.4lX prints at least four hex digits, so a start above 0xFFFF still shows in full.
            std::snprintf(head, sizeof head, "memory %4.4X %4.4lX ", m->Address(), start);
            return head + HexText(bytes.data(), bytes.size()) + "\n";
        }
        if (cmd == "setting" && args.size() == 3) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            unsigned long code = 0;
            if (!ParseNumber(args[2], 16, 0xFFFF, code))
                return "error: a hexadecimal setting code expected\n";
            char head[32];
            std::snprintf(head, sizeof head, "setting %4.4X %4.4lX ", m->Address(), code);
            const auto v = m->Setting(static_cast<uint16_t>(code));
            // No value and an Unknown answer both reply "unknown"; a Silent answer replies
            // "silent".
            if (!v || v->answer == SettingAnswer::Unknown) return head + std::string("unknown\n");
            if (v->answer == SettingAnswer::Silent) return head + std::string("silent\n");
            return head + DescribeSetting(*v) + "\n";
        }
        if (cmd == "program" && args.size() == 2) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            char head[32];
            std::snprintf(head, sizeof head, "program %4.4X ", m->Address());
            const auto program = m->Program();
            // The program is passed through EscapeText before quoting; a module without one
            // answers "none".
            return head + (program ? "\"" + EscapeText(*program) + "\"" : std::string("none")) +
                   "\n";
        }
        if (cmd == "transactions" && (args.size() == 2 || args.size() == 4)) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            if (args.size() == 4) {
                unsigned long n = 0;
                // add is capped at 100000 seeded transactions and next at the 32-bit range; either
                // way the reply shows the resulting next number.
                if (args[2] == "add" && ParseNumber(args[3], 10, 100000, n))
                    m->AddSeededTransactions(static_cast<int>(n));
                else if (args[2] == "next" && ParseNumber(args[3], 10, 0xFFFFFFFFul, n))
                    m->SetNextTransactionNumber(static_cast<uint32_t>(n));
                else
                    return "error: add COUNT (up to 100000) or next N expected\n";
            }
            char buf[64];
            std::snprintf(buf, sizeof buf, "transactions %4.4X next %u\n", m->Address(),
                          static_cast<unsigned>(m->NextTransactionNumber()));
            return buf;
        }
        if (cmd == "unplug" || cmd == "plug") {
            // unplug and plug take no address and act on the whole simulator.
            sim_.SetUnplugged(cmd == "unplug");
            return "ok\n";
        }
        if (cmd == "modules") {
            std::string out;
            for (auto* m : sim_.Modules()) {
                char buf[128];
                // A module in reset is listed by the address `reset ADDR off` finds it by.
                std::snprintf(buf, sizeof buf, "%4.4X %-8s %s reboots %d%s\n",
                              m->ConfiguredAddress(), m->Type().c_str(), KindName(m->Kind()),
                              m->RebootCount(), m->InReset() ? " (in reset)" : "");
                out += buf;
            }
            // The count line closes the listing, even when no modules are configured.
            return out + "--- " + std::to_string(sim_.Modules().size()) + " module(s) ---\n";
        }
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what() + "\n";
    }
    // Reached by an unknown word, or by a known one with the wrong number of arguments.
    return "error: unknown command (try help)\n";
}

// Polls each running dispense without waiting. Finished ones leave running_, their result and
// record lines are stored for later queries, and the result lines are returned together; the
// string is empty when none finished.
std::string CControl::TakeFinished() {
    std::string out;
    for (auto it = running_.begin(); it != running_.end();) {
        auto r = it->dispense->Wait(0);
        if (!r) {
            ++it;
            continue;
        }
        std::string line = "result " + it->name + " " + OutcomeName(r->outcome) + "\n";
        results_[it->name] = line;
        // recordAckMs is -1 when no acknowledgement came, as the help text says.
        records_[it->name] = "record " + it->name + " sent " + std::to_string(r->recordSends) +
                             " ack-ms " + std::to_string(r->recordAckMs) + "\n";
        out += line;
        // erase returns the next element, so the loop goes on without skipping one.
        it = running_.erase(it);
    }
    return out;
}

}  // namespace sim
