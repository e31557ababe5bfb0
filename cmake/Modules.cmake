# One static library per src/ folder, from the sources found in it, listed
# bottom up in the order scripts/check-includes.sh keeps. Every executable
# links all of them as one group: overlay and overlay/rtss, ui and ui/dialogs
# share a floor and call each other.
set(VORKA_MODULES
  core platform settings locale input overlay/vr vehicle indicators sound
  scripting telemetry overlay/vecgfx overlay overlay/rtss chat plot profiles
  ui ui/dialogs app)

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
