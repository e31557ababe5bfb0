// Test and benchmark programs run without appInit: the hooks it installs are
// in place before main, so each program calls across the folders as the
// program does.
#include "app/ServiceHooks.h"

namespace {
const bool hooksInstalled = (installServiceHooks(), true);
}  // namespace
