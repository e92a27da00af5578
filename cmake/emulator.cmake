# Finds out whether this kernel can execute i386 programs. When it cannot
# ("Exec format error"), every i386 program that the build or CTest runs goes
# through qemu-i386; on a kernel that runs them natively no emulator is used.
# The emulator is reached through a small script in the build folder
# (emulate-i386) that turns AddressSanitizer's leak checker off, whatever the
# caller's environment holds: it hangs at process exit under qemu-i386.
set(_probe_dir "${CMAKE_BINARY_DIR}/i386-probe")
file(MAKE_DIRECTORY "${_probe_dir}")
file(WRITE "${_probe_dir}/probe.c" "int main(void) { return sizeof(void*) == 4 ? 0 : 1; }\n")
execute_process(
    COMMAND ${CMAKE_C_COMPILER} -m32 "${_probe_dir}/probe.c" -o "${_probe_dir}/probe"
    RESULT_VARIABLE _probe_build)
if(NOT _probe_build EQUAL 0)
    message(FATAL_ERROR "gcc -m32 cannot build a program: is g++-multilib installed?")
endif()
execute_process(COMMAND "${_probe_dir}/probe" RESULT_VARIABLE _probe_run
                OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
option(TALVEX_FORCE_EMULATOR "Run i386 programs through qemu-i386 even where they run natively" OFF)
if(_probe_run EQUAL 0 AND NOT TALVEX_FORCE_EMULATOR)
    message(STATUS "i386 programs run natively")
    set(TALVEX_EMULATOR "")
else()
    find_program(QEMU_I386 qemu-i386 REQUIRED)
    message(STATUS "i386 programs run through ${QEMU_I386}, with leak checks off")
    configure_file(${CMAKE_CURRENT_LIST_DIR}/emulate_i386.sh.in "${CMAKE_BINARY_DIR}/emulate-i386"
                   @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                          GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(TALVEX_EMULATOR "${CMAKE_BINARY_DIR}/emulate-i386")
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TALVEX_EMULATOR}")
endif()
