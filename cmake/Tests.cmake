# tests/<folder>/ mirrors src/<folder>/: its *.cpp (with those of the floor's
# other half) become the program test_<folder>, which links only that floor
# and the floors below it (see cmake/Modules.cmake), with the test support of
# those floors. tests/e2e runs the whole program; tests/common holds helpers
# shared by all; tests/fuzz/*.cpp replay their corpus.
find_package(GTest REQUIRED)
include(GoogleTest)

# Discovered tests take one environment entry (the module splits lists into
# words); the sanitizer options come from scripts/test.sh.
set(VORKA_TEST_ENV "SDL_AUDIODRIVER=dummy")

# Test support, split by the floor it stands on.
set(common ${CMAKE_SOURCE_DIR}/tests/common)
add_library(vorka_testsupport STATIC ${common}/TestSupport.cpp ${common}/PrivateShm.cpp ${common}/TestSupport.h)
target_include_directories(vorka_testsupport PUBLIC ${common} ${CMAKE_SOURCE_DIR}/tests)
# XTest holds mouse buttons for the input tests.
target_link_libraries(vorka_testsupport PUBLIC GTest::gtest GTest::gmock vorka_deps X11::Xtst)
target_compile_definitions(vorka_testsupport PUBLIC
  VORKA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  VORKA_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
  VORKA_BINARY="$<TARGET_FILE:vorka>"
  FAKE_GAME_BINARY="$<$<TARGET_EXISTS:fake-game>:$<TARGET_FILE:fake-game>>")
# A helper library standing on `floor`, for the test programs of that floor and above.
function(vorka_test_support name floor)
  add_library(${name} STATIC ${ARGN})
  target_link_libraries(${name} PUBLIC vorka_testsupport ${floor})
  set_property(GLOBAL APPEND PROPERTY VORKA_TESTSUPPORT_LIBS "${name}=${floor}")
endfunction()
vorka_test_support(vorka_testsupport_platform vorka_platform ${common}/FakeVR.cpp)
vorka_test_support(vorka_testsupport_overlay vorka_overlay ${common}/FakeRtss.cpp)
# Scripted answers to modal boxes: an object, so it wins over the program's own.
add_library(vorka_test_answers OBJECT ${common}/ModalAnswers.cpp)
target_link_libraries(vorka_test_answers PUBLIC vorka_testsupport vorka_ui)
set_property(GLOBAL APPEND PROPERTY VORKA_TESTSUPPORT_LIBS "vorka_test_answers=vorka_ui")
get_property(VORKA_TESTSUPPORT_LIBS GLOBAL PROPERTY VORKA_TESTSUPPORT_LIBS)

# The test support a program on `floor` may link: that of its floor and below.
function(vorka_test_support_for floor out)
  list(FIND VORKA_FLOOR_TARGETS ${floor} rank)
  set(libs vorka_testsupport)
  foreach(entry IN LISTS VORKA_TESTSUPPORT_LIBS)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 lib)
    list(GET pair 1 at)
    list(FIND VORKA_FLOOR_TARGETS ${at} at_rank)
    if(at_rank LESS_EQUAL rank)
      list(APPEND libs ${lib})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# Each test file belongs to the deepest folder of the order its path names.
