#pragma once
// The temporary ORVI_ROOT lives in tests/support.

#include "tests/support/temp_root.h"

namespace orvi::driver::testing {
using orvi::testing::TempRoot;
}  // namespace orvi::driver::testing
