# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain (win32 thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELP_TRIPLE x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${KELP_TRIPLE}-gcc-win32 ${KELP_TRIPLE}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${KELP_TRIPLE}-g++-win32 ${KELP_TRIPLE}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${KELP_TRIPLE}-windres)
find_program(KELP_DLLTOOL NAMES ${KELP_TRIPLE}-dlltool)
find_program(KELP_OBJDUMP NAMES ${KELP_TRIPLE}-objdump)
foreach(tool CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_RC_COMPILER KELP_DLLTOOL KELP_OBJDUMP)
  if(NOT ${tool})
    message(FATAL_ERROR "${tool} not found: install gcc-mingw-w64-x86-64-win32, g++-mingw-w64-x86-64-win32 and binutils-mingw-w64-x86-64")
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${KELP_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
