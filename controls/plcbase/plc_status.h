// What the PLC I/O and tank monitor controls read from a module's status
// words: word k describes output k+1, input group k+1 and analogue input k+1;
// word 3 also carries the two optional connector groups (RC in bits 28-30,
// RE in bits 24-26).
#pragma once

#include <cstdint>

#include "engineclient/engine_link.h"

namespace controls {

// Bits of a port's word.
constexpr uint32_t WORD_OUTPUT_ON = 0x1;
constexpr uint32_t WORD_REVERSED = 0x2;  // PLC: reversed zones; tank monitor: waste tank
constexpr uint32_t WORD_INPUT_B_OFF = 0x4;
constexpr uint32_t WORD_INPUT_A_OFF = 0x8;
constexpr uint32_t WORD_SHORTED = 0x10;
constexpr uint32_t WORD_LOCKED = 0x1000;

// The port groups of both libraries.
constexpr int kConnectorRcPort = 13;
constexpr int kConnectorRePort = 14;
constexpr int kConnectorNotFound = 249;
constexpr int kConnectorOffline = 250;
constexpr int kConnectorRc = 251;
constexpr int kConnectorRe = 252;

// The word of ports 1-12 (word (port - 1) & 3).
uint32_t PortWord(const platform::ModuleStatusWords& words, int port);
// Bits 3-2 of the word: the two level inputs (00, 01, 10, 11).
inline uint32_t InputBits(uint32_t word) {
    return (word >> 2) & 0x3;
}

// The inputs of the connector groups, current and as last drawn.
struct ConnectorInputs {
    uint8_t rc = 0;
    uint8_t rcLast = 0;
    uint8_t re = 0;
    uint8_t reLast = 0;
};

// Port 13 (RC) or 14 (RE): 249 not found, 250 offline or starting; with the
// words known the group's picture 251/252 when its inputs are as last drawn,
// else the library's change id (`changeRc`, `changeRe`), the inputs then
// being the last drawn.
int ConnectorPicture(int port, int state, const platform::ModuleStatusWords& words,
                     ConnectorInputs& inputs, int changeRc, int changeRe);

}  // namespace controls