file(GLOB_RECURSE test_srcs CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/*.cpp)
set(test_programs "")
foreach(rel IN LISTS test_srcs)
  get_filename_component(dir ${rel} DIRECTORY)
  string(REGEX MATCH "^[^/]+" top "${dir}")
  if(top MATCHES "^(common|fixtures|fuzz|scripts)$")
    continue()
  endif()
  set(folder "")
  if(top STREQUAL "e2e")
    set(folder e2e)
  else()
    set(probe ${dir})
    while(probe)
      if(DEFINED VORKA_FLOOR_OF_${probe})
        set(folder ${probe})
        break()
      endif()
      get_filename_component(probe ${probe} DIRECTORY)
    endwhile()
  endif()
  if(NOT folder)
    message(FATAL_ERROR "tests/${rel}: tests/${dir} mirrors no folder of src/ (see cmake/folders.txt)")
  endif()
  if(folder STREQUAL "e2e")
    set(program test_e2e)
  else()
    # A floor's two halves share one program, named after the first.
    string(REPLACE "vorka_" "test_" program ${VORKA_FLOOR_OF_${folder}})
    set(floor_of_${program} ${VORKA_FLOOR_OF_${folder}})
  endif()
  list(APPEND srcs_of_${program} ${CMAKE_SOURCE_DIR}/tests/${rel})
  list(APPEND test_programs ${program})
endforeach()
list(REMOVE_DUPLICATES test_programs)


# The ports of a folder, filled with fakes that do nothing for the programs
# of that floor and above that do not link the whole program:
# tests/common/ports/<folder, "/" as "_">.cpp.
file(GLOB fake_ports CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/common/ports/*.cpp)
function(vorka_fake_ports_for floor out)
  list(FIND VORKA_FLOOR_TARGETS ${floor} rank)
  set(files "")
  foreach(file IN LISTS fake_ports)
    get_filename_component(name ${file} NAME_WE)
    string(REPLACE "_" "/" folder ${name})
    if(NOT DEFINED VORKA_FLOOR_OF_${folder})
      message(FATAL_ERROR "${file}: names no folder of src/")
    endif()
    list(FIND VORKA_FLOOR_TARGETS ${VORKA_FLOOR_OF_${folder}} at_rank)
    if(at_rank LESS_EQUAL rank)
      list(APPEND files ${file})
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Stress tests run a few rounds by default, enough to catch what they guard;
# `ctest -L stress` picks them, and VORKA_STRESS_ROUNDS gives their long form.
set(VORKA_STRESS_TESTS "CustomIndicatorStress.*:PlotProgram.OpenedAndClosedOverAndOver*:ScriptTest.ASuddenNeed*:CoreStartup.AFatalSignalAnywhere*")
set(stress_programs test_e2e test_scripting)
set(flow_programs test_e2e test_app)

foreach(program IN LISTS test_programs)
  add_executable(${program} ${srcs_of_${program}})
  if(program STREQUAL "test_e2e" OR floor_of_${program} STREQUAL "vorka_app")
    # The whole program, its ports filled as appInit fills them.
    set(libs vorka_all vorka_hooks_preinstalled)
    vorka_test_support_for(vorka_app support)
  else()
    set(libs ${floor_of_${program}})
    vorka_test_support_for(${floor_of_${program}} support)
    vorka_fake_ports_for(${floor_of_${program}} fakes)
    target_sources(${program} PRIVATE ${fakes})
  endif()
  target_link_libraries(${program} PRIVATE ${support} ${libs} GTest::gtest_main)
  # Each test starts with the once-per-process log lines armed (see the file).
  target_sources(${program} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/hooks/RearmLogOnce.cpp)
  # Programs that reach scripts run them with wide time limits (see the file).
  list(FIND VORKA_FLOOR_TARGETS vorka_scripting scripting_rank)
  list(FIND VORKA_FLOOR_TARGETS "${floor_of_${program}}" program_rank)
  if("vorka_all" IN_LIST libs OR program_rank GREATER_EQUAL scripting_rank)
    target_sources(${program} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/hooks/WideScriptLimits.cpp)
  endif()
  # The whole program's hooks make its script engine; the others get one here.
  if(NOT "vorka_all" IN_LIST libs AND program_rank GREATER_EQUAL scripting_rank)
    target_sources(${program} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/hooks/ScriptEngineBeforeMain.cpp)
  endif()
  add_dependencies(${program} vorka)
  if(TARGET fake-game)
    add_dependencies(${program} fake-game)
  endif()
  # The limits only catch a hang: a whole-program GUI flow under the
  # sanitizers beside a busy machine has taken close to 300 s, and the long
  # form of a whole-program stress test close to 1,400 s.
  set(test_timeout 1200)
  if(program STREQUAL "test_e2e")
    set(test_timeout 3000)
  endif()
  # The whole-program flows are a ctest test each, so they spread over the
  # jobs. A program of unit tests runs whole as one: started apart, each of
  # its tests would spend more time starting (the sanitizers) than running;
  # its cases are registered too, under the label `case`, to run one by name.
  # The stress tests are discovered apart, under their label.
  set(others "")
  if(program IN_LIST stress_programs)
    set(others "-${VORKA_STRESS_TESTS}")
    gtest_discover_tests(${program} TEST_FILTER "${VORKA_STRESS_TESTS}"
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
      PROPERTIES TIMEOUT ${test_timeout} ENVIRONMENT "SDL_AUDIODRIVER=dummy" LABELS stress)
  endif()
  if(program IN_LIST flow_programs)
    gtest_discover_tests(${program} TEST_FILTER "${others}"
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
      PROPERTIES TIMEOUT ${test_timeout} ENVIRONMENT "SDL_AUDIODRIVER=dummy")
  else()
    # Each case once more, under the label `case`, so that `ctest -R <name>`
    # runs one; scripts/test.sh leaves the label out of a whole run.
    gtest_discover_tests(${program} TEST_FILTER "${others}"
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
      PROPERTIES TIMEOUT ${test_timeout} ENVIRONMENT "SDL_AUDIODRIVER=dummy" LABELS case)
    if(others)
      add_test(NAME ${program} COMMAND ${program} --gtest_filter=${others})
    else()
      add_test(NAME ${program} COMMAND ${program})
    endif()
    # Started first where ctest knows no earlier times: they are the longest.
    set_tests_properties(${program} PROPERTIES TIMEOUT ${test_timeout} ENVIRONMENT "SDL_AUDIODRIVER=dummy" COST 1000)
  endif()
endforeach()

# Fuzz harnesses: with clang and VORKA_FUZZ a libFuzzer binary each; always a
# replay program that feeds the committed corpus to the same entry point.
file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_*.cpp)
foreach(src IN LISTS fuzz_srcs)
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name}_replay ${src} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE vorka_all vorka_hooks_preinstalled)
  add_test(NAME ${name}_corpus
    COMMAND ${name}_replay ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
  set_tests_properties(${name}_corpus PROPERTIES ENVIRONMENT "${VORKA_TEST_ENV}")
  if(VORKA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE vorka_all vorka_hooks_preinstalled)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endforeach()

# The folder layering of src/ (see scripts/check-includes.sh).
add_test(NAME include_rules COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-includes.sh ${CMAKE_SOURCE_DIR})
add_test(NAME include_rules_catch_upward COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/check-includes-test.sh)

# The link order holds: linked against the core floor alone, a call up to
# app/ that no include shows fails to link, and the same probe calling only
# core/ links.
foreach(probe upward in_order)
  add_executable(link_probe_${probe} EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/scripts/link-probe.cpp)
  target_link_libraries(link_probe_${probe} PRIVATE vorka_core)
  add_test(NAME link_order_${probe}
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target link_probe_${probe})
endforeach()
target_compile_definitions(link_probe_in_order PRIVATE VORKA_PROBE_IN_ORDER)
set_tests_properties(link_order_upward PROPERTIES
  PASS_REGULAR_EXPRESSION "undefined reference to `installPorts\\(\\)'")
set_tests_properties(link_order_upward link_order_in_order PROPERTIES RESOURCE_LOCK vorka_build_dir)

# The symbol check the build runs before vorka links: the same upward probe
# put into the core floor is named with the call it makes.
add_library(floor_probe_upward STATIC ${CMAKE_SOURCE_DIR}/tests/scripts/link-probe.cpp)
add_test(NAME floor_symbols_catch_upward
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-floor-symbols.sh ${CMAKE_NM}
    core=$<TARGET_FILE:floor_probe_upward> ${VORKA_FLOOR_SYMBOL_ARGS})
set_tests_properties(floor_symbols_catch_upward PROPERTIES
  PASS_REGULAR_EXPRESSION "link-probe\\.cpp\\.o\\]: uses installPorts\\(\\) of app/"
  RESOURCE_LOCK vorka_build_dir)
# Configure stops for a folder of src/ that cmake/folders.txt does not list.
add_test(NAME folders_all_listed COMMAND bash ${CMAKE_SOURCE_DIR}/tests/scripts/check-folders-test.sh)
