#pragma once

// Helpers of the database service tests: a log file that the test reads back, request frames as
// modules send them, and handlers that record their calls.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engineclient/bus_frame.h"
#include "services/database/request_handlers.h"
#include "support/log_testing.h"
#include "support/log_writer.h"
#include "tests/fixtures/test_files.h"
#include "tests/support/scoped_test_log.h"

namespace hubro_test {

using support_test::Contains;
using support_test::CountContaining;
using support_test::LogBodies;
using support_test::ReadFile;
using support_test::TempDir;
using support_test::WriteFile;

// The threads of the process, once this program's log thread is running
// (it lives as long as the program and is no thread of a service).
inline size_t ThreadCount() {
    support::LogPrintfAsync('.', "test: threads counted");
    support::LogFlushAsync();
    return support_test::ThreadCount();
}

using support_test::ScopedTestLog;

// A request frame to 0x2999 with the validation selector, checksum last.
inline std::vector<uint8_t> ValidationFrame(uint8_t command, const std::vector<uint8_t>& payload) {
    // The engine's frame buffer: 256 bytes whatever the frame's length.
    std::vector<uint8_t> frame(kReplyBufferSize, 0);
    BuildRequestFrame(frame.data(), ADDRESS_DATABASE, SELECTOR_VALIDATION, command, payload.data(),
                      payload.size());
    return frame;
}

// The 63-byte transaction record; `fill` marks the bytes after the kind byte.
inline std::vector<uint8_t> TransactionFrame(uint8_t fill = 0x5A) {
    std::vector<uint8_t> frame(kReplyBufferSize, 0);
    frame[0] = 0x29;
    frame[1] = 0x99;
    frame[2] = 0x3F;
    frame[3] = FRAME_TRANSACTION;
    for (size_t i = 4; i < 62; ++i) frame[i] = static_cast<uint8_t>(fill + i);
    SetFrameChecksum(frame.data());
    return frame;
}

// 16 characters of a text field: the text, then `pad` up to 16.
inline std::vector<uint8_t> Field(std::string_view text, char pad = ' ') {
    std::vector<uint8_t> field(16, static_cast<uint8_t>(pad));
    std::memcpy(field.data(), text.data(), std::min<size_t>(text.size(), 16));
    return field;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Handlers that record every call and answer what the test set.
class RecordingHandlers : public hubro::IRequestHandlers {
public:
    uint32_t userResult = 0;
    uint32_t jobResult = 0;
    uint32_t tankResult = 0;
    uint32_t tank2Result = 0;
    bool transactionAcknowledged = true;
    std::vector<std::string> calls;
    std::vector<uint8_t> record;

    uint32_t IsUserValid(const std::string& pin) override {
        calls.push_back("IsUserValid(" + pin + ")");
        return userResult;
    }
    uint32_t IsJobValid(const std::string& job) override {
        calls.push_back("IsJobValid(" + job + ")");
        return jobResult;
    }
    uint32_t IsJobValid2(const std::string& tank, const std::string& job) override {
        calls.push_back("IsJobValid2(" + tank + "," + job + ")");
        return jobResult;
    }
    uint32_t IsTankValid(const std::string& tank, const std::string& volume) override {
        calls.push_back("IsTankValid(" + tank + "," + volume + ")");
        return tankResult;
    }
    uint32_t IsTankValid2(const std::string& tank, const std::string& volume,
                          const std::string& job) override {
        calls.push_back("IsTankValid2(" + tank + "," + volume + "," + job + ")");
        return tank2Result;
    }
    bool ProcessForwardTransaction(std::span<const uint8_t> bytes) override {
        calls.push_back("ProcessForwardTransaction");
        record.assign(bytes.begin(), bytes.end());
        return transactionAcknowledged;
    }
    std::function<void()> onRunStarts;
    void RunStarts() override {
        if (onRunStarts) onRunStarts();
    }
};

}  // namespace hubro_test
