# The layout's rule: each folder under src/ is one library target, and a folder may include
# only the folders it builds on. kakka_folder_library() makes the target and a step that
# checks every include of the folder's files before they compile, so that an include
# across the boundaries stops the build, whether or not an include path would find it.
#
#   kakka_folder_library(NAME target
#                        [SOURCES files...]          default: the folder's *.cpp
#                        USES folders...              project folders it may include
#                        [SUBFOLDERS names...]        folders inside it that belong to it
#                        [DENY_STANDARD headers...]   standard headers it may not use
#                        [SYSTEM headers...|ANY])      other <...> headers it may use
#
# Folders are named from src/, e.g. machine, kit, hosts/window.

# The standard headers that a folder below the hosts may not use (DENY_STANDARD): files,
# threads, processes, signals and the console's streams are the hosts' to reach.
set(KAKKA_NO_HOST_STANDARD filesystem fstream thread mutex shared_mutex condition_variable
                           future semaphore latch barrier stop_token csignal iostream)

function(kakka_folder_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;USES;SUBFOLDERS;DENY_STANDARD;SYSTEM" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(own ${folder})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(source_globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub IN LISTS ARG_SUBFOLDERS)
    list(APPEND own ${folder}/${sub})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.h)
    list(APPEND source_globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  endforeach()
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${source_globs})
  endif()
  set(sources "")
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()
  # A unit with two implementations keeps them side by side as name_posix.cpp and
  # name_windows.cpp behind one header; each build compiles the one of its target.
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  set(ARG_SOURCES ${sources})
  file(GLOB headers CONFIGURE_DEPENDS ${globs})
  set(checked ${ARG_SOURCES} ${headers})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.includes-checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} "-DFILES=${checked}" "-DALLOWED_PROJECT=${own};${ARG_USES}"
            "-DDENIED_STANDARD=${ARG_DENY_STANDARD}" "-DSYSTEM=${ARG_SYSTEM}" -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    DEPENDS ${checked} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the includes of src/${folder}"
    VERBATIM)
  add_custom_target(${ARG_NAME}_includes DEPENDS ${stamp})
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  add_dependencies(${ARG_NAME} ${ARG_NAME}_includes)
endfunction()
