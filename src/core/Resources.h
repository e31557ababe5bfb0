#pragma once
#include <cstddef>
#include <string_view>

// A file embedded into the program from resources/ at build time.
struct Resource {
    const char* name;            // path relative to resources/, '/' separated
    const unsigned char* data;   // followed by one NUL byte
    size_t size;
};

// Returns nullptr when no resource has that name.
const Resource* findResource(const char* name);
// The table, ended by an entry with a null name.
const Resource* resourceList();

inline std::string_view resourceText(const Resource* r) {
    return r ? std::string_view(reinterpret_cast<const char*>(r->data), r->size) : std::string_view();
}
