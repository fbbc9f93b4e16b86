# Read at the end of project() in a MinGW-w64 build (the toolchain file names
# it): CMake's Windows platform files set the library suffixes after the
# toolchain file, preferring import libraries (libz.dll.a) that would make
# the program need DLLs. Static archives only, as `-static` links.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
