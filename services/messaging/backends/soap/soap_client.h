// The web-service call: reads the tanks, posts the envelope over HTTPS and
// maps the answer to the back-end's code, recording failures without
// credentials in the error log.
#pragma once

#include <atomic>
#include <string>

namespace notifex::soap {

struct CSoapSettings {
    std::string url;          // https only
    std::string caFile;       // trusted besides the system store; "" for the store alone
    std::string workshopId;
    std::string userName;
    std::string password;
    std::string connectText;  // the system database
    std::string errorLog;
    const std::atomic<int>* abort = nullptr;
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 60000;
};

int UpdateTanks(const CSoapSettings& settings);

}  // namespace notifex::soap
