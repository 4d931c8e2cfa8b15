// What the monitor's tests share: a program folder holding copies of the test
// control libraries and a system INI file, the fake engine as this process's
// engine, a canvas that hosts items as the layout view does, and a view that
// only records the hints it hears.
#pragma once

#include <unistd.h>

#include <QMouseEvent>
#include <QWidget>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "monitor/doc_view.h"
#include "monitor/go_ocx.h"
#include "monitor/monitor_app.h"
#include "monitor/vistra2_doc.h"
#include "platform/com/class_registry.h"
#include "platform/ini/ini.h"
#include "tests/controls/framework/testctl_folder.h"
#include "tests/fixtures/fake_engine/fake_engine.h"

namespace monitor_test {

// TESTCTL.so, TESTMAP2.so and TESTWARN.so beside "Vantoris.ini".
class CMonitorFolder : public controls_test::CTestCtlFolder {
public:
    CMonitorFolder() {
        Add("TESTMAP2.so", "TESTMAP2.so");
        Add("TESTWARN.so", "TESTWARN.so");
    }
    std::string Ini() const { return File("Vantoris.ini"); }
    void SetIni(const std::string& section, const std::string& key,
                const std::string& value) const {
        platform::Ini::WriteString(section, key, value, Ini());
    }
};

// A monitor of the folder in the given modes, as its start-up would leave it
// (without running one), with the scan's records given.
inline std::unique_ptr<monitor::MonitorApp> MakeMonitor(
    const CMonitorFolder& folder, bool edit, bool pnp = false,
    std::vector<monitor::LayoutRecord> records = {}) {
    auto app = std::make_unique<monitor::MonitorApp>(std::vector<std::string>{}, folder.Path(),
                                                     folder.Ini());
    app->SetModes(edit, pnp, false);
    app->LayoutRecords() = std::move(records);
    return app;
}

// The fake engine as this process's engine, with the modules given.
class CFakeEngine {
public:
    explicit CFakeEngine(std::map<uint16_t, std::string> modules = {})
        : state_(std::make_shared<fake::FakeEngineState>()) {
        state_->moduleTypes = std::move(modules);
        platform::RegisterClassObject(platform::CLSID_Engine, fake::MakeFakeEngine(state_).Get(),
                                      platform::CLSCTX_INPROC_SERVER, &cookie_);
    }
    ~CFakeEngine() { platform::RevokeClassObject(cookie_); }
    fake::FakeEngineState& State() { return *state_; }

private:
    std::shared_ptr<fake::FakeEngineState> state_;
    uint32_t cookie_ = 0;
};

// Keeps the test process's current folder (the monitor makes its program
// folder current).
class CKeepCurrentFolder {
public:
    CKeepCurrentFolder() : folder_(std::filesystem::current_path()) {}
    ~CKeepCurrentFolder() {
        std::error_code ec;
        std::filesystem::current_path(folder_, ec);
    }

private:
    std::filesystem::path folder_;
};

struct HeardHint {
    int hint;
    monitor::CGoOcx* item;
    bool operator==(const HeardHint&) const = default;
};

// A view that records what it hears.
class CRecordingView : public monitor::CDocView {
public:
    explicit CRecordingView(monitor::CVistra2Doc& doc) : doc_(doc) { doc_.AddView(this); }
    ~CRecordingView() override { doc_.RemoveView(this); }
    void OnUpdate(monitor::CDocView*, int hint, monitor::CGoOcx* item) override {
        heard.push_back({hint, item});
    }
    std::vector<HeardHint> heard;

private:
    monitor::CVistra2Doc& doc_;
};

// The canvas of a layout view: it makes the items' windows, moves them,
// shows the selection and records the presses that reach it.
class CTestCanvas : public QWidget, public monitor::CItemHost {
public:
    explicit CTestCanvas(monitor::CVistra2Doc& doc) : doc_(doc) {
        doc_.AddView(this);
        resize(400, 400);
    }
    ~CTestCanvas() override {
        doc_.RemoveView(this);
        // The document owns the items: their windows leave the canvas first.
        for (const auto& item : doc_.Items())
            if (item->parentWidget() == this) item->DestroyWindow();
    }
    QWidget* ItemParent() override { return this; }
    void StartFitTimer() override { ++fitTimerStarts; }
    void OnUpdate(monitor::CDocView*, int hint, monitor::CGoOcx* item) override {
        heard.push_back({hint, item});
        switch (hint) {
            case monitor::HINT_ADD_ITEM:
                item->CreateControl(*this, doc_);
                break;
            case monitor::HINT_MOVE_ITEM:
                if (item) item->move(item->X(), item->Y());
                break;
            case monitor::HINT_REMOVE_ITEM:
                item->DestroyWindow();
                break;
            case monitor::HINT_SELECTION:
                for (const auto& own : doc_.Items()) {
                    const auto& s = doc_.Selection();
                    own->SetState(s.empty() || !doc_.IsSelected(own.get()) ? 0
                                  : s.front() == own.get()                 ? 1
                                                                           : 2);
                }
                break;
            default:
                break;
        }
    }
    std::vector<HeardHint> heard;
    std::vector<QPoint> presses;
    int fitTimerStarts = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        presses.push_back(event->position().toPoint());
    }

private:
    monitor::CVistra2Doc& doc_;
};

}  // namespace monitor_test
