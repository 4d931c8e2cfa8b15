/*
 * Wraps the module requests sent through the engine. Each function passes on the engine client's
 * result and writes its output argument only on MODULE_OK, so on failure the caller's value stays
 * as it was. IdentifyModule is the only one that turns failures into exceptions.
 */
#include "services/docking/qa_requests.h"

#include "engineclient/module_requests.h"
#include "platform/bytes/little_endian.h"
#include "services/docking/qa_record.h"
#include "support/msg_error.h"

namespace docking {

namespace {

constexpr size_t kTypeNameByte = 3;
// What a module's type field holds; a longer reply carries no longer name.
constexpr size_t kTypeNameLength = 16;
constexpr size_t kFluidNameByte = 8;
constexpr uint32_t kStoreHeader = 32;
constexpr size_t kStoreHeaderSize = 16;
constexpr size_t kNextNumberByte = 2;
constexpr uint8_t kFluidNameCommand = 0x00;

}  // namespace

// With length byte 10 and from 3, bytes 3 to 8 are read (8 + 2 <= 10), stopping earlier at a NUL.
// A from past length - 2 gives "".
std::string ReplyText(const uint8_t* reply, size_t from) {
    const size_t length = reply[BusFrame::kLength];
    std::string text;
    // The last data byte is at length - 2: the checksum follows it.
    for (size_t i = from; i + 2 <= length && reply[i] != 0; ++i)
        text.push_back(static_cast<char>(reply[i]));
    return text;
}

int Identify(IEngineLink* engine, uint16_t address, std::string& typeName) {
    ReplyBuffer reply{};
    const int result = SendBusCommand(engine, address, CMD_READ_TYPE.selector,
                                      CMD_READ_TYPE.command, 0, reply.data());
    if (result == MODULE_OK)
        typeName = ReplyText(reply.data(), kTypeNameByte).substr(0, kTypeNameLength);
    return result;
}

std::string IdentifyModule(IEngineLink* engine, uint16_t address) {
    std::string text;
    // Any result other than the three known ones throws the generic message.
    switch (Identify(engine, address, text)) {
        case MODULE_OK:
            return text;
        case MODULE_NO_ENGINE:
            throw support::MsgError("Server is not running");
        case MODULE_FAILED:
            throw support::MsgError("Module is not responding");
        default:
            throw support::MsgError("Unknown error while identifing the module");
    }
}

int ReadNextTransactionNo(IEngineLink* engine, uint16_t address, uint32_t& next) {
    // Only the 16-byte header at 32 is read; the next number is the little-endian word at its byte
    // 2.
    std::array<uint8_t, kStoreHeaderSize> header{};
    const int result =
        ReadModuleMemory(engine, address, kStoreHeader, header.data(), header.size());
    if (result == MODULE_OK) next = platform::ReadLe32(header.data() + kNextNumberByte);
    return result;
}

int ReadUserList(IEngineLink* engine, const QaTypeInfo& type, CQaModuleState& module) {
    // userListSize bytes are written into the 1024-byte array; the sizes in the type table are 512
    // and 1024.
    return ReadModuleMemory(engine, module.address, type.userListOffset, module.userList.data(),
                            type.userListSize);
}

int FindRecord(IEngineLink* engine, uint16_t address, uint32_t n, ReplyBuffer& reply) {
    // The buffer is zeroed first, so bytes the reply does not write, the length byte among them,
    // read as 0.
    reply.fill(0);
    return SendBusCommand(engine, address, CMD_FIND_RECORD.selector, CMD_FIND_RECORD.command, n,
                          reply.data());
}

int ReadFluidName(IEngineLink* engine, uint16_t address, uint8_t tank, std::string& name) {
    ReplyBuffer reply{};
    // Each tank has its own selector, 16 apart: tank 2 is SELECTOR_RECORD_PIECE0 + 32.
    const auto selector = static_cast<uint16_t>(SELECTOR_RECORD_PIECE0 + 16 * tank);
    const int result =
        SendBusCommand(engine, address, selector, kFluidNameCommand, 0, reply.data());
    if (result == MODULE_OK) name = ReplyText(reply.data(), kFluidNameByte);
    return result;
}

}  // namespace docking
