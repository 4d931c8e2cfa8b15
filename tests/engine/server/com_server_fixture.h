#pragma once
// The COM server tests' fixture: a server on a fake port, clients made by its
// class factory (or through the local socket, as another process makes
// them), and sinks that record the frames they see and run a test's code.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/server/com_server.h"
#include "engine/server/module_table.h"
#include "fake_port.h"
#include "platform/com/class_registry.h"
#include "support/log_testing.h"
#include "support/log_writer.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/test_files.h"

namespace engine_test {

using engine::CComServer;
using platform::ComPtr;
using platform::HRESULT;
using platform::IEngineLink;
using platform::IEngineSink;

// A sink whose OnFrame runs a test's function; records the frames it saw.
class TestSink final : public platform::ComObject<TestSink, IEngineSink> {
public:
    using Handler = std::function<HRESULT(const uint8_t* frame, uint8_t* replyLength, uint8_t* reply)>;
    TestSink(std::string name, std::vector<std::string>* calls, std::mutex* callsMutex, Handler handler = {})
        : name_(std::move(name)), calls_(calls), callsMutex_(callsMutex), handler_(std::move(handler)) {}
    HRESULT Reserved() override { return platform::S_OK; }
    HRESULT OnFrame(uint8_t length, const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) override {
        {
            std::lock_guard<std::mutex> lock(*callsMutex_);
            calls_->push_back(name_ + " " + FakePort::Hex(frame, length));
        }
        return handler_ ? handler_(frame, replyLength, reply) : platform::S_OK;
    }

private:
    std::string name_;
    std::vector<std::string>* calls_;
    std::mutex* callsMutex_;
    Handler handler_;
};

class ComServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        support::testing::ResetLogState();
        support::SetLogParams(dir.File("engine.log"), 1000, "+c");
        ::setenv("VANTOR_RUNDIR", dir.File("run").c_str(), 1);
    }
    void TearDown() override {
        server.Stop();
        support::testing::ResetLogState();
    }

    ComPtr<IEngineLink> NewClient() {
        ComPtr<IEngineLink> link;
        EXPECT_EQ(server.ClassFactory()->CreateInstance(nullptr, IEngineLink::kIID, link.ReceiveVoid()),
                  platform::S_OK);
        return link;
    }
    // The class factory as another process sees it: a proxy over the local socket.
    ComPtr<platform::IClassFactory> RemoteFactory() {
        ComPtr<platform::IClassFactory> remote;
        EXPECT_EQ(platform::GetClassObject(platform::CLSID_Engine, platform::CLSCTX_LOCAL_SERVER, nullptr,
                                           platform::IClassFactory::kIID, remote.ReceiveVoid()),
                  platform::S_OK);
        return remote;
    }
    ComPtr<IEngineSink> Sink(const std::string& name, TestSink::Handler handler = {}) {
        return platform::MakeCom<TestSink>(name, &sinkCalls, &sinkCallsMutex, std::move(handler));
    }
    void Distribute(std::vector<uint8_t> frame) { server.DistributeFrame(frame.data()); }
    std::vector<std::string> SinkCalls() {
        std::lock_guard<std::mutex> lock(sinkCallsMutex);
        return sinkCalls;
    }
    std::vector<std::string> LogTexts() const { return engine_test::LogTexts(dir.File("engine.log")); }

    support_test::TempDir dir;
    engine::CModuleTable table;
    CComServer server{table};
    FakePort port;
    std::mutex sinkCallsMutex;
    std::vector<std::string> sinkCalls;  // under sinkCallsMutex while sinks may run
};

}  // namespace engine_test
