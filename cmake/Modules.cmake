# One static library per src/ folder, from the sources found in it, in the
# order of cmake/folders.txt (bottom up, the order scripts/check-includes.sh
# keeps). Every executable links all of them as one group: overlay and
# overlay/rtss, ui and ui/dialogs share a floor and call each other.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/folders.txt)
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/folders.txt VORKA_FLOORS REGEX "^[^#]")
set(VORKA_MODULES "")
foreach(floor IN LISTS VORKA_FLOORS)
  string(REGEX REPLACE "[ \t]+" ";" halves "${floor}")
  list(APPEND VORKA_MODULES ${halves})
endforeach()

set(VORKA_MODULE_TARGETS "")
foreach(dir IN LISTS VORKA_MODULES)
  string(REPLACE "/" "_" name "${dir}")
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/${dir}/*.c)
  if(NOT srcs)
    continue()
  endif()
  add_library(vorka_${name} STATIC ${srcs})
  target_link_libraries(vorka_${name} PUBLIC vorka_deps)
  list(APPEND VORKA_MODULE_TARGETS vorka_${name})
endforeach()
list(APPEND VORKA_MODULE_TARGETS vorka_resources)

string(JOIN "," VORKA_GROUP ${VORKA_MODULE_TARGETS})
add_library(vorka_all INTERFACE)
target_link_libraries(vorka_all INTERFACE "$<LINK_GROUP:RESCAN,${VORKA_GROUP}>" vorka_deps)

# Test, fuzz-replay and benchmark programs run without appInit; linking this
# object installs its cross-folder hooks before main.
add_library(vorka_hooks_preinstalled OBJECT ${CMAKE_SOURCE_DIR}/tests/common/hooks/InstallServiceHooks.cpp)
target_link_libraries(vorka_hooks_preinstalled PUBLIC vorka_deps)
