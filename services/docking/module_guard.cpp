/*
 * Runs the guard's thread: after a first wait, each pass connects to the engine, guards unseen
 * modules of the four listed types and checks the guarded modules in order, then waits for the
 * period or the stop. The stop event belongs to the guard and reaches every module through the
 * shared context. The modules are owned here and keep a reference to that context.
 */
#include "services/docking/module_guard.h"

#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "platform/sync/thread.h"
#include "support/log_writer.h"

namespace docking {

namespace {

constexpr size_t kListRoom = 256;

// The printer modules the service guards, by their exact type name.
bool IsGuardedType(std::string_view type) {
    return type == "QA310" || type == "QA311" || type == "QA410" || type == "QA411";
}

}  // namespace

CModuleGuard::CModuleGuard(CGuardOptions options) : options_(std::move(options)) {
    // Points into this object, so the guard must stay where it was built while its modules use the
    // context.
    options_.context.stop = &stop_;
}

CModuleGuard::~CModuleGuard() {
    // Joining first means the thread is gone before any member it uses is destroyed.
    Stop();
}

void CModuleGuard::Start() {
    // A second Start while the thread runs does nothing.
    if (thread_.joinable()) return;
    stop_.Reset();
    thread_ = platform::StartThread("Harbex guard", [this] { Run(); });
}

void CModuleGuard::Stop() {
    stop_.Set();
    if (thread_.joinable()) thread_.join();
}

void CModuleGuard::RemoveAllModules() {
    while (!modules_.empty()) {
        const CQaModuleState& m = modules_.front()->State();
        support::LogPrintf('.', "Stop: Removing module[%s] at address[%4.4X] due to closedown",
                           m.typeName.c_str(), m.address);
        modules_.erase(modules_.begin());
    }
}

void CModuleGuard::Run() {
    // A stop during the first wait ends the thread without any pass.
    if (stop_.Wait(options_.firstWaitMs)) return;
    do {
        try {
            Pass();
        } catch (const std::exception& e) {
            support::LogPrintf('*', "Guard: pass -> e[%s]", e.what());
        } catch (...) {
            support::LogPrintf('*', "Guard: pass -> e[unexpected failure]");
        }
        // Counted even when the pass threw or got no engine.
        ++passes_;
    } while (!stop_.Wait(options_.periodMs));
}

void CModuleGuard::Pass() {
    ComPtr<IEngineLink> engine = options_.connect();
    if (!engine) return;
    // A list that cannot be had checks nothing either.
    if (GuardNewModules(engine.Get())) CheckModules(engine.Get());
}

bool CModuleGuard::GuardNewModules(IEngineLink* engine) {
    std::array<ModuleListEntry, kListRoom> entries{};
    uint32_t count = 0;
    if (FAILED(engine->ListModules(0, &count, entries.data()))) return false;
    // The count is capped at the array's room, whatever the engine reports.
    for (uint32_t i = 0; i < count && i < kListRoom; ++i) {
        const ModuleListEntry& e = entries[i];
        // A name of 16 characters has no terminator.
        const std::string type(e.type, ::strnlen(e.type, sizeof e.type));
        // A second entry with the same address in one list is skipped too, because the first one
        // was just appended.
        if (!IsGuardedType(type) || FindGuardedModule(e.address)) continue;
        modules_.push_back(std::make_unique<GuardedModule>(e.address, type, options_.context));
        support::LogPrintf('.', "Guarding new module[%s] at address[%4.4X]", type.c_str(),
                           e.address);
    }
    return true;
}

void CModuleGuard::CheckModules(IEngineLink* engine) {
    for (auto it = modules_.begin(); it != modules_.end() && !stop_.IsSet();) {
        // A failing module is erased and the iterator moves to the one after it; the stop is
        // checked before each module.
        if ((*it)->CheckModuleTransactions(engine))
            ++it;
        else
            it = modules_.erase(it);
    }
}

GuardedModule* CModuleGuard::FindGuardedModule(uint16_t address) const {
    for (const auto& m : modules_)
        if (m->State().address == address) return m.get();
    return nullptr;
}

}  // namespace docking
