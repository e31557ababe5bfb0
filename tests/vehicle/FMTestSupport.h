#pragma once
// Fixtures shared by the flight-model tests: generated database texts and a
// log capture.
#include <cstdio>
#include <string>

#include "TestSupport.h"
#include "core/Log.h"

namespace fmtest {

inline const char* kDataHeader =
    "Name;Length;WingSpan;WingArea;EmptyMass;MaxFuelMass;CritAirSpd;CritAirSpdMach;CritGearSpd;CombatFlaps;"
    "TakeoffFlaps;CritFlapsSpd;CritWingOverload;NumEngines;RPM;MaxNitro;NitroConsum;CritAoA";

// A names text with `rows` distinct identifiers v0, v1, ... plus extra rows.
inline std::string namesText(int rows, const std::string& extra = "") {
    std::string t = "Name;FmName;Type;English\n";
    for (int i = 0; i < rows; ++i) {
        t += "v" + std::to_string(i) + ";fm" + std::to_string(i) + ";fighter;Vehicle " + std::to_string(i) + "\r\n";
    }
    return t + extra;
}

// A data text with `rows` rows fm0, fm1, ... plus extra rows.
inline std::string dataText(int rows, const std::string& extra = "") {
    std::string t = std::string(kDataHeader) + "\r\n";
    for (int i = 0; i < rows; ++i) {
        t += "fm" + std::to_string(i) +
             ";10.8;17.5;46.8;11520;4853;874;0.8;370.4;0;24;0.33,740,1,370.4;-220000,750000;2;11400,17900,18500;0;0;"
             "21.5,-16,23.5,-15\r\n";
    }
    return t + extra;
}

// Sends the log to a file for the lifetime of the object.
class LogCapture {
public:
    LogCapture() : dir_(testsupport::makeTempDir("fmlog")), path_(dir_ + "/log.txt") { logOpenFile(path_.c_str()); }
    ~LogCapture() { logCloseFile(); }
    std::string text() const { return testsupport::readText(path_); }
    bool contains(const std::string& s) const { return text().find(s) != std::string::npos; }
    size_t count(const std::string& s) const {
        const std::string t = text();
        size_t n = 0;
        for (size_t p = t.find(s); p != std::string::npos; p = t.find(s, p + 1)) ++n;
        return n;
    }

private:
    std::string dir_;
    std::string path_;
};

}  // namespace fmtest
