# What `cpack -G ZIP` makes of a Windows build: clipcomb-VERSION-win64.zip
# holding clipcomb.exe, README.txt (for Windows users, with Windows' line
# ends), its licence and the licences of the libraries linked into the
# program (libcurl, libdeflate, zlib, the MinGW-w64 runtime and winpthreads,
# the GCC runtime).
set(third_party ${CMAKE_BINARY_DIR}/THIRD-PARTY-LICENSES.txt)
file(WRITE ${third_party}
     "clipcomb.exe links these libraries statically; their licences follow.\n")
foreach(notice
        "libcurl" "${CLIPCOMB_WINDOWS_DEPS}/share/licenses/curl/COPYING"
        "libdeflate" "${CLIPCOMB_WINDOWS_DEPS}/share/licenses/libdeflate/COPYING"
        "zlib" "/usr/share/doc/libz-mingw-w64/copyright"
        "MinGW-w64 runtime, winpthreads" "/usr/share/doc/mingw-w64-x86-64-dev/copyright"
        "GCC runtime libraries (libstdc++, libgcc)" "/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright")
  if(NOT DEFINED name)
    set(name ${notice})
    continue()
  endif()
  if(NOT EXISTS ${notice})
    message(FATAL_ERROR "licence of ${name} not found at ${notice}")
  endif()
  file(READ ${notice} text)
  file(APPEND ${third_party} "\n==== ${name}\n\n${text}")
  unset(name)
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/windows/README.txt.in ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/README.txt LICENSE ${third_party} DESTINATION .)

set(CPACK_PACKAGE_NAME clipcomb)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one HTML gallery of a video site's newest posts")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME clipcomb-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
include(CPack)
