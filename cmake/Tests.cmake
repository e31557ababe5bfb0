# tests/<folder>/*.cpp become one GoogleTest program per folder; tests/common
# holds helpers shared by all of them; tests/fuzz/*.cpp replay their corpus.
find_package(GTest REQUIRED)
include(GoogleTest)

# Discovered tests take one environment entry (the module splits lists into
# words); the sanitizer options come from scripts/test.sh.
set(VORKA_TEST_ENV "SDL_AUDIODRIVER=dummy")

file(GLOB common_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/common/*.cpp)
list(FILTER common_srcs EXCLUDE REGEX "/ModalAnswers\\.cpp$")
add_library(vorka_testsupport STATIC ${common_srcs} ${CMAKE_SOURCE_DIR}/tests/common/TestSupport.h)
set_target_properties(vorka_testsupport PROPERTIES LINKER_LANGUAGE CXX)
target_include_directories(vorka_testsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(vorka_testsupport PUBLIC vorka_all GTest::gtest GTest::gmock)
target_compile_definitions(vorka_testsupport PUBLIC
  VORKA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  VORKA_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
  VORKA_BINARY="$<TARGET_FILE:vorka>"
  FAKE_GAME_BINARY="$<$<TARGET_EXISTS:fake-game>:$<TARGET_FILE:fake-game>>")

# Scripted answers to modal boxes: an object, so it wins over the program's own.
add_library(vorka_test_answers OBJECT ${CMAKE_SOURCE_DIR}/tests/common/ModalAnswers.cpp)
target_link_libraries(vorka_test_answers PUBLIC vorka_testsupport)

file(GLOB test_dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir IN LISTS test_dirs)
  if(dir STREQUAL "common" OR dir STREQUAL "fixtures" OR dir STREQUAL "fuzz")
    continue()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    continue()
  endif()
  string(REPLACE "/" "_" name "${dir}")
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE vorka_test_answers vorka_testsupport vorka_hooks_preinstalled GTest::gtest_main)
  add_dependencies(test_${name} vorka)
  if(TARGET fake-game)
    add_dependencies(test_${name} fake-game)
  endif()
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "SDL_AUDIODRIVER=dummy")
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
