# The WebAssembly build, configured with emcmake (scripts/build-web.sh): the demo, the
# machine and the sound kit compiled by em++ with libopenmpt, the web host and its site,
# and the programs that check under node that the browser's build shows and plays what
# the native build does. No SDL, libpng, x264 or terminal here.

# emcc's optimising link runs Debian's acorn, which node finds only through NODE_PATH.
set(KAKKA_NODE_PATH /usr/share/nodejs CACHE PATH "Where Debian's node modules are")
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${KAKKA_NODE_PATH})
# The song the site plays: the one the native build writes (its run/kakka.gdm).
set(KAKKA_WEB_SONG "" CACHE FILEPATH "kakka.gdm to put on the site")

# Exceptions are caught as natively: the kit maps the decoder's refusals to its codes.
add_compile_options(-fexceptions)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)

include(${CMAKE_CURRENT_LIST_DIR}/libopenmpt_wasm.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/png_wasm.cmake)
# The kit links libopenmpt under the name the native build gives it.
add_library(PkgConfig::OPENMPT INTERFACE IMPORTED)
target_link_libraries(PkgConfig::OPENMPT INTERFACE openmpt_wasm)
if(NOT TARGET Threads::Threads)
  add_library(Threads::Threads INTERFACE IMPORTED)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/KakkaLayout.cmake)
set(KAKKA_WEB_SITE_DIR ${CMAKE_BINARY_DIR}/site)
file(MAKE_DIRECTORY ${KAKKA_WEB_SITE_DIR})
add_subdirectory(src/machine)
add_subdirectory(src/picture)
add_subdirectory(src/png)
add_subdirectory(src/sound)
add_subdirectory(src/show)
add_subdirectory(src/demo)
add_subdirectory(src/kit)
add_subdirectory(src/hosts/web)

# The checks' programs, run under node with the host's files.
foreach(program song_render show_frames)
  add_executable(kakka_${program} tests/hosts/web/${program}.cpp)
  target_link_libraries(kakka_${program} PRIVATE kakka_demo kakka_kit kakka_sound kakka_show)
  target_include_directories(kakka_${program} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  # Linked at -O1: their code is compiled at -O3 already, and the optimiser's -O3 pass over
  # the whole module costs half a minute each for no speed the checks notice.
  target_link_options(kakka_${program} PRIVATE -O1 -sNODERAWFS=1 -sENVIRONMENT=node
                      -sEXIT_RUNTIME=1)
endforeach()
target_link_libraries(kakka_song_render PRIVATE openmpt_wasm)

# The tests' build of the site: the same parts and licences, with the recorder of the
# canvas's pictures and the gentle scanouts (?record=N) that the page tests read.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(test_site ${CMAKE_BINARY_DIR}/site-test)
set(recorder ${CMAKE_CURRENT_SOURCE_DIR}/tests/hosts/web/page_recorder.js)
add_custom_command(
  OUTPUT ${test_site}.stamp
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/src/hosts/web/make_site.py
          --parts ${KAKKA_WEB_PARTS_DIR} --site ${test_site} ${KAKKA_WEB_LICENCE_OPTIONS}
          --scene-names ${CMAKE_CURRENT_SOURCE_DIR}/src/show/scene_names.h
          --test-script ${recorder} --stamp ${test_site}.stamp
  DEPENDS ${KAKKA_WEB_SITE_STAMP} ${recorder} ${CMAKE_CURRENT_SOURCE_DIR}/src/hosts/web/make_site.py
  COMMENT "Making the tests' site in ${test_site}"
  VERBATIM)
add_custom_target(kakka_test_site_files ALL DEPENDS ${test_site}.stamp)
add_dependencies(kakka_test_site_files kakka_site_files)
