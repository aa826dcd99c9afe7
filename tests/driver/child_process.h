#pragma once
// The test process launcher lives in tests/support.

#include "tests/support/child_process.h"

namespace orvi::driver::testing {
using orvi::testing::BinaryDir;
using orvi::testing::ChildProcess;
using orvi::testing::ReadWholeFile;
using orvi::testing::RunToEnd;
using orvi::testing::SourceDir;
}  // namespace orvi::driver::testing
