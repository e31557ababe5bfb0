/*
 * Holds one process-wide flag, false at start, shared between threads.
 */
#include "settings/ProfileChanged.h"

std::atomic<bool> profileChanged{false};
