#pragma once

// Notifex.so and its mail back-end in a program folder of the test's own, as
// the engine loads them, with Notifex.ini beside them.

#include <string>
#include <vector>

#include "tests/support/plugin_fixture.h"

namespace notifex_test {

class NotifexPluginFixture : public support_test::PluginFolderFixture {
protected:
    void SetUp() override {
        PrepareFolder({"Notifex.so", "NotifexMail.so", "NotifexProbe.so", "NotifexSOAP.so"},
                      {"brand.so", "libvantor_platform.so", "libvantor_odbc.so"});
        log_ = dir_.File("notifex.log");
    }

    std::string Ini() const { return dir_.File("Notifex.ini"); }
    void WriteIni(const std::string& extra = "") {
        support_test::WriteFile(Ini(), "[Log]\nFileName=" + log_ + "\nMaxLines=2000\nFlags=+st\n" + extra);
    }
    bool Load() { return PluginFolderFixture::Load("Notifex.so"); }
    int Execute() { return Fn<int()>("ExecuteService")(); }
    void Stop() { Fn<void()>("StopService")(); }
    int Properties() { return Fn<int()>("Properties")(); }
    std::vector<std::string> Log() const { return support_test::LogBodies(log_); }

    std::string log_;
};

}  // namespace notifex_test
