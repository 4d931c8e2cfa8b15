#include "sim/control.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sim {
namespace {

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
    "  open ADDR POINT          open a point's valve (ADDR hexadecimal)\n"
    "  close ADDR POINT         close it\n"
    "  paper ADDR ok|out|offline\n"
    "  reset ADDR on|off        hold a module in reset (0xDFF0) or release it\n"
    "  silent ADDR on|off       a module stops or starts answering\n"
    "  status ADDR              send a status frame now\n"
    "  receipts ADDR            the receipts a printer module has printed\n"
    "  outputs ADDR             the output mask the PC last set (hexadecimal)\n"
    "  unplug | plug            CTS held low and the PC cut off, or back\n"
    "  modules                  list the modules\n"
    "  quit\n";

}  // namespace

CSimModule* CControl::ModuleArg(const std::vector<std::string>& args, size_t i,
                                std::string& error) {
    if (args.size() <= i) {
        error = "error: address missing\n";
        return nullptr;
    }
    char* end = nullptr;
    const unsigned long a = std::strtoul(args[i].c_str(), &end, 16);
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
    for (std::string w; in >> w;) args.push_back(w);
    if (args.empty()) return "";
    const std::string& cmd = args[0];
    std::string error;
    auto onOff = [&](size_t i, bool& value) {
        if (args.size() > i && (args[i] == "on" || args[i] == "off")) {
            value = args[i] == "on";
            return true;
        }
        error = "error: on or off expected\n";
        return false;
    };
    try {
        if (cmd == "help") return kHelp;
        if (cmd == "quit") {
            quit_ = true;
            return "bye\n";
        }
        if (cmd == "dispense" && args.size() == 2) {
            const ScenarioDispense* d = FindDispense(scenario_, args[1]);
            if (!d) return "error: no dispense \"" + args[1] + "\" in the scenario\n";
            running_.push_back({d->name, sim_.StartDispense(d->module, d->spec)});
            results_.erase(d->name);  // the earlier run's outcome is no answer for this one
            return "dispense " + d->name + " started\n";
        }
        if (cmd == "result" && args.size() == 2) {
            auto it = results_.find(args[1]);
            return it == results_.end() ? "result " + args[1] + " none\n" : it->second;
        }
        if ((cmd == "open" || cmd == "close") && args.size() == 3) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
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
            for (const auto& r : m->Receipts())
                out += "--- receipt " + std::to_string(++n) + " ---\n" + r + "\n";
            return out + "--- " + std::to_string(n) + " receipt(s) ---\n";
        }
        if (cmd == "outputs" && args.size() == 2) {
            CSimModule* m = ModuleArg(args, 1, error);
            if (!m) return error;
            char buf[48];
            std::snprintf(buf, sizeof buf, "outputs %4.4X %4.4X\n", m->Address(),
                          static_cast<unsigned>(m->Outputs()));
            return buf;
        }
        if (cmd == "unplug" || cmd == "plug") {
            sim_.SetUnplugged(cmd == "unplug");
            return "ok\n";
        }
        if (cmd == "modules") {
            std::string out;
            for (auto* m : sim_.Modules()) {
                char buf[128];
                std::snprintf(buf, sizeof buf, "%4.4X %-8s %s%s\n", m->Address(), m->Type().c_str(),
                              KindName(m->Kind()), m->InReset() ? " (in reset)" : "");
                out += buf;
            }
            return out;
        }
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what() + "\n";
    }
    return "error: unknown command (try help)\n";
}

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
        out += line;
        it = running_.erase(it);
    }
    return out;
}

}  // namespace sim
