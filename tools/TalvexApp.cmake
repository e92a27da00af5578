# tools/TalvexApp.cmake
#
# Test applications: C and assembly sources compiled into i386 objects with
# the application flags, made into an image by talvex_image_builder, and
# either appended to a copy of the runtime executable or written as the six
# files of development mode; the builders are the build machine's own
# programs (cmake/host_tools.cmake). And CTest tests that run such an
# application and compare its standard output, standard error and exit code
# byte for byte with expected files.
#
#   talvex_add_app(NAME SOURCES src...
#                  [MODE appended|dat]             (default appended)
#                  [ENTRY function]                (default: talvex_main, else the first
#                                                   function of the first source)
#                  [RESOURCES type id file ...]    (type: four characters)
#                  [PLUGINS name dll ...]          (plug-in libraries, as 'TLPl' resources;
#                                                   dll: a file or a talvex_add_plugin_dll target)
#                  [OPTION_TEXT text] [RAW_OPTIONS file...]
#                  [DAMAGE damage...] [NO_SYMBOLS]
#                  [UNCHECKED_NAMES]               (calls of names the runtime lacks are left
#                                                   for the loader to report)
#                  [DEBUG]                         (a debug build: TALVEX_DEBUG_BUILD defined,
#                                                   so TALVEX_LINE calls the line hook; symbols kept)
#                  [DEFINITIONS name[=value]...]   (-D options for the sources)
#                  [RUNTIME target])               (default talvex)
#     appended: ${CMAKE_CURRENT_BINARY_DIR}/NAME, a copy of the runtime with the image
#     dat:      ${CMAKE_CURRENT_BINARY_DIR}/NAME.dat/ with the six .dat files
#     The build target is NAME.image in both modes: a target may not bear the
#     name of a file it makes (the Ninja generator refuses two rules for one
#     path).
#
#   talvex_add_app_test(NAME APP app [ARGS arg...] [WORKING_DIRECTORY dir]
#                       [INPUT file] [EXPECT_STDOUT file] [EXPECT_STDERR file]
#                       [EXPECT_EXIT code] [TEMPORARY_FOLDER dir])
#     An appended application runs by itself (in WORKING_DIRECTORY, default
#     the current binary directory); a dat application runs as the plain
#     runtime inside its NAME.dat folder. A missing EXPECT_STDOUT or
#     EXPECT_STDERR expects no output at all; EXPECT_EXIT defaults to 0.
#     Everything runs through the emulator when the build uses one. The
#     application's TMPDIR is a folder of the run's own, or TEMPORARY_FOLDER
#     (emptied before the run and kept after it, for a test that looks at
#     what the run left there).

