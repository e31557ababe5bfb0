# Embeds every file below resources/ into the program. The assembler pulls the
# bytes in with .incbin; a generated table maps each relative path to them.
file(GLOB_RECURSE VORKA_RESOURCE_FILES CONFIGURE_DEPENDS
  LIST_DIRECTORIES false RELATIVE ${CMAKE_SOURCE_DIR}/resources ${CMAKE_SOURCE_DIR}/resources/*)
list(FILTER VORKA_RESOURCE_FILES EXCLUDE REGEX "(^|/)README")
list(SORT VORKA_RESOURCE_FILES)

set(asm "    .section .rodata\n")
set(decl "")
set(table "")
set(i 0)
set(deps "")
foreach(rel IN LISTS VORKA_RESOURCE_FILES)
  set(abs ${CMAKE_SOURCE_DIR}/resources/${rel})
  list(APPEND deps ${abs})
  string(APPEND asm "    .global vorka_res_${i}\n    .balign 16\nvorka_res_${i}:\n    .incbin \"${abs}\"\n")
  string(APPEND asm "    .global vorka_res_${i}_end\nvorka_res_${i}_end:\n    .byte 0\n")
  string(APPEND decl "extern \"C\" const unsigned char vorka_res_${i}[];\nextern \"C\" const unsigned char vorka_res_${i}_end[];\n")
  string(APPEND table "    {\"${rel}\", vorka_res_${i}, static_cast<size_t>(vorka_res_${i}_end - vorka_res_${i})},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")

set(gen ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${gen}/resources_data.S CONTENT "${asm}")
file(CONFIGURE OUTPUT ${gen}/resources_table.cpp CONTENT
"#include \"core/Resources.h\"
#include <cstring>
${decl}
namespace {
const Resource kResources[] = {
${table}    {nullptr, nullptr, 0},
};
}
const Resource* findResource(const char* name) {
    for (const Resource* r = kResources; r->name; ++r)
        if (std::strcmp(r->name, name) == 0) return r;
    return nullptr;
}
const Resource* resourceList() { return kResources; }
")
set_source_files_properties(${gen}/resources_data.S PROPERTIES OBJECT_DEPENDS "${deps}")
add_library(vorka_resources STATIC ${gen}/resources_data.S ${gen}/resources_table.cpp)
target_include_directories(vorka_resources PUBLIC ${CMAKE_SOURCE_DIR}/src)
