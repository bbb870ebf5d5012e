# libopenmpt compiled with em++ for the web build: the module decoding only (no external
# codecs, which GDM songs never need), from Debian's source package of the very version
# the native build links, unpacked once into the build tree. Defines the static library
# target `openmpt_wasm`, used as the native build uses PkgConfig::OPENMPT.

set(KAKKA_OPENMPT_SOURCE_DIR ${CMAKE_BINARY_DIR}/libopenmpt-src)
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fetch-libopenmpt-source.sh ${KAKKA_OPENMPT_SOURCE_DIR}
  RESULT_VARIABLE fetch_result)
if(NOT fetch_result EQUAL 0)
  message(FATAL_ERROR "libopenmpt's source could not be fetched (see above)")
endif()

set(openmpt ${KAKKA_OPENMPT_SOURCE_DIR})
file(GLOB KAKKA_OPENMPT_SOURCES
     ${openmpt}/common/*.cpp ${openmpt}/sounddsp/*.cpp ${openmpt}/soundlib/*.cpp
     ${openmpt}/soundlib/plugins/*.cpp ${openmpt}/soundlib/plugins/dmo/*.cpp)
list(APPEND KAKKA_OPENMPT_SOURCES
     ${openmpt}/libopenmpt/libopenmpt_c.cpp ${openmpt}/libopenmpt/libopenmpt_cxx.cpp
     ${openmpt}/libopenmpt/libopenmpt_ext_impl.cpp ${openmpt}/libopenmpt/libopenmpt_impl.cpp)

add_library(openmpt_wasm STATIC ${KAKKA_OPENMPT_SOURCES})
# The library's own build settings (Makefile.am); C++17 as its configure asks for.
set_target_properties(openmpt_wasm PROPERTIES CXX_STANDARD 17 CXX_EXTENSIONS OFF)
target_compile_definitions(openmpt_wasm PRIVATE LIBOPENMPT_BUILD)
target_include_directories(openmpt_wasm PRIVATE ${openmpt} ${openmpt}/src ${openmpt}/common
                                                ${openmpt}/build/svn_version)
# Its sources are not ours to keep warning-clean.
target_compile_options(openmpt_wasm PRIVATE -w)
# The headers as the native build sees them: <libopenmpt/libopenmpt.hpp>.
target_include_directories(openmpt_wasm SYSTEM INTERFACE ${openmpt})
