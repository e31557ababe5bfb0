// Test programs only: script runs get a hundred times the program's time
// limits before main, so a test that is not about them never meets them on a
// loaded machine (the instruction limit still stops endless loops). Tests of
// the limits take the program's own back (ProgramScriptLimits).
#include "scripting/ScriptEngine.h"

namespace {
const bool widened = (scriptWidenTimeLimitsForTests(100), true);
}  // namespace
