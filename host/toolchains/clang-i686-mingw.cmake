# clang for 32-bit Windows (i686-w64-windows-gnu) on Debian's MinGW-w64: its headers, its
# libstdc++ and its linker. Build the client from the package's sources with it
# (add_subdirectory(<package>/src/client)); the prebuilt client is g++'s.
#   cmake -S <host> -B <build> -DCMAKE_TOOLCHAIN_FILE=<package>/toolchains/clang-i686-mingw.cmake
# What each setting is for:
#  - the "win32" thread flavour of MinGW's libstdc++: with the "posix" one a static link fails on
#    an emulated-TLS reference to pthread_mutex_lock. That flavour has no std::thread or
#    std::mutex (the client uses neither);
#  - its libstdc++ include folders, which clang does not find on its own;
#  - __GXX_TYPEINFO_EQUALITY_INLINE=0, g++'s setting for this target: clang defines __GXX_WEAK__,
#    which made the header define std::type_info::operator== inline, and the link then found it
#    twice (there and in libstdc++.a);
#  - the MinGW linker (GNU ld), with the runtime's library folder;
#  - clang for C too, with the same target: project() enables C unless told LANGUAGES CXX.
# The runtime's folder is the newest /usr/lib/gcc/i686-w64-mingw32/<version>-win32; set
# QUILLON_MINGW_GCC_DIR to choose another.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
find_program(QUILLON_CLANGXX NAMES clang++-14 clang++ REQUIRED)
find_program(QUILLON_CLANG NAMES clang-14 clang REQUIRED)
set(CMAKE_CXX_COMPILER ${QUILLON_CLANGXX})
set(CMAKE_CXX_COMPILER_TARGET i686-w64-windows-gnu)
set(CMAKE_C_COMPILER ${QUILLON_CLANG})
set(CMAKE_C_COMPILER_TARGET i686-w64-windows-gnu)
set(CMAKE_AR /usr/bin/i686-w64-mingw32-ar)
set(CMAKE_RANLIB /usr/bin/i686-w64-mingw32-ranlib)
set(CMAKE_RC_COMPILER /usr/bin/i686-w64-mingw32-windres)

# The newest g++ of the win32 flavour (Debian 12 has 12-win32; the number follows the release).
if(NOT QUILLON_MINGW_GCC_DIR)
  # Compared as versions (10 after 9, as sort -V), which works with CMake before 3.18 too.
  file(GLOB quillon_gcc_dirs LIST_DIRECTORIES true /usr/lib/gcc/i686-w64-mingw32/*-win32)
  set(quillon_gcc_dir "")
  set(quillon_gcc_version 0)
  foreach(quillon_dir IN LISTS quillon_gcc_dirs)
    get_filename_component(quillon_version "${quillon_dir}" NAME)
    string(REGEX REPLACE "-win32$" "" quillon_version "${quillon_version}")
    if(IS_DIRECTORY "${quillon_dir}" AND quillon_version VERSION_GREATER quillon_gcc_version)
      set(quillon_gcc_dir "${quillon_dir}")
      set(quillon_gcc_version "${quillon_version}")
    endif()
  endforeach()
  if(NOT quillon_gcc_dir)
    message(FATAL_ERROR "clang-i686-mingw.cmake: no /usr/lib/gcc/i686-w64-mingw32/*-win32 folder: "
                        "install g++-mingw-w64-i686 (its win32 thread flavour), or set "
                        "QUILLON_MINGW_GCC_DIR to the folder of its libstdc++")
  endif()
  set(QUILLON_MINGW_GCC_DIR ${quillon_gcc_dir} CACHE PATH "MinGW-w64 g++ (win32 flavour) folder")
endif()
# CMake's compiler checks read this file again in projects of their own: the same folder there.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILLON_MINGW_GCC_DIR)
set(CMAKE_CXX_FLAGS_INIT
    "--sysroot=/usr/i686-w64-mingw32 -D__GXX_TYPEINFO_EQUALITY_INLINE=0 \
-isystem ${QUILLON_MINGW_GCC_DIR}/include/c++ \
-isystem ${QUILLON_MINGW_GCC_DIR}/include/c++/i686-w64-mingw32")
set(CMAKE_C_FLAGS_INIT "--sysroot=/usr/i686-w64-mingw32")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
      "--ld-path=/usr/bin/i686-w64-mingw32-ld -L${QUILLON_MINGW_GCC_DIR}")
endforeach()

# As in mingw-i686.cmake: packages are looked for outside the MinGW root too.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
