#pragma once

// The validations' test bench: a fresh temporary system database (schema
// only) of either kind (the test's parameter; suites are instantiated with
// vantor::testing::kBothDatabases), this program's log with every category on,
// the service's default settings, and drivers answered by the test.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "hubro_test_support.h"
#include "platform/com/class_registry.h"
#include "platform/odbc/connection.h"
#include "services/database/hubro_settings.h"
#include "services/database/validation/validation_context.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/temp_database.h"

namespace hubro_test {

class ValidationTest : public ::testing::TestWithParam<vantor::testing::DbKind> {
protected:
    ValidationTest() : settings_(hubro::ReadHubroSettings(dir_.File("none.ini"))) {
        // No engine of this machine is ever reached.
        ::setenv("VANTOR_RUNDIR", dir_.Path().c_str(), 1);
    }

    hubro::CValidationContext Context() {
        return {settings_, db_.ConnectionText(), [this](const std::string& job) {
                    askedDrivers_.push_back(job);
                    return driverAnswer_;
                }};
    }
    void Sql(const std::string& statement, const platform::odbc::Params& params = {}) {
        platform::odbc::Connection c = db_.Connect();
        c.Execute(statement, params);
    }
    void AddTank(const std::string& tank, const std::string& type, double stock, double min,
                 const std::string& address = "", const std::string& port = "",
                 const std::string& part = "") {
        Sql("INSERT INTO Fluid (TankNo, TankType, Stock, Min, VTRAddress, VTRPort, ArtikelNumber) "
            "VALUES (?,?,?,?,?,?,?)",
            {tank, type, stock, min, address, port, part});
    }
    void AddJob(const std::string& job, const std::string& line, const std::string& part = "",
                int status = 0, double alloc = 0, double disp = 0) {
        Sql("INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status) "
            "VALUES (?,?,?,?,?,?)",
            {job, line, part, alloc, disp, status});
    }
    std::vector<std::string> Lines() const { return log_.Lines(); }
    bool Logged(std::string_view text) const { return Contains(log_.Lines(), text); }

    TempDir dir_;
    vantor::testing::SystemDatabase db_{GetParam()};
    ScopedTestLog log_;
    hubro::CHubroSettings settings_;
    std::vector<std::string> askedDrivers_;
    std::optional<std::string> driverAnswer_;
};

// The fake engine's class registered in this process, as the engine
// registers its own: ConnectEngine(nullptr) inside a check gets it directly.
class InProcessEngine {
public:
    InProcessEngine() : state_(std::make_shared<fake::FakeEngineState>()) {
        factory_ = fake::MakeFakeEngine(state_);
        registered_ = platform::RegisterClassObject(platform::CLSID_Engine, factory_.Get(),
                                                    platform::CLSCTX_INPROC_SERVER,
                                                    &cookie_) == platform::S_OK;
    }
    ~InProcessEngine() {
        if (registered_) platform::RevokeClassObject(cookie_);
    }
    InProcessEngine(const InProcessEngine&) = delete;
    InProcessEngine& operator=(const InProcessEngine&) = delete;

    bool Registered() const { return registered_; }
    fake::FakeEngineState& State() { return *state_; }
    // The four port words of a tank monitor; the others keep theirs.
    void SetPort(uint16_t address, int port, uint32_t word) {
        std::lock_guard lock(state_->m);
        auto [it, added] = state_->moduleStatus.try_emplace(
            address, platform::ModuleStatusWords{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}});
        it->second.word[port - 1] = word;
    }

private:
    std::shared_ptr<fake::FakeEngineState> state_;
    platform::ComPtr<platform::IClassFactory> factory_;
    uint32_t cookie_ = 0;
    bool registered_ = false;
};

}  // namespace hubro_test
