// A runtime folder of the test's own (VANTOR_RUNDIR), removed at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testing_support {

class TempRunDir {
 public:
  TempRunDir() {
    char tmpl[] = "/tmp/vantor-rpc-XXXXXX";
    path_ = ::mkdtemp(tmpl);
    ::setenv("VANTOR_RUNDIR", path_.c_str(), 1);
  }
  ~TempRunDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace testing_support
