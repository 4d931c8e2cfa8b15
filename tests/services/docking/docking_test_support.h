#pragma once

// Helpers of the docking tests: a printer module's state with a user list,
// records as the find reply carries them, the service's INI file.

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/ini/ini.h"
#include "services/docking/qa_module.h"
#include "services/docking/qa_record.h"
#include "tests/fixtures/test_files.h"

namespace docking_test {

// A QA410 at 0x2000 whose user list holds the given entries (slot, employee, name).
struct UserEntry {
    int slot;
    uint16_t employee;
    const char* name;
    bool inUse = true;
};

inline docking::CQaModuleState Module(std::initializer_list<UserEntry> users = {},
                                      uint16_t address = 0x2000,
                                      const std::string& type = "QA410") {
    docking::CQaModuleState m;
    m.typeName = type;
    m.address = address;
    m.userListLoaded = true;
    m.userCount = 32;
    m.capacity = 912;
    for (const UserEntry& u : users) {
        uint8_t* e = m.userList.data() + 16 * u.slot;
        e[0] = u.inUse ? 0xFF : 0x00;
        e[1] = static_cast<uint8_t>(u.employee & 0xFF);
        e[2] = static_cast<uint8_t>(u.employee >> 8);
        std::memcpy(e + 8, u.name, std::min<size_t>(8, std::strlen(u.name)));
    }
    return m;
}

// A record of 2024-03-05 08:01:00 (module time) for 12.34 of 15.00.
inline docking::CQaRecord Record(uint32_t number = 7, const std::string& job = "1234/2",
                                 uint16_t employee = 42, uint8_t tank = 3, uint8_t reel = 1) {
    docking::CQaRecord r;
    r.number = number;
    r.moduleTime = 1709625660;
    r.job = job;
    r.employee = employee;
    r.tank = tank;
    r.reel = reel;
    r.dispensedBcd = 0x1234;
    r.requestedBcd = 0x1500;
    return r;
}

// The service's INI file with [Service] keys.
class ServiceIni {
public:
    ServiceIni() { support_test::WriteFile(path_, ""); }
    const std::string& Path() const { return path_; }
    const ServiceIni& Set(const char* key, const std::string& value) const {
        platform::Ini::WriteString("Service", key, value, path_);
        return *this;
    }
    std::string Modules(const std::string& key) const {
        return platform::Ini::GetString("Modules", key, "(none)", path_);
    }

private:
    support_test::TempDir dir_;
    std::string path_ = dir_.File("Harbex.ini");
};

}  // namespace docking_test
