# One static library per src/ folder, from the sources found in it. Every
# executable links all of them as one group, so a start-up call into a higher
# folder resolves without ordering the libraries by hand.
set(VORKA_MODULES
  core platform app settings locale vehicle telemetry indicators scripting
  overlay overlay/vecgfx overlay/rtss overlay/vr
  input sound plot chat profiles ui ui/dialogs)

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
