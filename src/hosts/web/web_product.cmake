# The web product, declared here beside its code: the web version, built from the native
# tree in a tree of its own (DIR/web, under emcmake:
# scripts/build-web.sh) once per build tree and only in the plain one: the sanitizer and
# fuzzing builds leave it out (CI builds it in its release pass). It needs the web package
# set (scripts/install-deps.sh web); ./run.sh --web builds the target kakka_web_build alone.
if(KAKKA_SANITIZE OR KAKKA_FUZZ)
  return()
endif()
option(KAKKA_WEB "Build the web version (and run its tests)" ON)
if(NOT KAKKA_WEB)
  return()
endif()
set(KAKKA_WEB_DIR ${CMAKE_BINARY_DIR}/web)
set(KAKKA_WEB_SITE ${KAKKA_WEB_DIR}/site CACHE INTERNAL "The built web site")
# Part of the whole build where the tests are, which need it; a tree without them (the
# one ./run.sh makes) builds it when asked, so that packaging it (cpack builds the whole
# tree) needs no emscripten. The site is not installed: the package holds the program.
set(in_all_targets "")
if(BUILD_TESTING)
  set(in_all_targets ALL)
endif()
add_custom_target(kakka_web_build ${in_all_targets}
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-web.sh ${KAKKA_WEB_DIR}
          ${KAKKA_RUN_DIR}/kakka.gdm ${CMAKE_BINARY_DIR}/generated/cp437_font_8x16.cpp
  COMMENT "Building the web version in ${KAKKA_WEB_DIR}"
  USES_TERMINAL)
# The song and the font table (made with the picture library) come from this build.
add_dependencies(kakka_web_build kakka_song kakka_picture)
