// The web service's messages: the SOAP 1.1 request that carries the tanks
// and the reading of its answer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace notifex::soap {

inline constexpr const char* kNamespace = "urn:vantor:tankprobe:1";
inline constexpr const char* kAction = "urn:vantor:tankprobe:1/UpdateTankData";

struct CTank {
    std::string tankNo, fluidName, partNumber, stock, minimum, reorder, maximum, tankUnit, tankType;
};

struct CUpdateRequest {
    std::string workshopId;
    std::string userName;
    std::string password;
    std::vector<CTank> tanks;
};

std::string BuildEnvelope(const CUpdateRequest& request);

// The bytes of a fault's text that the reply keeps.
inline constexpr size_t kFaultTextBytes = 300;

struct CReply {
    bool ok = false;      // a result was found
    int result = 0;       // UpdateTankDataResult
    std::string problem;  // why there is none: a fault's text (its start) or a parse error
};

CReply ParseReply(const std::string& xml);

}  // namespace notifex::soap
