# Every external library comes from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX EGL)
find_package(X11 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)
# FLTK's own CMake package wants the fluid tool; the libraries suffice.
find_path(FLTK_INCLUDE_DIRS FL/Fl.H REQUIRED)
find_library(FLTK_BASE_LIBRARY fltk REQUIRED)
find_library(FLTK_IMAGES_LIBRARY fltk_images REQUIRED)
set(FLTK_LIBRARIES ${FLTK_IMAGES_LIBRARY} ${FLTK_BASE_LIBRARY})
find_package(glfw3 REQUIRED)
pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2 SDL2_mixer)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

find_library(IMGUI_LIBRARY imgui REQUIRED)
find_path(IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
find_path(STB_INCLUDE_DIR stb_truetype.h PATH_SUFFIXES stb REQUIRED)
find_library(STB_LIBRARY stb REQUIRED)

add_library(vorka_deps INTERFACE)
target_include_directories(vorka_deps INTERFACE
  ${CMAKE_SOURCE_DIR}/src ${STB_INCLUDE_DIR} ${IMGUI_INCLUDE_DIR} ${FLTK_INCLUDE_DIRS})
target_link_libraries(vorka_deps INTERFACE
  Threads::Threads CURL::libcurl ZLIB::ZLIB nlohmann_json::nlohmann_json
  ${FLTK_LIBRARIES} glfw ${IMGUI_LIBRARY} ${STB_LIBRARY}
  PkgConfig::LUAJIT PkgConfig::MINIZIP PkgConfig::SDL2 PkgConfig::FONTCONFIG PkgConfig::SODIUM
  OpenGL::GL OpenGL::GLX OpenGL::EGL
  ${X11_LIBRARIES} X11::Xext X11::Xfixes X11::Xrandr X11::Xi
  ${CMAKE_DL_LIBS})
target_compile_definitions(vorka_deps INTERFACE
  VORKA_VERSION_TEXT="${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}"
  VORKA_BUILD_TEXT="${PROJECT_VERSION}")

if(VORKA_SANITIZE)
  set(VORKA_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(vorka_deps INTERFACE ${VORKA_SAN_FLAGS})
  # The sanitizer build is the test build: it checks the lock ranks too.
  target_compile_definitions(vorka_deps INTERFACE VORKA_LOCK_CHECK=1)
  target_link_options(vorka_deps INTERFACE ${VORKA_SAN_FLAGS})
  # Each of the ~30 programs links every library with its debug info; compressed
  # sections cut the build folder from about 7 GB to under 5 GB.
  target_compile_options(vorka_deps INTERFACE -gz)
  target_link_options(vorka_deps INTERFACE -Wl,--compress-debug-sections=zlib)
endif()
if(VORKA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Coverage for the libfuzzer harnesses reaches into every library.
  target_compile_options(vorka_deps INTERFACE -fsanitize=fuzzer-no-link)
endif()
target_compile_options(vorka_deps INTERFACE -Wall -Wextra -Wno-unused-parameter)
