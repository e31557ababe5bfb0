#pragma once

// Processor vendor, brand and thread count.
void logCpuInfo();
// Processor, memory and kernel lines of the log header.
void logSystemInfo();
