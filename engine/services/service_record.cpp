/*
 * Loads one service either as a shared library inside the engine or, when the path ends in "svr"
 * in any case, as a child program whose ELF dynamic symbols are checked first. Load resolves the
 * configured path against the program folder and checks the exports: execute, stop and name are
 * required, and a forward-transaction or job-number export marks a ULX, which is refused. It then
 * either calls the execute export or spawns the program and sends the start byte. Stop reverses
 * this. Each failure is thrown as a MsgError whose text starts "f[Create Service] ".
 */
#include "engine/services/service_record.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/services/svr_protocol.h"
#include "platform/fs/paths.h"
#include "platform/time/clock.h"
#include "support/elf_file.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace engine {
namespace {

// Passed to WaitForEnd after "quit". A program that is still running then is handed to the orphan
// list when process_ is reset.
constexpr int64_t kProgramStopWaitMs = 3000;
constexpr int64_t kSettleAfterStopMs = 100;

[[noreturn]] void Fail(const std::string& text) { throw support::MsgError("f[Create Service] " + text); }

// Builds "c[code] t[text]", so code 2 with text "abc" gives "f[Create Service] c[2] t[abc]".
[[noreturn]] void FailWithCode(int code, const std::string& text) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "c[%d] ", code);
    Fail(prefix + ("t[" + text + "]"));
}

// Only the last three characters are compared, upper-cased, so "a.svr", "a.SVR" and also "asvr"
// count. Paths shorter than three characters are never programs.
bool IsProgramService(const std::string& path) {
    if (path.size() < 3) return false;
    std::string tail = path.substr(path.size() - 3);
    for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return tail == "SVR";
}

