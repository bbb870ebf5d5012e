# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers of the posix thread
# model (<thread>, <mutex> and thread-safe statics work; the win32 model lacks them).
#   cmake -S . -B build/windows --toolchain cmake/mingw-w64-x86_64.cmake
# scripts/build-windows.sh does this with the libraries it builds for the target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KAKKA_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KAKKA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAKKA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KAKKA_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KAKKA_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KAKKA_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Headers and libraries of the target only: the compiler's own tree, and the prefix of the
# libraries built for it (KAKKA_WINDOWS_PREFIX, given by the build script).
set(CMAKE_FIND_ROOT_PATH /usr/${KAKKA_MINGW_TRIPLET} ${KAKKA_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KAKKA_WINDOWS_PREFIX)
