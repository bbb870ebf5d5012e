# Run by cpack -G DEB on the staged files, before it packs them (CPACK_PRE_BUILD_SCRIPTS):
# the Debian layout of a program in the games section. The program goes to /usr/games
# (from there ../share/kakkademo is still its data) and its desktop entry names it there,
# since /usr/games is not on every PATH; the documentation gets the copyright file, the
# changelog that Debian asks of a package, and the manual page compressed as Debian's are.
# The package's dependencies come from dpkg-shlibdeps, run on the files that file(1) finds
# to be programs; without the one CPack would make a package that depends on nothing,
# without the other it stops with words of its own.
foreach(tool dpkg-shlibdeps file)
  find_program(KAKKA_FOUND_${tool} ${tool})
  if(NOT KAKKA_FOUND_${tool})
    message(FATAL_ERROR "Making the package needs ${tool}, which is not installed: "
                        "bash scripts/install-deps.sh package")
  endif()
endforeach()
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(doc "${root}/usr/share/doc/kakkademo")
file(MAKE_DIRECTORY "${root}/usr/games")
file(RENAME "${root}/usr/bin/kakkademo" "${root}/usr/games/kakkademo")
file(REMOVE_RECURSE "${root}/usr/bin")

set(entry "${root}/usr/share/applications/io.github.kakkademo.kakkademo.desktop")
file(READ "${entry}" text)
string(REGEX REPLACE "\nExec=kakkademo" "\nExec=/usr/games/kakkademo" text "${text}")
file(WRITE "${entry}" "${text}")

file(COPY "${CPACK_KAKKA_PACKAGE_FILES}/copyright" DESTINATION "${doc}")
# Compressed as Debian's tools do: the most, and without a name or a time in the header.
execute_process(COMMAND gzip -9n -c "${CPACK_KAKKA_PACKAGE_FILES}/changelog"
                OUTPUT_FILE "${doc}/changelog.gz" RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the changelog")
endif()
set(man "${root}/usr/share/man/man6")
execute_process(COMMAND gzip -9n -c "${man}/kakkademo.6"
                OUTPUT_FILE "${man}/kakkademo.6.gz" RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the manual page")
endif()
file(REMOVE "${man}/kakkademo.6")
file(CHMOD "${doc}/copyright" "${doc}/changelog.gz" "${man}/kakkademo.6.gz"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
