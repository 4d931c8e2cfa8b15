/*
 * Adapts the kernel port driver's device node to IPortDevice. Each method fills a buffer or
 * request block and sends it as one ioctl, retrying on EINTR. The opener returned by
 * KernelPortDeviceOpener opens a new handle each time it is called.
 */
#include "engine/link/port_device.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>

#include <cstring>

#include "platform/fs/unique_fd.h"

namespace engine {
namespace {

// Device type 'K' with the driver's function numbers.
#define KXD_IOCTL_TRANSACT _IOWR('K', 0x14, KxdTransactRequest)
#define KXD_IOCTL_STATISTICS _IOR('K', 0x15, BusStatistics)
#define KXD_IOCTL_VERSION _IOR('K', 0x1E, char[kDriverVersionSize])
#define KXD_IOCTL_READ_FRAME _IOR('K', 0x1F, uint8_t[kDriverFrameSize])

class KernelPortDevice final : public IPortDevice {
public:
    explicit KernelPortDevice(platform::UniqueFd fd) : fd_(std::move(fd)) {}

    // The driver's text is read into a local buffer and its last byte forced to NUL, so the caller
    // always gets a terminated string even when the driver fills all 36 bytes.
    bool Version(char text[kDriverVersionSize]) override {
        char buffer[kDriverVersionSize] = {};
        if (!Call(KXD_IOCTL_VERSION, buffer)) return false;
        buffer[kDriverVersionSize - 1] = '\0';
        std::memcpy(text, buffer, kDriverVersionSize);
        return true;
    }
    bool Transact(const uint8_t* frame, uint8_t* reply, int* result) override {
        KxdTransactRequest request{};
        request.kind = 0;
        request.wantReply = reply ? 1 : 0;
        // Only frame[2] bytes are copied; that length byte can be at most 255, so it always fits
        // the 256-byte frame field.
        std::memcpy(request.frame, frame, frame[2]);
        if (!Call(KXD_IOCTL_TRANSACT, &request)) return false;
        if (reply) std::memcpy(reply, request.reply, sizeof request.reply);
        *result = request.result;
        return true;
    }
    bool KeepAllocation(bool on) override {
        KxdTransactRequest request{};
        request.kind = 1;
        request.keepOn = on ? 1 : 0;
        return Call(KXD_IOCTL_TRANSACT, &request);
    }
    bool Statistics(BusStatistics* out) override { return Call(KXD_IOCTL_STATISTICS, out); }
    bool ReadFrame(uint8_t buffer[kDriverFrameSize]) override {
        return Call(KXD_IOCTL_READ_FRAME, buffer);
    }
    // The read-frame request with no buffer is how a read waiting in ReadFrame is released.
    bool ReleaseRead() override { return Call(KXD_IOCTL_READ_FRAME, nullptr); }

private:
    // A request cut short by a signal is sent again, so only a real driver error makes a method
    // return false.
    bool Call(unsigned long code, void* arg) {
        int r;
        do {
            r = ioctl(fd_.Get(), code, arg);
        } while (r < 0 && errno == EINTR);
        return r >= 0;
    }
    platform::UniqueFd fd_;
};

}  // namespace

PortDeviceOpener KernelPortDeviceOpener(std::string devicePath) {
    return [path = std::move(devicePath)]() -> std::unique_ptr<IPortDevice> {
        // O_CLOEXEC keeps the handle from passing into programs started with exec.
        platform::UniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (!fd.Valid()) return nullptr;
        return std::make_unique<KernelPortDevice>(std::move(fd));
    };
}

}  // namespace engine
