/*
 * Takes a port's status word and the connector groups' inputs from a module's status words, and
 * remembers the last drawn inputs in the caller's ConnectorInputs.
 */
#include "controls/plcbase/plc_status.h"

#include "controls/framework/module_ctrl_base.h"

namespace controls {

uint32_t PortWord(const platform::ModuleStatusWords& words, int port) {
    // The & 3 keeps any port inside the four words; ports 5 and 9 both use word 0.
    return words.word[static_cast<unsigned>(port - 1) & 3];
}

int ConnectorPicture(int port, int state, const platform::ModuleStatusWords& words,
                     ConnectorInputs& inputs, int changeRc, int changeRe) {
    if (state == POLL_NOT_FOUND) return kConnectorNotFound;
    if (state != POLL_CHANGED && state != POLL_UNCHANGED) return kConnectorOffline;
    const bool rc = port == kConnectorRcPort;
    uint8_t& current = rc ? inputs.rc : inputs.re;
    uint8_t& last = rc ? inputs.rcLast : inputs.reLast;
    // For example, word 3 = 0x50000000 gives RC inputs 5.
    current = static_cast<uint8_t>((words.word[3] >> (rc ? 28 : 24)) & 0x7);
    if (current == last) return rc ? kConnectorRc : kConnectorRe;
    // Storing the new inputs here makes the next identical poll return the plain group id.
    last = current;
    return rc ? changeRc : changeRe;
}

}  // namespace controls
