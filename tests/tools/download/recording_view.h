/*
 * Records what a download pass shows through IFetchView in public fields that tests read
 * afterwards. Each activity is appended in order, while every other setter keeps only the latest
 * value. StartTimer stores the period and counts its calls, so a test can check that a pass set
 * the timer again; StopTimer puts the period back to 0.
 */
#pragma once

// A download view that keeps what a pass showed.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/download/fetch_view.h"

namespace download_test {

class RecordingView final : public download::IFetchView {
public:
    void SetActivity(const std::string& text) override { activities.push_back(text); }
    void SetModule(const std::string& text) override { module = text; }
    void SetLastLines(const std::array<std::string, 4>& l) override { lines = l; }
    void SetProgressRange(int maximum) override { progressMaximum = maximum; }
    void SetProgress(int position) override { progress = position; }
    void SetCounter(const std::string& text) override { counter = text; }
    void SetTimes(const std::string& l, const std::string& n) override {
        last = l;
        next = n;
    }
    void StartTimer(int64_t periodMs) override {
        timerMs = periodMs;
        ++timerStarts;
    }
    void StopTimer() override { timerMs = 0; }

    // Returns the newest activity, or an empty string when none has been set.
    std::string Activity() const { return activities.empty() ? "" : activities.back(); }

    std::vector<std::string> activities;
    std::string module;
    std::array<std::string, 4> lines;
    // -1 marks a progress value that no pass has set.
    int progressMaximum = -1;
    int progress = -1;
    std::string counter;
    std::string last;
    std::string next;
    int64_t timerMs = 0;  // 0: stopped
    int timerStarts = 0;
};

}  // namespace download_test
