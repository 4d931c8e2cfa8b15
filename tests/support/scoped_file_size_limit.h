// Writes beyond a size of any file of the process fail (EFBIG) while the
// object lives, as on a full disk; the process is not killed for it (SIGXFSZ
// is ignored meanwhile).
#pragma once

#include <sys/resource.h>

#include <csignal>

#include "support/log_writer.h"

namespace support_test {

class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t size) {
        support::LogFlushAsync();  // no log line is written meanwhile
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = size;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

}  // namespace support_test
