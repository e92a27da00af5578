# Every case of a GoogleTest program is a CTest test of its own, named
# "<program>.<Suite>.<Case>", so that `ctest -j` spreads them and the time
# limit holds for one case, not for a whole subsystem.
#
#   talvex_add_gtest_program(TARGET [SLOW regex...] [PROPERTIES name value...])
#
# The cases are listed when CTest starts (through the emulator where the
# build uses one), not at build time, and again only after the program has
# been rebuilt. PROPERTIES go to every case. Cases whose "<Suite>.<Case>"
# matches one of the SLOW regular expressions (crash and kill tests, which
# run a program many times over) get the label "slow" and the longer limit
# TALVEX_SLOW_TEST_TIMEOUT instead of DART_TESTING_TIMEOUT.
include(GoogleTest)

set(TALVEX_SLOW_TEST_TIMEOUT 1800 CACHE STRING "Seconds after which a CTest test labelled slow fails")

function(talvex_add_gtest_program target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SLOW;PROPERTIES")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "talvex_add_gtest_program(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    # Listing the cases of a sanitized program under a loaded emulator takes
    # far longer than the module's 5 seconds.
    gtest_discover_tests(${target}
        TEST_PREFIX "${target}."
        TEST_LIST ${target}_TESTS
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 600
        PROPERTIES ${ARG_PROPERTIES})
    if(ARG_SLOW)
        list(JOIN ARG_SLOW "|" _slow)
        set(_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_slow_tests.cmake")
        # Read by CTest after the listing of the cases has defined them.
        file(WRITE "${_script}"
"foreach(_test IN LISTS ${target}_TESTS)
    if(_test MATCHES [==[^${target}\\.(${_slow})$]==])
        set_tests_properties(\"\${_test}\" PROPERTIES LABELS slow TIMEOUT ${TALVEX_SLOW_TEST_TIMEOUT})
    endif()
endforeach()
")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_script}")
    endif()
endfunction()
