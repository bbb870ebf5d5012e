# libopenmpt for the web build, compiled once per machine (cmake/libopenmpt_wasm/, by
# scripts/libopenmpt-wasm.sh, from Debian's source package of the very version the native
# build links) and copied into this tree's libopenmpt/. The copy is checked on every
# build, so that an upgrade of libopenmpt-dev brings the new version's source here too.
# Defines the target `openmpt_wasm`, used as the native build uses PkgConfig::OPENMPT.

set(KAKKA_OPENMPT_WASM_DIR ${CMAKE_BINARY_DIR}/libopenmpt)
# There before the first copy, as the imported name that the kit links asks.
file(MAKE_DIRECTORY ${KAKKA_OPENMPT_WASM_DIR}/include)
add_custom_target(openmpt_wasm_current
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/libopenmpt-wasm.sh ${KAKKA_OPENMPT_WASM_DIR}
  BYPRODUCTS ${KAKKA_OPENMPT_WASM_DIR}/lib/libopenmpt_wasm.a
             ${KAKKA_OPENMPT_WASM_DIR}/share/LICENSE.libopenmpt
  COMMENT "Checking libopenmpt for the web"
  VERBATIM)

add_library(openmpt_wasm INTERFACE)
add_dependencies(openmpt_wasm openmpt_wasm_current)
target_link_libraries(openmpt_wasm INTERFACE ${KAKKA_OPENMPT_WASM_DIR}/lib/libopenmpt_wasm.a)
# The headers as the native build sees them: <libopenmpt/libopenmpt.hpp>.
target_include_directories(openmpt_wasm SYSTEM INTERFACE ${KAKKA_OPENMPT_WASM_DIR}/include)
