# A GoogleTest program runs as a few CTest tests, each one process that runs
# a share of its cases, so that `ctest -j` spreads the program over the
# cores while the start of a process (long under the emulator, and longer
# still for a sanitized program, which maps its shadow memory first) is paid
# a few times per program rather than once per case.
#
#   talvex_add_gtest_program(TARGET [SHARDS n] [SLOW pattern...] [PROPERTIES name value...])
#
# The cases are dealt out by GoogleTest's own sharding (GTEST_TOTAL_SHARDS
# and GTEST_SHARD_INDEX in the environment): case k of the program goes to
# share k mod n, whatever cases the program holds when it runs, so a case
# added to a program is run without a word here. The shares are CTest tests
# named "<program>.<i>of<n>"; a failing case fails its share, and its name
# is in the share's output ("[  FAILED  ] Suite.Case", or as the last
# "[ RUN      ]" line where the process died), which `ctest
# --output-on-failure` prints. To run one case alone:
# `<program> --gtest_filter=Suite.Case`.
#
# SHARDS (default TALVEX_GTEST_SHARDS) is chosen so that each share takes
# well under the time limit of a test, DART_TESTING_TIMEOUT, on a loaded
# machine through the emulator. Each SLOW pattern is a GoogleTest filter
# pattern ("Suite.Case", with * and ?), not a regular expression: the cases
# that match it (crash and kill tests, which run a program many times over)
# are left out of the shares and run together as one test of their own,
# "<program>.slow.<pattern>", labelled slow, with the longer limit
# TALVEX_SLOW_TEST_TIMEOUT. A SLOW pattern that matches no case fails its
# test, so that a renamed case is not quietly run under the shorter limit.
# PROPERTIES go to every test of the program.
set(TALVEX_SLOW_TEST_TIMEOUT 1800 CACHE STRING "Seconds after which a CTest test labelled slow fails")
set(TALVEX_GTEST_SHARDS 4 CACHE STRING "The number of processes a GoogleTest program's cases run in by default")

function(talvex_add_gtest_program target)
    # The program's sources are compiled eight to a unit, so that the headers
    # (GoogleTest's above all) are read, and the inline functions they use
    # compiled, once per eight sources rather than once per source: the test
    # programs' compile time halves. A test source's file-scope names must
    # differ from those of the other sources of its program. The unnamed
    # namespace of a unit holds types of several sources, which the compiler
    # would warn of as if they came from a header. A source that includes the
    # Winsock stand-in, whose names are the host's socket macros (FD_SETSIZE,
    # fd_set), is compiled alone, as the runtime's socket sources are.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    get_target_property(_sources ${target} SOURCES)
    foreach(_source IN LISTS _sources)
        if(_source MATCHES "\\.cpp$")
            file(STRINGS "${_source}" _winsock REGEX "^#include \"[a-z_/]*winsock[a-z_]*\\.h\"")
            if(_winsock)
                set_source_files_properties("${_source}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endif()
    endforeach()
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "SHARDS" "SLOW;PROPERTIES")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "talvex_add_gtest_program(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT ARG_SHARDS)
        set(ARG_SHARDS ${TALVEX_GTEST_SHARDS})
    endif()
    if(NOT ARG_SHARDS MATCHES "^[1-9][0-9]*$")
        message(FATAL_ERROR "talvex_add_gtest_program(${target}): SHARDS must be a positive number")
    endif()
    foreach(_pattern IN LISTS ARG_SLOW)
        # A regular expression's \. or .* would match no case's name.
        if(NOT _pattern MATCHES "^[A-Za-z0-9_]+\\.[A-Za-z0-9_*?/]+$")
            message(FATAL_ERROR "talvex_add_gtest_program(${target}): SLOW ${_pattern} is no "
                                "GoogleTest pattern of the form Suite.Case (with * and ?)")
        endif()
    endforeach()

    set(_shard_filter "")
    if(ARG_SLOW)
        list(JOIN ARG_SLOW ":" _slow)
        set(_shard_filter "--gtest_filter=-${_slow}")
    endif()
    math(EXPR _last "${ARG_SHARDS} - 1")
    foreach(_index RANGE ${_last})
        math(EXPR _number "${_index} + 1")
        set(_name "${target}.${_number}of${ARG_SHARDS}")
        add_test(NAME ${_name} COMMAND ${target} ${_shard_filter})
        if(ARG_PROPERTIES)
            set_tests_properties(${_name} PROPERTIES ${ARG_PROPERTIES})
        endif()
        set_property(TEST ${_name} APPEND PROPERTY ENVIRONMENT
                     GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${_index})
    endforeach()

    foreach(_pattern IN LISTS ARG_SLOW)
        string(REPLACE "*" "" _label "${_pattern}")
        string(REPLACE "?" "" _label "${_label}")
        set(_name "${target}.slow.${_label}")
        add_test(NAME ${_name} COMMAND ${target} --gtest_filter=${_pattern})
        if(ARG_PROPERTIES)
            set_tests_properties(${_name} PROPERTIES ${ARG_PROPERTIES})
        endif()
        # Started ahead of the shares where CTest has no times of an earlier
        # run, so that the longest tests do not start last and keep the run
        # waiting.
        set_tests_properties(${_name} PROPERTIES LABELS slow TIMEOUT ${TALVEX_SLOW_TEST_TIMEOUT} COST 1000
                             FAIL_REGULAR_EXPRESSION "\\[==========\\] Running 0 tests")
    endforeach()
endfunction()
