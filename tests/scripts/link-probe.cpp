// A program that links the core floor alone (see cmake/Tests.cmake). As it
// stands it calls up to app/ with no include, which must fail to link; built
// with VORKA_PROBE_IN_ORDER it calls only core/ and links. As a library put on
// the core floor it is what the floor symbol check must name.
#ifdef VORKA_PROBE_IN_ORDER
#include "core/Log.h"
int main() { return logFileOpen() ? 1 : 0; }
#else
void installPorts();
int main() {
    installPorts();
    return 0;
}
#endif
