// The C entry points that the system finds by name (plug-in, driver and control
// exports). Plug-ins are built with hidden visibility, so each export says so.
#pragma once

#define VANTOR_EXPORT extern "C" __attribute__((visibility("default")))
