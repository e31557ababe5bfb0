#pragma once
// Text helpers shared by every folder: the overlay status line, cleaning of
// user-typed names and format texts, position formulas and limit curves.
#include <cstdint>
#include <string>
#include <vector>

// Values the status-line template draws from; filled by the main-thread tick.
struct StatusLineValues {
    std::string vehicleName;
    std::string profileName;
    float updateTime = 0.0f;  // milliseconds
    uint32_t hour = 0;
    uint32_t minute = 0;
};

extern StatusLineValues statusLineValues;

// Expands "%P" profile, "%V" vehicle, "%T" hh:mm, "%U" update time; any
// other pair after '%' is dropped, a '%' at the very end stays.
std::string formatStatusInfo(const StatusLineValues& values, const std::string& format);

// Trims white space at both ends and removes every '/', '\\' and '|'.
std::string sanitizeName(std::string text);

// Makes `text` safe as a printf format with one integer argument: the first
// "%d" stays and every other '%' becomes a literal "%%". Returns whether a
// "%d" is present.
bool sanitizeFormatString(std::string& text);

// Local date and time "YYYY<sep>MM<sep>DD<sep>hh<sep>mm<sep>ss".
std::string getLocalTimeString(char separator);

// Checks a position formula over "sw" and "sh" (the screen size): 0 and
// the value in *out when it compiles, the error position otherwise (out
// untouched); -1 and *out = 0 for an empty text. out may be null.
int evaluatePositionExpression(const std::string& text, double* out);

// Reads a curve of (x, y) float pairs (x as a fraction, rising) at a whole
// percent; beyond the last point the last y holds.
int interpolateCurve(const std::vector<float>& curve, unsigned percent);
