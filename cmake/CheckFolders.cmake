# Stops with an error for a folder of src/ that cmake/folders.txt does not
# list (one above a listed folder, as overlay/ is for overlay/vr, counts as
# listed only when it is listed itself). Included by cmake/Modules.cmake with
# VORKA_FOLDERS set; run alone as
#   cmake -DVORKA_SRC=<src> -DVORKA_ORDER=<folders.txt> -P cmake/CheckFolders.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
if(NOT DEFINED VORKA_FOLDERS)
  file(STRINGS ${VORKA_ORDER} lines REGEX "^[^#]")
  set(VORKA_FOLDERS "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t]+" ";" halves "${line}")
    list(APPEND VORKA_FOLDERS ${halves})
  endforeach()
endif()
if(NOT DEFINED VORKA_SRC)
  set(VORKA_SRC ${CMAKE_SOURCE_DIR}/src)
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${VORKA_SRC} ${VORKA_SRC}/*)
else()
  # A folder made later brings configure back at the next build.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${VORKA_SRC} ${VORKA_SRC}/*)
endif()
set(unlisted "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${VORKA_SRC}/${entry} AND NOT entry IN_LIST VORKA_FOLDERS)
    list(APPEND unlisted "src/${entry}/")
  endif()
endforeach()
if(unlisted)
  list(JOIN unlisted ", " unlisted)
  message(FATAL_ERROR "not in cmake/folders.txt, so in no floor: ${unlisted} "
    "(give each folder its line there and its row in docs/LAYOUT.md)")
endif()
