/*
 * Small helpers over the shared context: the current local time, the folder of the INI file and
 * the connection text built from an ODBC key.
 */
#include "services/messaging/service_context.h"

#include <algorithm>

namespace notifex {

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

std::string ServiceFolder(const CServiceContext& context) {
    const size_t slash = context.iniPath.rfind('/');
    return slash == std::string::npos ? std::string(".") : context.iniPath.substr(0, slash);
}

std::string MessagingConnectText(std::string_view odbcKey) {
    constexpr size_t kPrefixLength = 5;  // "ODBC;"
    // A key shorter than five characters becomes empty rather than throwing.
    odbcKey.remove_prefix(std::min(kPrefixLength, odbcKey.size()));
    return std::string(odbcKey) + "; UID= ; PWD= ";
}

}  // namespace notifex
