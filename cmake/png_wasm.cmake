# zlib and libpng for the web build, compiled once per machine (cmake/png_wasm/, by
# scripts/png-wasm.sh, from Debian's source packages of the very versions the native
# build links) and copied into this tree's png/. The copy is checked on every build, as
# libopenmpt's is. Defines PNG::PNG, the name the native build links libpng by.

set(KAKKA_PNG_WASM_DIR ${CMAKE_BINARY_DIR}/png)
# There before the first copy, as the imported target asks.
file(MAKE_DIRECTORY ${KAKKA_PNG_WASM_DIR}/include)
add_custom_target(png_wasm_current
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/png-wasm.sh ${KAKKA_PNG_WASM_DIR}
  BYPRODUCTS ${KAKKA_PNG_WASM_DIR}/lib/libpng16.a ${KAKKA_PNG_WASM_DIR}/lib/libz.a
             ${KAKKA_PNG_WASM_DIR}/share/LICENSE.zlib ${KAKKA_PNG_WASM_DIR}/share/LICENSE.libpng
  COMMENT "Checking zlib and libpng for the web"
  VERBATIM)

add_library(png_wasm INTERFACE)
add_dependencies(png_wasm png_wasm_current)
target_link_libraries(png_wasm INTERFACE ${KAKKA_PNG_WASM_DIR}/lib/libpng16.a
                                         ${KAKKA_PNG_WASM_DIR}/lib/libz.a)
target_include_directories(png_wasm SYSTEM INTERFACE ${KAKKA_PNG_WASM_DIR}/include)
add_library(PNG::PNG INTERFACE IMPORTED)
target_link_libraries(PNG::PNG INTERFACE png_wasm)
