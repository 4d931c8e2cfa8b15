#pragma once
// The driver-layer API: the C entry points a dealer-system driver library
// exports, bound by name. Texts are NUL-terminated narrow strings that stay
// owned by whoever passes or returns them.

namespace driverlayer {

extern "C" {
// Called once after loading; 0 refuses the start.
using ExecuteServiceFn = int (*)();
// Called once before the library is released.
using StopServiceFn = void (*)();
// The driver's display name.
using GetServiceNameFn = const char* (*)();
// One transaction for drivers below API level 102: transaction number, job,
// date (YYMMDD), time (HHMMSS), user id, user name, reel, tank, fluid name or
// part number, dispensed volume, requested volume.
using ForwardTransactionFn = void (*)(const char*, const char*, const char*, const char*,
                                      const char*, const char*, const char*, const char*,
                                      const char*, const char*, const char*);
// One transaction for API level 102 and above: as above, with the fluid name
// and the part number both given (9 and 10).
using ForwardTransaction2Fn = void (*)(const char*, const char*, const char*, const char*,
                                       const char*, const char*, const char*, const char*,
                                       const char*, const char*, const char*, const char*);
// Not 0: the driver knows the work order.
using IsJobnoValidFn = int (*)(const char*);
// The API level; asked only when ForwardTransaction2 is exported too.
using GetAPIVersionFn = int (*)();
// The answer channel of IsJobnoValid: the driver calls it, on a thread and at
// a time of its choosing, with its verdict (not 0: valid) and the job number.
using JobnoValidCallbackFn = void (*)(int valid, const char* jobno);
// Registers the callback, or with null none. The service never calls it: its
// presence alone marks API level 101.
using SetCallbackFn = void (*)(JobnoValidCallbackFn);
// Shows the driver's own settings.
using PropertiesFn = int (*)();
}

inline constexpr const char* kExecuteService = "ExecuteService";
inline constexpr const char* kStopService = "StopService";
inline constexpr const char* kGetServiceName = "GetServiceName";
inline constexpr const char* kForwardTransaction = "ForwardTransaction";
inline constexpr const char* kForwardTransaction2 = "ForwardTransaction2";
inline constexpr const char* kIsJobnoValid = "IsJobnoValid";
inline constexpr const char* kGetAPIVersion = "GetAPIVersion";
inline constexpr const char* kSetCallback = "SetCallback";
inline constexpr const char* kProperties = "Properties";

// API levels: 100 without SetCallback, 101 with it; from 102 on the level is
// what GetAPIVersion answers, and ForwardTransaction2 is used.
inline constexpr int kApiLevelPlain = 100;
inline constexpr int kApiLevelCallback = 101;
inline constexpr int kApiLevelForward2 = 102;

}  // namespace driverlayer
