# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE). A .deb made
# without dpkg-shlibdeps would carry no Depends at all: cpack only warns
# then, and the package installs and fails at its first run for want of
# libcurl. So cpack -G DEB stops here, naming what is missing.
cmake_policy(VERSION 3.25)
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(CLIPCOMB_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(CLIPCOMB_FILE file)
  set(missing)
  if(NOT CLIPCOMB_DPKG_SHLIBDEPS)
    list(APPEND missing "dpkg-shlibdeps (package dpkg-dev), which finds the package's dependencies")
  endif()
  if(NOT CLIPCOMB_FILE)
    list(APPEND missing "file (package file), with which cpack finds the programs among the files")
  endif()
  if(missing)
    list(JOIN missing "; " missing)
    message(FATAL_ERROR "cpack -G DEB needs ${missing}; tools/install-deps.sh package installs what it needs")
  endif()
endif()
