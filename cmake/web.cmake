# The WebAssembly build (configured with emcmake): the sound kit and libopenmpt compiled
# by em++, and the programs that prove the browser plays what the native build plays.

# Exceptions are caught as natively: the kit maps the decoder's refusals to its codes.
add_compile_options(-fexceptions)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)

include(${CMAKE_CURRENT_LIST_DIR}/libopenmpt_wasm.cmake)

# The kit's files that do not need a device: the same sources as the native kit.
set(KAKKA_KIT_WASM_SOURCES
    src/platform/card_format.cpp src/platform/driver_file.cpp src/platform/gdm_check.cpp
    src/platform/order_timeline.cpp src/platform/i_module_loader.cpp
    src/platform/i_song_stream.cpp src/platform/i_sound_kit.cpp)
add_library(kakka_kit_wasm STATIC ${KAKKA_KIT_WASM_SOURCES})
target_include_directories(kakka_kit_wasm PUBLIC src)
target_link_libraries(kakka_kit_wasm PUBLIC openmpt_wasm)

# The whole song for each card, run under node with the host's files (see tests/web).
add_executable(kakka_song_render tests/web/song_render.cpp)
target_link_libraries(kakka_song_render PRIVATE kakka_kit_wasm)
target_link_options(kakka_song_render PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sEXIT_RUNTIME=1)

# The song stream for the AudioWorklet: one script (glue and processor) plus its wasm,
# which the page hands to the worklet, since a worklet cannot fetch.
set(KAKKA_WEB_SITE_DIR ${CMAKE_BINARY_DIR}/site)
file(MAKE_DIRECTORY ${KAKKA_WEB_SITE_DIR})
set(web_src ${CMAKE_SOURCE_DIR}/src/hosts/web)
add_executable(kakka_kit_stream ${web_src}/kit_stream_module.cpp)
target_link_libraries(kakka_kit_stream PRIVATE kakka_kit_wasm)
target_link_options(kakka_kit_stream PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=createKitStreamModule -sENVIRONMENT=web
  -sWASM_ASYNC_COMPILATION=0 -sFILESYSTEM=0 -sINITIAL_MEMORY=33554432
  "-sEXPORTED_FUNCTIONS=['_malloc','_free']" "-sEXPORTED_RUNTIME_METHODS=['UTF8ToString']"
  --extern-pre-js=${web_src}/site/kit_pre.js --extern-post-js=${web_src}/site/kit_processor.js)
set_target_properties(kakka_kit_stream PROPERTIES
  OUTPUT_NAME kit_processor RUNTIME_OUTPUT_DIRECTORY ${KAKKA_WEB_SITE_DIR}
  LINK_DEPENDS "${web_src}/site/kit_pre.js;${web_src}/site/kit_processor.js")
