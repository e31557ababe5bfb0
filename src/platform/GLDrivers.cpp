#include "platform/GLDrivers.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

void pinLoadedGlDrivers() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            // Taking a reference with no-delete keeps the module past every later close.
            if (name && std::strstr(name, "_dri.so")) dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