set(TALVEX_TOOLS_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Compiled code of an image keeps an EBP frame, reaches data only through
# absolute addresses (no PIC, no jump tables), and calls nothing that the
# runtime does not export (no stack protector, no builtins, no unwind tables).
# docs/own-application.md ("Building an application of your own") says why
# each flag is needed, and the image builder's --help lists the same code
# flags; the recipe's test checks that the three agree.
set(TALVEX_APP_CODE_FLAGS
    -m32 -O0 -fno-omit-frame-pointer -fno-pic -fno-pie -fno-jump-tables -fno-stack-protector
    -fcf-protection=none -ffreestanding -fno-builtin -fno-asynchronous-unwind-tables)
set(TALVEX_APP_WARNING_FLAGS -Wall -Wextra -Werror=implicit-function-declaration)
set(TALVEX_APP_FLAGS ${TALVEX_APP_CODE_FLAGS} ${TALVEX_APP_WARNING_FLAGS})
if(TALVEX_WERROR)
    list(APPEND TALVEX_APP_FLAGS -Werror)
endif()

# The command line of a build step that runs TOOL (a path: the image builder
# or the DLL builder, which are built for the build machine and run natively,
# see cmake/host_tools.cmake), into <out_var>. The time bound is for a step
# that hangs only, far above what a loaded machine takes; a step that
# reaches it fails with a message naming STEP.
set(TALVEX_BUILD_STEP_TIMEOUT 900 CACHE STRING
    "Seconds after which a build step that runs a tool is taken to hang")
function(talvex_build_time_command out_var tool step)
    set(${out_var} bash "${TALVEX_TOOLS_DIR}/run_build_step.sh" ${TALVEX_BUILD_STEP_TIMEOUT}
        "${step}" -- "${tool}" PARENT_SCOPE)
endfunction()

# Compiles SOURCES with the application flags, outside the directory's own
# compile options (a sanitizer build must not instrument application code),
# into ${CMAKE_CURRENT_BINARY_DIR}/<dir>/; the object paths go to <out_var>.
# DEFINITIONS are passed as -D options.
function(talvex_compile_app_objects out_var dir)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "SOURCES;DEFINITIONS")
    set(_objects "")
    foreach(_source IN LISTS ARG_SOURCES)
        get_filename_component(_path "${_source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        get_filename_component(_name "${_source}" NAME)
        set(_object "${CMAKE_CURRENT_BINARY_DIR}/${dir}/${_name}.o")
        if("${_object}" IN_LIST _objects)
            message(FATAL_ERROR "${dir}: two sources are named ${_name}; rename one")
        endif()
        set(_defines "")
        foreach(_definition IN LISTS ARG_DEFINITIONS)
            list(APPEND _defines "-D${_definition}")
        endforeach()
        add_custom_command(
            OUTPUT "${_object}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/${dir}"
            COMMAND ${CMAKE_C_COMPILER} ${TALVEX_APP_FLAGS} ${_defines}
                    -I${CMAKE_SOURCE_DIR} -MD -MF "${_object}.d" -c "${_path}" -o "${_object}"
            DEPENDS "${_path}"
            DEPFILE "${_object}.d"
            COMMENT "Compiling application object ${dir}/${_name}.o"
            VERBATIM)
        list(APPEND _objects "${_object}")
    endforeach()
    set(${out_var} "${_objects}" PARENT_SCOPE)
endfunction()

function(talvex_add_app NAME)
    cmake_parse_arguments(PARSE_ARGV 1 APP "NO_SYMBOLS;DEBUG;UNCHECKED_NAMES" "MODE;ENTRY;OPTION_TEXT;RUNTIME"
                          "SOURCES;RESOURCES;PLUGINS;RAW_OPTIONS;DAMAGE;DEFINITIONS")
    if(APP_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "talvex_add_app(${NAME}): unknown arguments ${APP_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT APP_SOURCES)
        message(FATAL_ERROR "talvex_add_app(${NAME}): no SOURCES")
    endif()
    if(NOT APP_MODE)
        set(APP_MODE appended)
    endif()
    if(NOT APP_MODE MATCHES "^(appended|dat)$")
        message(FATAL_ERROR "talvex_add_app(${NAME}): MODE is appended or dat, not ${APP_MODE}")
    endif()
    if(NOT APP_RUNTIME)
        set(APP_RUNTIME talvex)
    endif()

    # The debugger names the stack's methods from the symbols part.
    if(APP_DEBUG AND APP_NO_SYMBOLS)
        message(FATAL_ERROR "talvex_add_app(${NAME}): a DEBUG image keeps its symbols; drop NO_SYMBOLS")
    endif()
    set(_definitions ${APP_DEFINITIONS})
    if(APP_DEBUG)
        list(APPEND _definitions TALVEX_DEBUG_BUILD=1)
    endif()
    talvex_compile_app_objects(_objects "${NAME}.objects" SOURCES ${APP_SOURCES}
                               DEFINITIONS ${_definitions})

    set(_arguments "")
    set(_depends talvex_host_tools "${TALVEX_IMAGE_BUILDER}" ${_objects})
    if(APP_ENTRY)
        list(APPEND _arguments --entry "${APP_ENTRY}")
    endif()
    list(LENGTH APP_RESOURCES _count)
    math(EXPR _remainder "${_count} % 3")
    if(NOT _remainder EQUAL 0)
        message(FATAL_ERROR "talvex_add_app(${NAME}): RESOURCES takes triples: type id file")
    endif()
    while(APP_RESOURCES)
        list(POP_FRONT APP_RESOURCES _type _id _file)
        get_filename_component(_file "${_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND _arguments --resource "${_type}" "${_id}" "${_file}")
        list(APPEND _depends "${_file}")
    endwhile()
    list(LENGTH APP_PLUGINS _count)
    math(EXPR _remainder "${_count} % 2")
    if(NOT _remainder EQUAL 0)
        message(FATAL_ERROR "talvex_add_app(${NAME}): PLUGINS takes pairs: name dll")
    endif()
    while(APP_PLUGINS)
        list(POP_FRONT APP_PLUGINS _plugin_name _dll)
        if(TARGET ${_dll})
            get_target_property(_dll_file ${_dll} TALVEX_DLL_PATH)
            list(APPEND _depends ${_dll} "${_dll_file}")
        else()
            get_filename_component(_dll_file "${_dll}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
            list(APPEND _depends "${_dll_file}")
        endif()
        list(APPEND _arguments --plugin "${_plugin_name}" "${_dll_file}")
    endwhile()
    # An OPTION_TEXT given without a value is the empty option text.
    if(DEFINED APP_OPTION_TEXT OR "OPTION_TEXT" IN_LIST APP_KEYWORDS_MISSING_VALUES)
        list(APPEND _arguments --option-text "${APP_OPTION_TEXT}")
    endif()
    foreach(_file IN LISTS APP_RAW_OPTIONS)
        get_filename_component(_file "${_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND _arguments --raw-options "${_file}")
        list(APPEND _depends "${_file}")
    endforeach()
    foreach(_damage IN LISTS APP_DAMAGE)
        list(APPEND _arguments --damage "${_damage}")
    endforeach()
    if(APP_NO_SYMBOLS)
        list(APPEND _arguments --no-symbols)
    endif()
    if(APP_UNCHECKED_NAMES)
        list(APPEND _arguments --unchecked-names)
    endif()

    if(APP_MODE STREQUAL "appended")
        set(_path "${CMAKE_CURRENT_BINARY_DIR}/${NAME}")
        set(_outputs "${_path}")
        list(APPEND _arguments --output "${_path}" --runtime "$<TARGET_FILE:${APP_RUNTIME}>")
        list(APPEND _depends ${APP_RUNTIME})
        talvex_link_runtime_debug_info(${APP_RUNTIME} "${CMAKE_CURRENT_BINARY_DIR}")
    else()
        set(_path "${CMAKE_CURRENT_BINARY_DIR}/${NAME}.dat")
        set(_outputs "")
        foreach(_file import code data rsrc options symbols)
            list(APPEND _outputs "${_path}/${_file}.dat")
        endforeach()
        list(APPEND _arguments --dat-folder "${_path}")
    endif()

    talvex_build_time_command(_builder "${TALVEX_IMAGE_BUILDER}" "the image of ${NAME}")
    add_custom_command(
        OUTPUT ${_outputs}
        COMMAND ${_builder} ${_arguments} ${_objects}
        DEPENDS ${_depends}
        COMMENT "Building application image ${NAME} (${APP_MODE})"
        VERBATIM)
    add_custom_target(${NAME}.image ALL DEPENDS ${_outputs})
    set_target_properties(${NAME}.image PROPERTIES
        TALVEX_APP_MODE "${APP_MODE}"
        TALVEX_APP_PATH "${_path}"
        TALVEX_APP_RUNTIME "${APP_RUNTIME}")
endfunction()

# A plug-in library: SOURCES compiled with the application flags and wrapped
# into a 32-bit Windows DLL by talvex_pe_dll_builder, written to
# ${CMAKE_CURRENT_BINARY_DIR}/NAME.dll (build target NAME).
#
#   talvex_add_plugin_dll(NAME SOURCES src... [BASE address] [ENTRY symbol]
#                         [EXPORTS name[=symbol]...] [IMPORTS library:function...]
#                         [DEFINITIONS name[=value]...] [STRIP_RELOCATIONS]
#                         [TLS_DIRECTORY])
function(talvex_add_plugin_dll NAME)
    cmake_parse_arguments(PARSE_ARGV 1 DLL "STRIP_RELOCATIONS;TLS_DIRECTORY" "BASE;ENTRY"
                          "SOURCES;EXPORTS;IMPORTS;DEFINITIONS")
    if(DLL_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "talvex_add_plugin_dll(${NAME}): unknown arguments ${DLL_UNPARSED_ARGUMENTS}")
    endif()
    talvex_compile_app_objects(_objects "${NAME}.objects" SOURCES ${DLL_SOURCES}
                               DEFINITIONS ${DLL_DEFINITIONS})
    set(_path "${CMAKE_CURRENT_BINARY_DIR}/${NAME}.dll")
    set(_arguments --output "${_path}" --name "${NAME}.dll")
    if(DLL_BASE)
        list(APPEND _arguments --base "${DLL_BASE}")
    endif()
    if(DLL_ENTRY)
        list(APPEND _arguments --entry "${DLL_ENTRY}")
    endif()
    foreach(_export IN LISTS DLL_EXPORTS)
        list(APPEND _arguments --export "${_export}")
    endforeach()
    foreach(_import IN LISTS DLL_IMPORTS)
        list(APPEND _arguments --import "${_import}")
    endforeach()
    if(DLL_STRIP_RELOCATIONS)
        list(APPEND _arguments --strip-relocations)
    endif()
    if(DLL_TLS_DIRECTORY)
        list(APPEND _arguments --tls-directory)
    endif()
    talvex_build_time_command(_builder "${TALVEX_PE_DLL_BUILDER}" "the plug-in library ${NAME}.dll")
    add_custom_command(
        OUTPUT "${_path}"
        COMMAND ${_builder} ${_arguments} ${_objects}
        DEPENDS talvex_host_tools "${TALVEX_PE_DLL_BUILDER}" ${_objects}
        COMMENT "Building plug-in library ${NAME}.dll"
        VERBATIM)
    add_custom_target(${NAME} ALL DEPENDS "${_path}")
    set_target_properties(${NAME} PROPERTIES TALVEX_DLL_PATH "${_path}")
endfunction()

function(talvex_add_app_test NAME)
    cmake_parse_arguments(PARSE_ARGV 1 TEST ""
                          "APP;WORKING_DIRECTORY;INPUT;EXPECT_STDOUT;EXPECT_STDERR;EXPECT_EXIT;TEMPORARY_FOLDER" "ARGS")
    if(TEST_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "talvex_add_app_test(${NAME}): unknown arguments ${TEST_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT TEST_APP OR NOT TARGET ${TEST_APP}.image)
        message(FATAL_ERROR "talvex_add_app_test(${NAME}): APP must name an application of talvex_add_app")
    endif()
    get_target_property(_mode ${TEST_APP}.image TALVEX_APP_MODE)
    get_target_property(_path ${TEST_APP}.image TALVEX_APP_PATH)
    get_target_property(_runtime ${TEST_APP}.image TALVEX_APP_RUNTIME)
    if(NOT _mode)
        message(FATAL_ERROR "talvex_add_app_test(${NAME}): ${TEST_APP} was not made by talvex_add_app")
    endif()

    if(_mode STREQUAL "dat")
        if(TEST_WORKING_DIRECTORY)
            message(FATAL_ERROR "talvex_add_app_test(${NAME}): a dat application runs in its own "
                                "folder ${_path}; WORKING_DIRECTORY cannot be given")
        endif()
        set(_program "$<TARGET_FILE:${_runtime}>")
        set(_directory "${_path}")
    else()
        set(_program "${_path}")
        set(_directory "${CMAKE_CURRENT_BINARY_DIR}")
        if(TEST_WORKING_DIRECTORY)
            get_filename_component(_directory "${TEST_WORKING_DIRECTORY}" ABSOLUTE
                                   BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
        endif()
    endif()

    set(_script_arguments --cwd "${_directory}")
    foreach(_stream STDOUT STDERR)
        if(TEST_EXPECT_${_stream})
            get_filename_component(_file "${TEST_EXPECT_${_stream}}" ABSOLUTE
                                   BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
            string(TOLOWER "${_stream}" _option)
            list(APPEND _script_arguments --${_option} "${_file}")
        endif()
    endforeach()
    if(TEST_INPUT)
        get_filename_component(_file "${TEST_INPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND _script_arguments --stdin "${_file}")
    endif()
    if(NOT DEFINED TEST_EXPECT_EXIT)
        set(TEST_EXPECT_EXIT 0)
    endif()
    list(APPEND _script_arguments --exit "${TEST_EXPECT_EXIT}")
    if(TALVEX_EMULATOR)
        list(APPEND _script_arguments --emulator "${TALVEX_EMULATOR}")
    endif()
    if(TEST_TEMPORARY_FOLDER)
        get_filename_component(_folder "${TEST_TEMPORARY_FOLDER}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
        list(APPEND _script_arguments --temporary-folder "${_folder}")
    endif()

    # Each argument travels with a leading ":", so that an empty argument
    # survives CMake's lists; the script takes it off again.
    set(_program_arguments "")
    foreach(_argument IN LISTS TEST_ARGS)
        list(APPEND _program_arguments ":${_argument}")
    endforeach()
    add_test(NAME ${NAME}
             COMMAND bash "${TALVEX_TOOLS_DIR}/testing/run_and_compare.sh"
                     ${_script_arguments} -- "${_program}" ${_program_arguments})
endfunction()
