#pragma once
// The telemetry worker's cycle, cut into steps so that the decision logic can
// be driven without a network.
#include <cstdint>

#include "telemetry/Telemetry.h"

// Settings the cycle reads, taken from the settings door's published copy.
struct CycleConfig {
    int32_t updateInterval = 50;  // ms
    int32_t alertTickPeriod = 100;  // ms
    bool fmMode = false;
    bool everyMode = false;  // "handle_data_in_every_mode"
};

class TelemetryWorker {
public:
    enum Request { ReqState = 0, ReqIndicators = 1, ReqMass = 2, ReqMapObjects = 3, ReqProbe = 4, ReqCount = 5 };

    // Buffers get their initial sizes; the time bookkeeping starts now.
    TelemetryWorker();

    // One whole cycle including its waits.
    void cycle();

    // Step: choose the requests of this cycle into out (null = not sent).
    // Returns false when nothing is to be sent (HTTP polling off).
    bool planRequests(double now, NETUserDataVec* out[ReqCount]);
    // Step: clear and refill the state map (and clear the derived values)
    // from the pushed message or the answers and decide on the vehicle.
    // midWaitMs gets the mid-cycle wait of the path taken. The live map's
    // owner thread.
    bool rebuildState(const CycleConfig& cfg, bool hadVehicleLastCycle, int& midWaitMs);
    // Step: update and total time, alert tick (atomics and the worker's own
    // fields).
    void timeBookkeeping(double now, int32_t alertTickPeriod);

    // The HTTP path of rebuildState (map already cleared).
    bool httpPath(const CycleConfig& cfg, bool hadVehicleLastCycle);
    // True when one of the checks that withdraw a vehicle after a cycle
    // without vehicle data holds (loading screen, parked-state artefacts).
    static bool noVehicleTests(bool everyMode);
    // For a cycle without a vehicle: true while the vehicle session is still
    // within its grace period (a late answer or two must not end it).
    bool inVehicleGrace(double now);

    NETUserDataVec buf[ReqCount];
    bool probeOnly = true;
    bool mapObjRequest = false;
    bool massRequest = false;
    bool httpPolling = true;
    bool documentsSent = false;
    double lastProbeTime = 0.0;
    double lastBatchTime = 0.0;
    double lastTailTime = 0.0;
    float alertAccumulator = 0.0f;
    double noVehicleSince = -1.0;  // start of the current run without a vehicle
    // Set by httpPath: a ground vehicle answered but its data is not used.
    bool groundVehicleIgnored = false;

private:
    void judgeProbe();
    bool parseDocuments(bool everyMode);
};

// Message age beyond which a pushed message no longer counts, for a cycle
// period in ms.
double pushedStaleSeconds(int32_t periodMs);
