#pragma once
// How the engine steers a ".svr" service program. The program is started with
// no arguments and the engine's environment; descriptor 3 is the read end of
// its control channel, on which the engine writes one byte per message:
//
//   kSvrStart       once, right after the program was started
//   kSvrStop        the service is to stop; end of file follows at once
//   kSvrProperties  show the service's settings
//
// End of file on descriptor 3 means "quit". The program inherits descriptors
// 0 to 2 and 3, nothing else.

#include <cstdint>

namespace engine {

inline constexpr int kSvrControlFd = 3;

inline constexpr uint8_t kSvrStart = 0x00;       // thread message 0x500
inline constexpr uint8_t kSvrStop = 0x01;        // thread message 0x501
inline constexpr uint8_t kSvrProperties = 0x02;  // thread message 0x502

}  // namespace engine