bool Has(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The lengths are checked first, so strncasecmp compares the whole strings: "Foo.so" matches
// "foo.SO", but "foo.so" does not match "foo.so2".
bool SameServicePath(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

CServiceRecord::CServiceRecord(std::string path, std::string programFolder)
    : path_(std::move(path)), programFolder_(std::move(programFolder)) {}

CServiceRecord::~CServiceRecord() = default;

// Clears every export pointer. Once they are null, GetName falls back to the path and
// ShowProperties returns 0.
void CServiceRecord::ClearExports() {
    execute_ = nullptr;
    stop_ = nullptr;
    name_ = nullptr;
    properties_ = nullptr;
}

void CServiceRecord::LoadLibraryExports(const std::string& resolved) {
    struct stat st {};
    // stat runs first, so a missing or unreadable file fails with its own errno text. The loader's
    // error is reported under ENOEXEC instead.
    if (::stat(resolved.c_str(), &st) != 0) FailWithCode(errno, std::strerror(errno));
    std::string error;
    library_ = platform::DynamicLibrary::Open(resolved, &error);
    if (!library_) FailWithCode(ENOEXEC, error);
    execute_ = library_->SymbolAs<ExecuteServiceFn>(kExecuteServiceExport);
    stop_ = library_->SymbolAs<StopServiceFn>(kStopServiceExport);
    name_ = library_->SymbolAs<GetServiceNameFn>(kGetServiceNameExport);
    // Properties is optional; a null pointer only makes HasProperties false for a library.
    properties_ = library_->SymbolAs<PropertiesFn>(kPropertiesExport);
    if (!execute_ || !stop_ || !name_) Fail("t[This is NOT a service file]");
    // A library that also exports either ULX entry point is refused even when all three service
    // exports are present.
    if (library_->Symbol(kForwardTransactionExport) || library_->Symbol(kIsJobnoValidExport))
        Fail("t[This is a ULX file and can not be loaded as a service]");
}

// A program cannot be loaded as a library: its exports are read from its
// dynamic symbol table instead, with the same rules.
void CServiceRecord::CheckProgramExports(const std::string& resolved) {
    support::ElfFile file(resolved);
    if (file.OpenError() != 0) FailWithCode(file.OpenError(), std::strerror(file.OpenError()));
    std::optional<std::vector<std::string>> names = file.ExportedSymbols();
    // Both a non-ELF file and one without a readable dynamic symbol table fail with ENOEXEC.
    if (!file.IsElf() || !names) FailWithCode(ENOEXEC, "Not an executable program with a dynamic symbol table");
    if (!Has(*names, kExecuteServiceExport) || !Has(*names, kStopServiceExport) ||
        !Has(*names, kGetServiceNameExport))
        Fail("t[This is NOT a service file]");
    if (Has(*names, kForwardTransactionExport) || Has(*names, kIsJobnoValidExport))
        Fail("t[This is a ULX file and can not be loaded as a service]");
}

void CServiceRecord::Load() {
    const std::string resolved = platform::ResolveInProgramFolder(path_, programFolder_);
    // An empty resolution means the file was not found.
    if (resolved.empty()) FailWithCode(ENOENT, std::strerror(ENOENT));
    if (IsProgramService(path_)) {
        CheckProgramExports(resolved);
        processMode_ = true;
        process_ = CServiceProcess::Start(resolved);
        if (!process_) Fail("t[Could not create process]");
        // Load returns right after the start byte is sent, without waiting for the program to
        // answer.
        process_->Send(kSvrStart);
        return;
    }
    LoadLibraryExports(resolved);
    int started = 0;
    try {
        // Non-zero accepts. Zero, or any exception, is treated as a refusal.
        started = execute_();
    } catch (...) {
        // A plug-in must not throw through its export; take it as a refusal.
        started = 0;
    }
    if (started == 0) {
        ClearExports();
        Fail("t[Service refuse to load]");
    }
}

void CServiceRecord::Stop(bool freeLibrary) {
    if (processMode_) {
        // The stop byte and the end of file go only to a child that is still running. The wait
        // below still runs and returns at once if the child has already ended.
        if (process_ && process_->IsRunning()) {
            process_->Send(kSvrStop);
            process_->CloseChannel();
        }
        if (process_) process_->WaitForEnd(kProgramStopWaitMs);
    } else if (stop_) {
        try {
            // An exception is logged with '*' and the stop goes on.
            stop_();
        } catch (...) {
            support::LogPrintf('*', "StopService of [%s] threw an exception", path_.c_str());
        }
    }
    ClearExports();
    platform::SleepMs(kSettleAfterStopMs);
    // The library must be marked to stay mapped before reset(); otherwise reset would unload it
    // while exit handlers may still reach its code.
    if (library_ && !freeLibrary) library_->Leak();
    library_.reset();
    process_.reset();
}

// A program service always offers properties, because the engine only has to send it the
// properties byte.
bool CServiceRecord::HasProperties() const { return processMode_ || properties_ != nullptr; }

int CServiceRecord::ShowProperties() {
    if (processMode_) {
        if (process_) process_->Send(kSvrProperties);
        return 0;
    }
    if (!properties_) return 0;
    try {
        return properties_();
    } catch (...) {
        return 0;
    }
}

std::string CServiceRecord::GetName() const {
    if (!processMode_ && library_ && name_) {
        const char* name = name_();
        if (name) return name;
    }
    return path_;
}

int CServiceRecord::ProcessId() const { return process_ ? static_cast<int>(process_->Pid()) : 0; }

std::string CServiceRecord::GetStatusText() {
    char text[64];
    if (processMode_) {
        bool running = process_ && process_->IsRunning();
        // For example "RUNNING PID[1234]". Once process_ is reset, ProcessId is 0 and the text
        // becomes "STOPED PID[0]".
        std::snprintf(text, sizeof text, "%s PID[%d]", running ? "RUNNING" : "STOPED", ProcessId());
    } else {
        // The module handle of the original is its load address.
        uintptr_t handle = 0;
        if (library_ && name_) {
            Dl_info info{};
            // dladdr on the name export yields the base address the library was mapped at. The
            // address is printed as at least eight uppercase hex digits, and 0 shows as
            // "00000000".
            if (::dladdr(reinterpret_cast<void*>(name_), &info) != 0)
                handle = reinterpret_cast<uintptr_t>(info.dli_fbase);
        }
        std::snprintf(text, sizeof text, "%8.8" PRIXPTR, handle);
    }
    return text;
}

}  // namespace engine
