#pragma once

// The headless loop: mainThreadTick every 500 ms until a signal stops it.
int runHeadless();
// The periodic main-thread step: input, overlay upkeep, queued profile,
// game presence, then the command queue. Main thread only.
void mainThreadTick();
