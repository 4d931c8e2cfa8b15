/*
 * Keeps the service's list of loaded ULX drivers: it loads, reloads and unloads them by file name
 * and fans calls out to each. change_ serializes every change to the set, while the shared mutex
 * list_ guards only the vector. Readers therefore take a snapshot through Drivers() and call the
 * drivers without holding any lock. Drivers are shared_ptrs, so a driver removed while a fan-out
 * holds its snapshot stays alive until that call returns. Removed drivers are stopped only after
 * list_ is released.
 */
#include "services/database/driverlayer/driver_layer.h"

#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/fs/paths.h"
#include "platform/ini/ini.h"
#include "platform/time/clock.h"
#include "support/ini_list_value.h"
#include "support/log_writer.h"
#include "support/module_paths.h"
#include "support/msg_error.h"

namespace driverlayer {
namespace {

constexpr const char* kSection = "ULX";
constexpr const char* kListKey = "ULX";
constexpr const char* kUsePartnoKey = "UsePartno";

// Case is folded only for ASCII A to Z, so any other byte must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

CDriverLayer::CDriverLayer(std::string iniPath, std::string programFolder)
    : iniPath_(std::move(iniPath)), programFolder_(std::move(programFolder)) {}

CDriverLayer::~CDriverLayer() {
    UnloadAllDrivers();
}

// Takes only the shared lock, so it can be called while change_ is held.
std::shared_ptr<CUlxDriver> CDriverLayer::FindDriverByFile(std::string_view file) const {
    std::shared_lock read(list_);
    for (const auto& d : drivers_)
        if (EqualsNoCase(d->GetFile(), file)) return d;
    return nullptr;
}

// The caller must hold change_. The duplicate check and the push happen under separate locks, and
// only change_ keeps another load from coming in between. Load itself runs with no list lock held,
// so fan-outs go on while a driver starts.
std::shared_ptr<CUlxDriver> CDriverLayer::LoadLocked(const char* file) {
    if (!file) throw support::MsgError("f[Create ULX] t[Null file pointer]");
    // A second driver with the same file name, compared without case, is refused with MsgError.
    if (FindDriverByFile(file)) throw support::MsgError("f[Create ULX] t[ULX already loaded]");
    std::shared_ptr<CUlxDriver> d = CUlxDriver::Load(file, programFolder_);
    std::unique_lock write(list_);
    drivers_.push_back(d);
    return d;
}

void CDriverLayer::LoadDriver(const char* file) {
    std::lock_guard change(change_);
    LoadLocked(file);
}

template <class Pred>
void CDriverLayer::RemoveAndStop(Pred remove) {
    std::vector<std::shared_ptr<CUlxDriver>> gone;
    {
        std::unique_lock write(list_);
        std::vector<std::shared_ptr<CUlxDriver>> kept;
        // Each driver moves into exactly one of the two vectors, and kept then replaces drivers_.
        for (auto& d : drivers_) (remove(*d) ? gone : kept).push_back(std::move(d));
        drivers_ = std::move(kept);
    }
    // Outside the list lock: a stop waits for the calls in flight into that
    // driver, and fan-outs must meanwhile still be able to read the list.
    for (auto& d : gone) d->Stop();
}

bool CDriverLayer::UnloadDriver(std::string_view file) {
    std::lock_guard change(change_);
    std::shared_ptr<CUlxDriver> target = FindDriverByFile(file);
    if (!target) return false;
    // The match is by identity, so only the driver that was found is removed.
    RemoveAndStop([&](const CUlxDriver& d) { return &d == target.get(); });
    return true;
}

void CDriverLayer::ReloadDrivers() {
    std::lock_guard change(change_);
    // Every driver is first marked unlisted. Each item named in the list marks its driver again,
    // and the drivers left unmarked are removed at the end. listed_ is touched only while change_
    // is held.
    for (const auto& d : Drivers()) d->listed_ = false;
    // Read once and not cut: a list saved from the dialog may be long, and
    // a cut would turn its last item into a wrong file name.
    std::string list = platform::Ini::GetString(kSection, kListKey, "", iniPath_,
                                                std::numeric_limits<size_t>::max());
    int count = support::CountListItems(list);
    // Drivers that are already loaded keep running without a restart. A failed load is logged and
    // the next item is tried, so one bad file does not keep the others from starting.
    for (int i = 0; i < count; ++i) {
        std::string item = support::GetListItem(list, i);
        if (std::shared_ptr<CUlxDriver> d = FindDriverByFile(item)) {
            d->listed_ = true;
            continue;
        }
        try {
            std::shared_ptr<CUlxDriver> d = LoadLocked(item.c_str());
            d->listed_ = true;
            support::LogPrintf('o', "Ulx: Starting -- file[%s] id[%s] api[%d]", item.c_str(),
                               d->GetName().c_str(), d->GetApiLevel());
        } catch (const support::MsgError& e) {
            support::LogPrintf('*', "Ulx: Could not start [%s] -> %s", item.c_str(), e.c_str());
        }
    }
    // Drivers loaded earlier but no longer named in the list are stopped here.
    RemoveAndStop([](const CUlxDriver& d) { return !d.listed_; });
}

void CDriverLayer::SaveDriverList() {
    std::lock_guard change(change_);
    std::string list;
    // Items are joined with ';' in the order the drivers were loaded.
    for (const auto& d : Drivers()) {
        if (!list.empty()) list += ';';
        list += d->GetFile();
    }
    platform::Ini::WriteString(kSection, kListKey, list, iniPath_);
}

void CDriverLayer::UnloadAllDrivers() {
    std::lock_guard change(change_);
    RemoveAndStop([](const CUlxDriver&) { return true; });
}

std::vector<std::shared_ptr<CUlxDriver>> CDriverLayer::Drivers() const {
    std::shared_lock read(list_);
    return drivers_;
}

std::vector<DriverInfo> CDriverLayer::GetDriverList() const {
    std::vector<DriverInfo> rows;
    // Works on a snapshot, so the getters run without any layer lock.
    for (const auto& d : Drivers()) {
        rows.push_back({d->GetName(), d->GetFile(), d->GetApiLevel(), d->GetInstanceText(),
                        d->HasProperties()});
    }
    return rows;
}

int CDriverLayer::ShowProperties(std::string_view file) {
    std::shared_ptr<CUlxDriver> d = FindDriverByFile(file);
    // Returns 0 when no loaded driver has that file.
    return d ? d->ShowProperties() : 0;
}

// Asks the drivers in load order and returns the name from the first one that accepts the job. It
// returns nullopt when none accepts or no driver is loaded.
std::optional<std::string> CDriverLayer::DriversIsJobnoValid(const std::string& job) {
    for (const auto& d : Drivers()) {
        std::string name;
        if (d->IsJobnoValid(job, &name)) return name;
    }
    return std::nullopt;
}

void CDriverLayer::DriversForwardTransaction(const UlxTransaction& t, bool usePartno, int64_t slowMs) {
    for (const auto& d : Drivers()) {
        // Each driver is timed on its own. With slowMs at 0 or below nothing is logged; with
        // slowMs 500, a call taking 800 ms logs one line naming that driver's file.
        const int64_t began = platform::NowMs();
        d->ForwardTransaction(t, usePartno);
        // Told, so that a site sees which dealer system keeps its forwards waiting.
        if (const int64_t took = platform::NowMs() - began; slowMs > 0 && took > slowMs)
            support::LogPrintfAsync('*', "Ulx: [%s] ForwardTransaction TransNo[%s] took [%lld] ms -> longer than "
                                    "ModuleWait [%lld] ms",
                                    d->GetFile().c_str(), t.transactionNo.c_str(), static_cast<long long>(took),
                                    static_cast<long long>(slowMs));
    }
}

bool CDriverLayer::ReadUsePartno() const {
    // At most 16 characters are read. With base 0, "0x1" reads as true, and a text that is no
    // number, such as "yes", reads as 0 and so gives false.
    std::string value = platform::Ini::GetString(kSection, kUsePartnoKey, "0", iniPath_, 16);
    return std::strtoul(value.c_str(), nullptr, 0) != 0;
}

CDriverLayer& ServiceDriverLayer() {
    // The layer is a function-local static built on the first call. Its destruction at exit
    // unloads every driver.
    static CDriverLayer layer(support::GetModuleIniPath(), platform::ExecutableDir());
    return layer;
}

}  // namespace driverlayer
