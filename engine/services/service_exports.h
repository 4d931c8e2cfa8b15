#pragma once
// The four entry points the engine binds in a service plug-in, by these plain
// names, none taking an argument. A plug-in declares them with VANTOR_EXPORT
// (platform/export.h); a ".svr" service program exports the same three
// required names from its executable (link with --export-dynamic-symbol).

namespace engine {

// Start the service: 0 refuses, anything else means it runs.
using ExecuteServiceFn = int (*)();
// Stop the service and join its threads; the engine may unload it afterwards.
using StopServiceFn = void (*)();
// Display name, a NUL-terminated text owned by the plug-in.
using GetServiceNameFn = const char* (*)();
// Optional: the service's own settings dialog, modal on the calling thread.
using PropertiesFn = int (*)();

inline constexpr const char* kExecuteServiceExport = "ExecuteService";
inline constexpr const char* kStopServiceExport = "StopService";
inline constexpr const char* kGetServiceNameExport = "GetServiceName";
inline constexpr const char* kPropertiesExport = "Properties";
// A library exporting either of these is a dealer-system driver, never a service.
inline constexpr const char* kForwardTransactionExport = "ForwardTransaction";
inline constexpr const char* kIsJobnoValidExport = "IsJobnoValid";

}  // namespace engine
