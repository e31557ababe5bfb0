// The game's answers on arbitrary text: the probe, the two state documents,
// the mass and map-object answers through the worker's HTTP path, and the
// JSON array reader. The input is cut at 0x01 bytes into the bodies in
// request order (state, indicators, mass, map objects, probe);
// the first byte chooses the modes.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "core/AppState.h"
#include "core/Parser.h"
#include "core/StateMap.h"
#include "telemetry/MapObj.h"
#include "telemetry/Mass.h"
#include "telemetry/TelemetryCycle.h"

namespace {

void fill(NETUserDataVec& body, std::string_view bytes) {
    body.buffer.assign(bytes.begin(), bytes.end());
    body.buffer.push_back('\0');
    body.length = static_cast<uint32_t>(bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = fuzzsupport::quietLog();
    (void)quiet;
    if (size == 0) return 0;
    const uint8_t modes = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string_view parts[TelemetryWorker::ReqCount];
    for (int i = 0; i < TelemetryWorker::ReqCount; ++i) {
        const size_t cut = i + 1 < TelemetryWorker::ReqCount ? rest.find('\x01') : std::string_view::npos;
        parts[i] = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }

    TelemetryWorker worker;
    for (int i = 0; i < TelemetryWorker::ReqCount; ++i) fill(worker.buf[i], parts[i]);
    worker.probeOnly = modes & 1;
    CycleConfig cfg;
    cfg.fmMode = modes & 2;
    cfg.everyMode = modes & 4;
    appState.gameAnswering.store(modes & 8);
    {
        stateMap.clear();
        worker.httpPath(cfg, modes & 16);
        TelemetryWorker::noVehicleTests(cfg.everyMode);
        stateMap.clear();

        std::string text(parts[TelemetryWorker::ReqMass]);
        parseMassResponse(text.data());
        MapObj::parse(std::string(parts[TelemetryWorker::ReqMapObjects]).c_str());
        stateMap.clear();
    }

    const std::string whole(reinterpret_cast<const char*>(data), size);
    std::vector<KeyTextMap> list;
    const char* p = Parser::parseJsonArray(list, whole.c_str());
    if (p && (p < whole.c_str() || p > whole.c_str() + std::char_traits<char>::length(whole.c_str()))) std::abort();
    return 0;
}
