# cmake/split_debug_info.cmake
#
# Keeps the debug information of a runtime executable beside it rather than
# inside it. Every application is a copy of its runtime with the image
# appended, so debug sections left in the runtime would be copied into each
# application (some 25 MB of them). After the link, the debug sections go to
# <executable>.debug; the executable keeps its code, data and symbol table
# and gains a debug link (the section .gnu_debuglink: the debug file's name
# and checksum), through which gdb and addr2line find the debug file in the
# executable's folder.
#
# Included, it defines talvex_split_debug_info(target), which adds the split
# after the target's link. Run as a script, it splits one executable:
#
#   cmake -DOBJCOPY=objcopy -DEXECUTABLE=build/talvex -P split_debug_info.cmake
#
# The stripped executable is written beside the original and renamed over
# it. A step that fails removes the executable, so that the next build links
# it again instead of taking a half-made file for finished.
cmake_minimum_required(VERSION 3.25)

if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(TALVEX_SPLIT_DEBUG_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
    if(NOT CMAKE_OBJCOPY)
        message(FATAL_ERROR "objcopy (binutils) was not found: it splits the runtime's debug "
                            "information from the executable that applications are made from")
    endif()
    function(talvex_split_debug_info target)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -DOBJCOPY=${CMAKE_OBJCOPY}
                    -DEXECUTABLE=$<TARGET_FILE:${target}> -P ${TALVEX_SPLIT_DEBUG_SCRIPT}
            COMMENT "Moving the debug information of ${target} to ${target}.debug"
            VERBATIM)
        set_property(TARGET ${target} APPEND PROPERTY
            ADDITIONAL_CLEAN_FILES "$<TARGET_FILE:${target}>.debug")
        set_property(TARGET ${target} PROPERTY TALVEX_DEBUG_INFO_SPLIT ON)
    endfunction()

    # An application copies its runtime's debug link, which names the debug
    # file without a folder. A symbolic link of that name in the
    # application's folder lets gdb, addr2line and the sanitizers' reports
    # find the runtime's source lines from the application too. Made when
    # the build is configured; it dangles until the runtime is built.
    function(talvex_link_runtime_debug_info runtime folder)
        get_target_property(_split ${runtime} TALVEX_DEBUG_INFO_SPLIT)
        get_target_property(_runtime_folder ${runtime} BINARY_DIR)
        get_target_property(_output_folder ${runtime} RUNTIME_OUTPUT_DIRECTORY)
        get_target_property(_output_name ${runtime} OUTPUT_NAME)
        if(NOT _split OR _output_folder OR _output_name OR _runtime_folder STREQUAL folder)
            return()   # nothing split, a file name of its own, or the debug file itself is there
        endif()
        file(MAKE_DIRECTORY "${folder}")
        file(CREATE_LINK "${_runtime_folder}/${runtime}.debug" "${folder}/${runtime}.debug" SYMBOLIC)
    endfunction()
    return()
endif()

if(NOT OBJCOPY OR NOT EXECUTABLE)
    message(FATAL_ERROR "usage: cmake -DOBJCOPY=objcopy -DEXECUTABLE=file -P split_debug_info.cmake")
endif()
set(_debug "${EXECUTABLE}.debug")
set(_stripped "${EXECUTABLE}.stripped")

# Runs one objcopy step; what it says on standard error is shown, and a
# failure takes the executable and the half-made files away.
function(run_objcopy)
    execute_process(COMMAND "${OBJCOPY}" ${ARGN}
                    RESULT_VARIABLE _result ERROR_VARIABLE _errors OUTPUT_VARIABLE _output)
    if(NOT _result EQUAL 0)
        file(REMOVE "${EXECUTABLE}" "${_debug}" "${_stripped}")
        string(JOIN " " _command ${ARGN})
        message(FATAL_ERROR "objcopy ${_command} failed (${_result}): ${_errors}${_output}")
    endif()
    if(_errors)
        message(NOTICE "${_errors}")
    endif()
endfunction()

run_objcopy(--only-keep-debug "${EXECUTABLE}" "${_debug}")
# The link holds the debug file's name without its folder: a debugger looks
# for it beside the executable (and in the system's debug folders).
run_objcopy(--strip-debug "--add-gnu-debuglink=${_debug}" "${EXECUTABLE}" "${_stripped}")
file(RENAME "${_stripped}" "${EXECUTABLE}")
# The debug file keeps the executable's headers but none of its code.
file(CHMOD "${_debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
