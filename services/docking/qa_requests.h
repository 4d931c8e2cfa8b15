// The printer-module requests of the transaction download, through the
// engine, and what their replies give. Each returns the engine client's
// result: MODULE_OK (a reply came), MODULE_NO_ENGINE or MODULE_FAILED.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engineclient/bus_frame.h"
#include "engineclient/engine_link.h"
#include "services/docking/qa_module.h"

namespace docking {

using ReplyBuffer = std::array<uint8_t, kReplyBufferSize>;

// The frame length of a find reply that carries a record.
constexpr uint8_t kRecordFrameLength = 63;

// The text of a reply from byte `from`: up to its first NUL or the reply's
// last data byte (the one before the checksum), whichever comes first.
std::string ReplyText(const uint8_t* reply, size_t from);

// The module's type name (read-type request), the reply text from byte 3.
int Identify(IEngineLink* engine, uint16_t address, std::string& typeName);
// The same; no reply throws support::MsgError: "Server is not running" (no
// engine), "Module is not responding", "Unknown error while identifing the module".
std::string IdentifyModule(IEngineLink* engine, uint16_t address);

// The next transaction number of the store header (bytes 2-5 of the 16 bytes
// at 32), read under the module-memory mutex.
int ReadNextTransactionNo(IEngineLink* engine, uint16_t address, uint32_t& next);

// The user table of the module's type into module.userList.
int ReadUserList(IEngineLink* engine, const QaTypeInfo& type, CQaModuleState& module);

// The find request for record n; the reply in `reply`.
int FindRecord(IEngineLink* engine, uint16_t address, uint32_t n, ReplyBuffer& reply);

// The fluid name of a tank: the reply text from byte 8 of selector
// 0x2802 + 16 * tank, command 0.
int ReadFluidName(IEngineLink* engine, uint16_t address, uint8_t tank, std::string& name);

}  // namespace docking
