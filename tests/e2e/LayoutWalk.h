#pragma once
// Run inside the program under test (VORKA_LAYOUT_REPORT names the report):
// once the main window shows, every window is opened and walked in both
// languages and every theme; the findings go to the report, one a line,
// then "WINDOWS <n>" and "DONE", and the program closes.
namespace layoutwalk {
void schedule(const char* reportPath);
}
