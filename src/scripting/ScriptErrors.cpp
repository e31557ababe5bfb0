#include "scripting/ScriptErrors.h"

std::string pendingScriptError;
