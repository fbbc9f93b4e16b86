# Cross-builds the Windows console program (x86_64) with Debian's MinGW-w64
# (posix threads, so std::thread works). CLIPCOMB_WINDOWS_DEPS names the
# prefix where tools/build-windows.sh installed the static libcurl and
# GoogleTest; the compiler's own tree holds zlib.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CLIPCOMB_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CLIPCOMB_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CLIPCOMB_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CLIPCOMB_MINGW_TRIPLET}-windres)

# try_compile re-reads this file in a project of its own: pass the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CLIPCOMB_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${CLIPCOMB_MINGW_TRIPLET} ${CLIPCOMB_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the Windows libraries' .pc files only.
if(CLIPCOMB_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${CLIPCOMB_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()

# One .exe that imports only Windows' own DLLs: the C++ runtime,
# winpthreads and everything else linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static-libraries.cmake)
