#pragma once
#include <cstdint>

// Built-in value converters (ValueConverter shape) and the min:sec
// formatters. They run on the telemetry worker in its indicator set and
// read further keys of the live StateMap.

struct ParseIntResult {
    const char* ptr;
    int ec;  // 0 ok, 1 invalid argument, 2 out of range
};
// Signed 32-bit decimal at the start of [first, last); `out` is written only
// on success.
ParseIntResult parseInt(const char* first, const char* last, int32_t& out);

bool convIdentity(float* out, float in, unsigned index);
bool convNegate(float* out, float in, unsigned index);
bool convFeet(float* out, float in, unsigned index);
bool convMph(float* out, float in, unsigned index);
bool convKnots(float* out, float in, unsigned index);
bool convKmh(float* out, float in, unsigned index);
bool convFeetPerMin(float* out, float in, unsigned index);
bool convPounds(float* out, float in, unsigned index);
bool convPercent(float* out, float in, unsigned index);
bool convDegPerSec(float* out, float in, unsigned index);
bool convFahrenheit(float* out, float in, unsigned index);
bool convFahrenheitRounded(float* out, float in, unsigned index);
bool convHeading(float* out, float in, unsigned index);
bool convRollTime(float* out, float in, unsigned index);
bool convTurnTime(float* out, float in, unsigned index);

bool convTurnRadius(float* out, float in, unsigned index);
bool convTurnRadiusFeet(float* out, float in, unsigned index);
bool convThrustToWeight(float* out, float in, unsigned index);
bool convCriticalG(float* out, float in, unsigned index);
bool convCriticalRpm(float* out, float in, unsigned index);
bool convFuelPercent(float* out, float in, unsigned index);
bool convBoosterPercent(float* out, float in, unsigned index);
bool convPitchFromClimb(float* out, float in, unsigned index);
bool convWaterTempFallback(float* out, float in, unsigned index);
bool convWaterTempFallbackF(float* out, float in, unsigned index);
bool convEngineTempRate(float* out, float in, unsigned index);
bool convOilTempRate(float* out, float in, unsigned index);
bool convWaterTempFallbackRate(float* out, float in, unsigned index);
bool convWaterTempRate(float* out, float in, unsigned index);
bool convFuelTime(float* out, float in, unsigned index);
bool convBsfc(float* out, float in, unsigned index);
bool convTsfc(float* out, float in, unsigned index);
bool convWepTime(float* out, float in, unsigned index);
bool convWepRemain(float* out, float in, unsigned index);

// "%02d:%02d" of minutes and seconds; precision ignored.
void formatMinSec(char* out, unsigned size, float value, int precision);
// formatMinSec of the value rounded up to a whole number.
void formatMinSecCeil(char* out, unsigned size, float value, int precision);
