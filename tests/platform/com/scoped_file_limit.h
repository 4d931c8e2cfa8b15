// The process's soft limit of open files set for one test and restored after.
#pragma once

#include <sys/resource.h>

#include <algorithm>

namespace testing_support {

class ScopedFileLimit {
 public:
  // At least `atLeast` (as far as the hard limit allows).
  static ScopedFileLimit AtLeast(rlim_t atLeast) {
    ScopedFileLimit s;
    s.Set(std::max(s.old_.rlim_cur, std::min(s.old_.rlim_max, atLeast)));
    return s;
  }
  // Exactly `soft` (below the hard limit).
  static ScopedFileLimit Exactly(rlim_t soft) {
    ScopedFileLimit s;
    s.Set(std::min(s.old_.rlim_max, soft));
    return s;
  }
  ScopedFileLimit(ScopedFileLimit&& other) noexcept : old_(other.old_), set_(other.set_) { other.set_ = false; }
  ~ScopedFileLimit() {
    if (set_) ::setrlimit(RLIMIT_NOFILE, &old_);
  }
  ScopedFileLimit& operator=(ScopedFileLimit&&) = delete;
  rlim_t Soft() const {
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    return now.rlim_cur;
  }
  rlim_t Hard() const { return old_.rlim_max; }
  rlim_t Before() const { return old_.rlim_cur; }

 private:
  ScopedFileLimit() { ::getrlimit(RLIMIT_NOFILE, &old_); }
  void Set(rlim_t soft) {
    rlimit now = old_;
    now.rlim_cur = soft;
    set_ = ::setrlimit(RLIMIT_NOFILE, &now) == 0;
  }

  rlimit old_{};
  bool set_ = false;
};

}  // namespace testing_support
