#pragma once

namespace csvlog {

template <class Fn>
void forEachField(std::string_view line, Fn&& fn) {
    const size_t length = line.size();
    size_t start = 0;
    while (start < length) {
        bool quoted = false;
        size_t mark = 0;
        size_t end = length;
        size_t next = length;
        for (size_t k = start; k < length; ++k) {
            const char c = line[k];
            if (c == ',' && !quoted) {
                end = k;
                next = k + 1;
                break;
            }
            if (c == '"') {
                if (!quoted) {
                    quoted = true;
                    mark = k;
                } else if (k != mark + 1) {
                    // A quote right before a comma closes the quoted text.
                    mark = k;
                    if (k + 1 < length && line[k + 1] == ',') quoted = false;
                }
            }
        }
        if (!fn(line.substr(start, end - start))) return;
        start = next;
    }
}

}  // namespace csvlog
