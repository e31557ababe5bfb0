// Custom indicator Description files of arbitrary content: what is read must
// survive its own write and read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "core/Files.h"
#include "core/Util.h"
#include "indicators/CustomIndicators.h"

namespace {

// Defines what the round trip must keep: the harness reads a Description, writes the record to a
// second file and reads that back. A field not compared here could change on the way unnoticed.
bool same(const IndicatorInfo& a, const IndicatorInfo& b) {
    return a.value_units == b.value_units && a.value_prec == b.value_prec &&
           a.custom_update_proc == b.custom_update_proc && a.name == b.name && a.value_units_str == b.value_units_str &&
           a.hash == b.hash && a.wt_name == b.wt_name && a.osd_name == b.osd_name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = fuzzsupport::quietLog();
    (void)quiet;
    const std::string& scratch = fuzzsupport::scratchFolder();
    const std::string path = scratch + "/Description";
    const std::string again = scratch + "/Description2";
    // An empty input writes nothing, so without this the previous input's file would be read
    // again.
    removePath(path);
    if (size) Util::writeFile(path, data, size);

    IndicatorInfo info;
    if (!readIndicatorDescription(info, path)) return 0;
    if (info.name.empty() || info.hash.empty() || info.name.size() > 32 || info.hash.size() > 32 ||
        info.osd_name.size() > 32 || info.wt_name.size() > 64 || info.value_units_str.size() > 5)
        std::abort();
    if (!writeIndicatorDescription(info, again)) std::abort();
    IndicatorInfo read;
    // Reads into a fresh record, so a field the writer leaves out can't pass by still holding its
    // first value.
    if (!readIndicatorDescription(read, again) || !same(info, read)) std::abort();
    return 0;
}
