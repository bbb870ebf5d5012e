# Refuses the includes that a folder may not use: run as
#   cmake -DFILES=a;b -DALLOWED_PROJECT=machine;demo -DDENIED_STANDARD=thread;...
#         -DSYSTEM=SDL.h;... (or ANY) -DSTAMP=file -P check_includes.cmake
# A quoted include must start with one of the allowed project folders (or be a file of
# the same folder); an angle include must be a header of the C++ standard library, not one
# of the denied ones, or one of the SYSTEM headers that the folder's libraries bring. Anything else (SDL, libopenmpt,
# libpng, x264, POSIX) stops the build with the file and line.
set(standard_headers
    algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
    chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
    coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar
    cwchar cwctype deque exception execution expected filesystem format forward_list fstream
    functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
    limits list locale map memory memory_resource mutex new numbers numeric optional ostream
    queue random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location
    span sstream stack stdexcept stop_token streambuf string string_view syncstream
    system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set
    utility valarray variant vector version)
set(failures "")
foreach(file IN LISTS FILES)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
  get_filename_component(file_dir "${file}" DIRECTORY)
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      list(FIND standard_headers "${header}" at)
      list(FIND DENIED_STANDARD "${header}" denied)
      list(FIND SYSTEM "${header}" system)
      if(SYSTEM STREQUAL "ANY" OR NOT system EQUAL -1)
        continue()
      endif()
      if(at EQUAL -1 OR NOT denied EQUAL -1)
        string(APPEND failures "\n  ${file}: <${header}>")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      set(ok FALSE)
      if(EXISTS "${file_dir}/${header}" AND NOT header MATCHES "/")
        set(ok TRUE)
      endif()
      foreach(prefix IN LISTS ALLOWED_PROJECT)
        if(header MATCHES "^${prefix}/[^/]+$")
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        string(APPEND failures "\n  ${file}: \"${header}\"")
      endif()
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "These includes cross the layout's boundaries:${failures}\n"
                      "A folder may include only its own headers, the folders it builds on "
                      "(${ALLOWED_PROJECT}) and the standard library.")
endif()
file(WRITE "${STAMP}" "")
