// Flat JSON object and array readers on arbitrary text. The returned position
// must lie inside the text, terminator included.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* begin = text.c_str();
    const char* end = begin + std::char_traits<char>::length(begin);

    KeyTextMap map;
    const char* p = Parser::parseFlatJson(map, begin);
    if (p && (p < begin || p > end)) std::abort();

    std::vector<KeyTextMap> list;
    p = Parser::parseJsonArray(list, begin);
    if (p && (p < begin || p > end)) std::abort();

    unsigned count = 0;
    Parser::splitEach(text, [&](unsigned index, std::string) { if (index != count++) std::abort(); }, 8, '|');
    return 0;
}
