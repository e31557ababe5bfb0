#pragma once
// Derived flight values: computed from the game state each cycle with a
// vehicle into derivedValues (core/DerivedValues.h); a key the game sends
// itself wins.
#include <cstdint>

// Flight values kept between cycles; zeroed at each new vehicle.
struct FlightState {
    float altitude = 0.0f;  // m, last corrected altitude
    bool altitudeKnown = false;
    float ny = 0.0f;  // last load factor
    bool nyKnown = false;
    float acceleration = 0.0f;  // m/s², smoothed
    float fuelMass = 0.0f;      // kg, last accepted
    float fuelReference = 0.0f;
    float thrustTotal = 0.0f;  // kgf
    bool firstSampleTaken = false;
    double crashScore = 0.0;
    bool crashed = false;
};

extern FlightState flightState;

// Computes every derived value. The live map's owner thread (the telemetry
// worker), a vehicle active. The flight state, the derived values and the
// filters below are the worker's own.
void computeDerivedValues();

float computeAcceleration(float tasMs);
void computeTurnFromCompass(float compassDeg);
void computeFuelConsumption();
float sumFuelConsumeKeys();
float updateFuelConsumptionRate(float fuelMassKg);
// Sets "SEP, m/s" and, with a mass above 1 kg, "excess_power, W" (SEP times
// mass, without the factor g) and "drag, kgf".
void computeExcessPower(double tasMs, float vy, float thrustKgf, float massKg);

// TAS from the game's "speed" (IAS, m/s) and the altitude with the air-density
// polynomial; above the polynomial's range the density is held at its value
// at the top of the range, so the result stays finite.
double trueAirspeedFromSpeed(double speedMs, float altitudeM);

// Restarts the filters of the functions above (as after a pause).
void resetDerivedFilters();
