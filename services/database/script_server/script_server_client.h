// The hand-over of an event to the outside script server, reached through the
// object model: in this process when the class is registered here, else its
// local server on this PC.
#pragma once

#include <string>

namespace scriptserver {

// Activates the script server, logs the parameter text ('o') once the
// instance exists, calls RunEvent(event, parameters, 0) and releases it.
// 1 when the call returned S_OK; 0 otherwise (no server: nothing is logged).
int ForwardToDriverLayer2(const std::string& event, const std::string& parameters);

}  // namespace scriptserver
