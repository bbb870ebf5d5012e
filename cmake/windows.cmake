# The Windows build, configured with cmake/mingw-w64-x86_64.cmake (scripts/build-windows.sh):
# kakkademo.exe linked statically with the libraries that scripts/build-windows-libs.sh
# built (KAKKA_WINDOWS_PREFIX), the driver files, the song and ffmpeg.exe
# (scripts/build-windows-ffmpeg.sh, KAKKA_WINDOWS_FFMPEG_PREFIX) beside it in run/, the zip
# that CPack makes of them (kakkademo-VERSION-windows-x64.zip), and the tests that run it
# under Wine. The song and the text screen's font table come from the native build, whose
# tools make them.

set(KAKKA_WINDOWS_PREFIX "" CACHE PATH "Prefix of the libraries built for Windows")
set(KAKKA_WINDOWS_FFMPEG_PREFIX "" CACHE PATH "Prefix of ffmpeg.exe built for Windows")
set(KAKKA_WINDOWS_SONG "" CACHE FILEPATH "kakka.gdm of the native build")
set(KAKKA_NATIVE_BUILD_DIR "" CACHE PATH "The native build tree (for the tests' fixtures)")
foreach(needed KAKKA_WINDOWS_PREFIX KAKKA_WINDOWS_FFMPEG_PREFIX KAKKA_WINDOWS_SONG)
  if(NOT EXISTS "${${needed}}")
    message(FATAL_ERROR "${needed} (${${needed}}) is missing: scripts/build-windows.sh gives it")
  endif()
endforeach()
set(prefix ${KAKKA_WINDOWS_PREFIX})

# Everything static, the C and C++ runtimes and winpthreads too: the program needs no DLL
# that Windows itself does not have.
add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)
find_package(Threads REQUIRED)

# The libraries under the names the native build gives them.
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_include_directories(PkgConfig::SDL2 INTERFACE ${prefix}/include/SDL2)
target_link_libraries(PkgConfig::SDL2 INTERFACE ${prefix}/lib/libSDL2.a
  kernel32 user32 gdi32 winmm imm32 ole32 oleaut32 version uuid advapi32 setupapi shell32)
add_library(PkgConfig::OPENMPT INTERFACE IMPORTED)
target_include_directories(PkgConfig::OPENMPT INTERFACE ${prefix}/include)
target_link_libraries(PkgConfig::OPENMPT INTERFACE ${prefix}/lib/libopenmpt.a ole32 rpcrt4)
add_library(PkgConfig::X264 INTERFACE IMPORTED)
target_include_directories(PkgConfig::X264 INTERFACE ${prefix}/include)
target_link_libraries(PkgConfig::X264 INTERFACE ${prefix}/lib/libx264.a)
add_library(PNG::PNG INTERFACE IMPORTED)
target_include_directories(PNG::PNG INTERFACE ${prefix}/include)
target_link_libraries(PNG::PNG INTERFACE ${prefix}/lib/libpng16.a ${prefix}/lib/libz.a)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 INTERFACE ${prefix}/include)

set(KAKKA_RUN_DIR ${CMAKE_BINARY_DIR}/run)
file(MAKE_DIRECTORY ${KAKKA_RUN_DIR})
add_subdirectory(src)

# A program of the GUI subsystem: a double-click opens no console window. Started from a
# console it writes its text there (prepare_standard_streams).
set_target_properties(kakkademo PROPERTIES WIN32_EXECUTABLE ON)

# The icon (the one the Linux build installs, as a Windows icon of four sizes) and the
# manifest, as resources of the executable.
find_program(KAKKA_CONVERT convert REQUIRED)
set(KAKKA_ICON_FILE ${CMAKE_BINARY_DIR}/kakkademo.ico)
set(KAKKA_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/cmake/windows/kakkademo.manifest)
add_custom_command(OUTPUT ${KAKKA_ICON_FILE}
                   COMMAND ${KAKKA_CONVERT} ${CMAKE_SOURCE_DIR}/data/kakkademo.png
                           -define icon:auto-resize=256,48,32,16 ${KAKKA_ICON_FILE}
                   DEPENDS ${CMAKE_SOURCE_DIR}/data/kakkademo.png
                   COMMENT "Making the Windows icon")
add_custom_target(kakka_windows_icon DEPENDS ${KAKKA_ICON_FILE})
add_dependencies(kakkademo kakka_windows_icon)
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/kakkademo.rc.in ${CMAKE_BINARY_DIR}/kakkademo.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/kakkademo.rc PROPERTIES
                            OBJECT_DEPENDS "${KAKKA_ICON_FILE};${KAKKA_MANIFEST_FILE}")
target_sources(kakkademo PRIVATE ${CMAKE_BINARY_DIR}/kakkademo.rc)

# The driver files and the song beside the program.
file(GLOB KAKKA_DRIVER_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*.MSE)
foreach(driver ${KAKKA_DRIVER_FILES})
  get_filename_component(name ${driver} NAME)
  configure_file(${driver} ${KAKKA_RUN_DIR}/${name} COPYONLY)
endforeach()
configure_file(${KAKKA_WINDOWS_SONG} ${KAKKA_RUN_DIR}/kakka.gdm COPYONLY)
# ffmpeg.exe for --video, which looks beside the program first.
set(KAKKA_WINDOWS_FFMPEG ${KAKKA_WINDOWS_FFMPEG_PREFIX}/bin/ffmpeg.exe)
configure_file(${KAKKA_WINDOWS_FFMPEG} ${KAKKA_RUN_DIR}/ffmpeg.exe COPYONLY)

# The libraries of both executables with the Debian source packages they were built from;
# the source archive (scripts/windows-source-archive.sh) holds those packages.
file(READ ${prefix}/share/kakkademo-sources.txt KAKKA_LIBRARY_SOURCES)
file(READ ${KAKKA_WINDOWS_FFMPEG_PREFIX}/share/kakkademo-sources.txt KAKKA_FFMPEG_SOURCES)
set(KAKKA_SOURCE_ARCHIVE kakkademo-${PROJECT_VERSION}-windows-x64-source.tar.xz)
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/kakkademo-sources.txt.in
               ${CMAKE_BINARY_DIR}/kakkademo-sources.txt @ONLY)

# The zip: one folder with the program, its data beside it (where it looks first), the
# project's licence and notices, and the licences of the libraries linked in.
install(TARGETS kakkademo RUNTIME DESTINATION .)
install(PROGRAMS ${KAKKA_WINDOWS_FFMPEG} DESTINATION .)
install(FILES ${KAKKA_DRIVER_FILES} ${KAKKA_RUN_DIR}/kakka.gdm DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/NOTICE ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION .)
install(DIRECTORY ${prefix}/share/licenses/ ${KAKKA_WINDOWS_FFMPEG_PREFIX}/share/licenses/
        DESTINATION licenses)
install(FILES ${CMAKE_BINARY_DIR}/kakkademo-sources.txt DESTINATION licenses)
file(GLOB KAKKA_MINGW_RUNTIME_LICENCES /usr/share/doc/mingw-w64-common/copyright)
install(FILES ${KAKKA_MINGW_RUNTIME_LICENCES} DESTINATION licenses/mingw-w64 OPTIONAL)
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licenses/gcc-runtime
        OPTIONAL)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kakkademo)
set(CPACK_PACKAGE_VENDOR "the kakkademo developers")
set(CPACK_PACKAGE_FILE_NAME kakkademo-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

enable_testing()
add_subdirectory(tests/windows)
