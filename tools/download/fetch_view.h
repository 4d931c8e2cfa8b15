// What a download pass shows: the dialog's controls, by their ids. The
// dialog implements it; tests record it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace download {

class IFetchView {
public:
    virtual ~IFetchView() = default;
    virtual void SetActivity(const std::string& text) = 0;                   // 1005
    virtual void SetModule(const std::string& text) = 0;                     // 1007
    virtual void SetLastLines(const std::array<std::string, 4>& lines) = 0;  // 1000 to 1003
    virtual void SetProgressRange(int maximum) = 0;                          // 230: 0 to maximum
    virtual void SetProgress(int position) = 0;
    virtual void SetCounter(const std::string& text) = 0;                         // 1006
    virtual void SetTimes(const std::string& last, const std::string& next) = 0;  // 1008, 1009
    // Timer 0, which runs a pass at each period.
    virtual void StartTimer(int64_t periodMs) = 0;
    virtual void StopTimer() = 0;
};

}  // namespace download
