#pragma once
// Critical limits of the current vehicle's flight-model row and the flap and
// gear over-speed damage model. The telemetry worker, on its own records
// (the current vehicle, the state map, the derived values).

bool critAoaPercent(float& percent, float aoaDeg);
bool critIasPercent(float& percent, float mach);
// limit may be null.
bool critGearPercent(float& percent, float* limit, float iasKmh);
bool critFlapsPercent(float& percent, float* limit, float iasKmh);
void checkFlapsDamage(float iasMs, float limitKmh);
void checkGearDamage(float iasMs, float limitKmh);
// Writes "crit_g", "crit_g_neg", "crit_g_pos".
void computeCritG(float massKg);
