#pragma once
// Internals of the HTTP layer shared with its tests.
#include <cstddef>

#include "telemetry/Telemetry.h"

namespace NETBase {
// Appends one body chunk: grows the buffer to the new length plus 512 when
// the chunk and the trailing NUL do not fit. False (nothing stored) when the
// body would exceed kTelemetryMaxBody.
bool appendBody(NETUserDataVec& buf, const char* chunk, size_t n);

// Told the address and limits of every download as it starts (tests).
using DownloadObserver = void (*)(const char* url, const DownloadLimits& limits);
void setDownloadObserver(DownloadObserver observer);

// Forgets the failure lines already written, so each is written again at its
// next occurrence (tests).
void forgetLoggedFailures();
}  // namespace NETBase
