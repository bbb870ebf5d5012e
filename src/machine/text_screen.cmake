# The text screen (mode 3) and its font, a library of its own: no SDL, no files.
#
# The font comes from the VGA console fonts of Debian's console-setup-linux: FullGreek-VGA16
# has the box drawing and the symbols of code page 437, Uni2-VGA16 (the same design) the
# four Latin letters that the first lacks. kakka_font_table makes the table at build time.
set(KAKKA_CONSOLE_FONT_DIR /usr/share/consolefonts CACHE PATH
    "Where the console fonts of console-setup-linux are installed")
set(KAKKA_TEXT_FONT_FILES)
foreach(font FullGreek-VGA16.psf.gz Uni2-VGA16.psf.gz)
  if(NOT EXISTS ${KAKKA_CONSOLE_FONT_DIR}/${font})
    message(FATAL_ERROR "${KAKKA_CONSOLE_FONT_DIR}/${font} is missing: install the Debian "
                        "package console-setup-linux (scripts/install-deps.sh does)")
  endif()
  list(APPEND KAKKA_TEXT_FONT_FILES ${KAKKA_CONSOLE_FONT_DIR}/${font})
endforeach()

set(KAKKA_TEXT_FONT_TABLE ${CMAKE_BINARY_DIR}/generated/cp437_font_8x16.cpp)
add_custom_command(OUTPUT ${KAKKA_TEXT_FONT_TABLE}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
                   COMMAND kakka_font_table ${KAKKA_TEXT_FONT_TABLE} ${KAKKA_TEXT_FONT_FILES}
                   DEPENDS kakka_font_table ${KAKKA_TEXT_FONT_FILES}
                   COMMENT "Making the code page 437 font table")

add_library(kakka_text_screen STATIC
            ${CMAKE_CURRENT_LIST_DIR}/text_screen.cpp
            ${CMAKE_CURRENT_LIST_DIR}/text_font.cpp
            ${KAKKA_TEXT_FONT_TABLE})
target_include_directories(kakka_text_screen PUBLIC ${PROJECT_SOURCE_DIR}/src)
