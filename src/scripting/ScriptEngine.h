#pragma once

// The shared script state. No interpreter is hosted yet: these keep the
// start-up and shutdown order and report whether the engine is up.
void initScriptEngine();
void shutdownScriptEngine();
bool scriptEngineRunning();
