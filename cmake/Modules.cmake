# One static library per floor of src/, in the order of cmake/folders.txt
# (bottom up; see docs/LAYOUT.md). A floor's library holds the sources of its
# folders (overlay with overlay/rtss) and links only the
# floor below it, so a call up the order that no include shows fails to link in
# a program of a lower floor; the symbol check below finds it in every file.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/folders.txt)
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/folders.txt VORKA_FLOORS REGEX "^[^#]")
set(VORKA_FOLDERS "")       # every folder of the order, bottom up
set(VORKA_FLOOR_TARGETS "") # the floor libraries, bottom up
set(VORKA_FLOOR_SYMBOL_ARGS "") # <first folder>=<library file> a floor
set(below vorka_resources)
foreach(floor IN LISTS VORKA_FLOORS)
  string(STRIP "${floor}" floor)
  string(REGEX REPLACE "[ \t]+" ";" halves "${floor}")
  list(GET halves 0 first)
  string(REPLACE "/" "_" name "${first}")
  set(srcs "")
  foreach(dir IN LISTS halves)
    file(GLOB dir_srcs CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/${dir}/*.c)
    list(APPEND srcs ${dir_srcs})
    list(APPEND VORKA_FOLDERS ${dir})
    set(VORKA_FLOOR_OF_${dir} vorka_${name})
  endforeach()
  if(NOT srcs)
    message(FATAL_ERROR "cmake/folders.txt: floor '${floor}' has no sources in src/")
  endif()
  add_library(vorka_${name} STATIC ${srcs})
  target_link_libraries(vorka_${name} PUBLIC ${below} vorka_deps)
  list(APPEND VORKA_FLOOR_TARGETS vorka_${name})
  list(APPEND VORKA_FLOOR_SYMBOL_ARGS "${first}=$<TARGET_FILE:vorka_${name}>")
  set(below vorka_${name})
endforeach()

# Every folder of src/ stands on a floor: configure stops for one the order
# does not list.
include(${CMAKE_SOURCE_DIR}/cmake/CheckFolders.cmake)

# A call up the order that no include shows links inside the whole program, so
# before vorka links the build checks every floor library's symbol uses
# against the floors below it (scripts/check-floor-symbols.sh).
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/floor-symbols.checked
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-floor-symbols.sh ${CMAKE_NM} ${VORKA_FLOOR_SYMBOL_ARGS}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/floor-symbols.checked
  DEPENDS ${VORKA_FLOOR_TARGETS} ${CMAKE_SOURCE_DIR}/scripts/check-floor-symbols.sh
  COMMENT "Checking that no floor library uses a symbol of a floor above it"
  VERBATIM)
add_custom_target(vorka_floor_symbols DEPENDS ${CMAKE_BINARY_DIR}/floor-symbols.checked)

# The whole program: the top floor and all it stands on.
add_library(vorka_all INTERFACE)
target_link_libraries(vorka_all INTERFACE ${below})

# Test, fuzz-replay and benchmark programs that link the whole program run
# without appInit; linking this object fills every ports table before main.
add_library(vorka_hooks_preinstalled OBJECT ${CMAKE_SOURCE_DIR}/tests/common/hooks/InstallPorts.cpp)
target_link_libraries(vorka_hooks_preinstalled PUBLIC vorka_all)
