// The Module Selector's images (16 x 16), by index.
#pragma once

#include <QIcon>

namespace monitor {

enum SelectorImage {
    IMAGE_ENGINE = 0,              // an engine that answered
    IMAGE_ENGINE_UNREACHABLE = 1,  // an engine that could not be reached
    IMAGE_MODULE = 2,              // a module on the bus
    IMAGE_CONTROL_TYPE = 3,        // a control that can be placed
    IMAGE_SOFTWARE = 4,            // software modules (service libraries)
};

QIcon SelectorImageIcon(SelectorImage image);

}  // namespace monitor
