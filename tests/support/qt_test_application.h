#pragma once

// The QApplication of a widget test program (offscreen), made on first use
// and destroyed when the tests are over, before the process's static objects
// (Qt's own among them) are.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace support_test {

inline void EnsureQtApplication() {
    static int argc = 1;
    static char name[] = "vantor_widget_test";
    static char* argv[] = {name, nullptr};
    class Application : public ::testing::Environment {
    public:
        void TearDown() override { app_.reset(); }
        std::unique_ptr<QApplication> app_ = std::make_unique<QApplication>(argc, argv);
    };
    if (!QApplication::instance()) ::testing::AddGlobalTestEnvironment(new Application);
}

}  // namespace support_test
