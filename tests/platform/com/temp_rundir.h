// A runtime folder of the test's own (VANTOR_RUNDIR), removed at the end.
#pragma once

#include <stdlib.h>

#include <string>

#include "tests/fixtures/test_files.h"

namespace testing_support {

class TempRunDir {
 public:
  TempRunDir() { ::setenv("VANTOR_RUNDIR", dir_.Path().c_str(), 1); }
  const std::string& Path() const { return dir_.Path(); }

 private:
  support_test::TempDir dir_{"vantor-rpc"};
};

}  // namespace testing_support
