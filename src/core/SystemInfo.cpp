/*
 * Logs processor, memory and kernel facts gathered from CPUID, sysconf, sysinfo and uname. The
 * processor lines come first, and a failed query leaves an empty or zero value, or a warning for
 * the kernel, without stopping the rest.
 */
#include "core/SystemInfo.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "core/Log.h"

void logCpuInfo() {
    char vendor[13] = {};
    char brand[49] = {};
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        // CPUID leaf 0 spells the vendor in the order EBX, EDX, ECX; the zeroed 13th byte ends the
        // text.
        std::memcpy(vendor + 0, &b, 4);
        std::memcpy(vendor + 4, &d, 4);
        std::memcpy(vendor + 8, &c, 4);
    }
    // The brand takes three leaves of 16 bytes, so the highest one must exist before any is read.
    if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) >= 0x80000004u) {
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
            const unsigned regs[4] = {a, b, c, d};
            std::memcpy(brand + leaf * 16, regs, 16);
        }
    }
#endif
    const long threads = sysconf(_SC_NPROCESSORS_ONLN);
    logPrintf("INFO: System: CPU: Vendor: %s\n", vendor);
    logPrintf("INFO: System: CPU: Brand: %s\n", brand);
    logPrintf("INFO: System: CPU: Number of Threads: %u\n", threads > 0 ? static_cast<unsigned>(threads) : 0u);
}

void logSystemInfo() {
    logCpuInfo();
    struct sysinfo si {};
    unsigned long long totalMiB = 0;
    // totalram counts units of mem_unit bytes; widening first keeps the product from overflowing a
    // 32-bit long.
    if (sysinfo(&si) == 0)
        totalMiB = (static_cast<unsigned long long>(si.totalram) * si.mem_unit) >> 20;
    logPrintf("INFO: System: Memory: %u MiB\n", static_cast<unsigned>(totalMiB));
    struct utsname un {};
    if (uname(&un) == 0 && un.sysname[0])
        logPrintf("INFO: System: OS: %s %s\n", un.sysname, un.release);
    else
        logPrintf("WARNING: System: OS: Unknown\n");
}
