# Builds every target for Linux i386 with the host's multilib compilers.
#
# The host system stays Linux, so CMake does not treat this as a cross build;
# whether the kernel can run the results is found out in the top-level
# CMakeLists (see cmake/emulator.cmake).
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_SYSTEM_PROCESSOR i686)

# Frame pointers are kept everywhere: the exception protocol walks saved EBP
# chains. SSE arithmetic keeps results identical to the references that were
# computed without x87 extra precision. 64-bit off_t and time_t keep files over
# 2 GiB and dates past 2038 working.
set(TALVEX_I386_FLAGS
    "-m32 -fno-omit-frame-pointer -msse2 -mfpmath=sse -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_C_FLAGS_INIT "${TALVEX_I386_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${TALVEX_I386_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/lib/i386-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
