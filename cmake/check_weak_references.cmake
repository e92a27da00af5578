# cmake/check_weak_references.cmake
#
# Fails the build when ARCHIVE, the runtime library, refers weakly to a
# symbol that none of its members defines. A weak reference that finds no
# definition is silently nil at run time, so a declaration whose name or
# linkage differs from the definition's (a C++ declaration of a C function,
# say) turns a working feature off without a word. The toolchain's own
# optional names (transactional memory, profiling, the C++ support library,
# the sanitizers, the thread library's probes) are weak by design and are
# left out.
#
#   cmake -DARCHIVE=libtalvex_runtime.a -P check_weak_references.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT NM)
    set(NM nm)
endif()
execute_process(COMMAND ${NM} -A "${ARCHIVE}"
                OUTPUT_VARIABLE _listing ERROR_VARIABLE _errors RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${ARCHIVE}: ${_errors}")
endif()

# Lines read "archive:member: [value] type name"; an undefined symbol has
# no value.
string(REPLACE ";" "\\;" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
# Each defined name becomes a variable of its own, so that the test for a
# definition is one look-up rather than a walk of thousands of names.
set(_weak "")
foreach(_line IN LISTS _lines)
    if(_line MATCHES ": *([wv]) +([^ ]+)$")
        list(APPEND _weak "${CMAKE_MATCH_2}")
    elseif(_line MATCHES ":[0-9a-fA-F]+ +[A-Za-z] +([^ ]+)$")
        set("_defines_${CMAKE_MATCH_1}" TRUE)
    endif()
endforeach()
list(REMOVE_DUPLICATES _weak)

set(_toolchain "^(_ITM_|__gmon_start__$|_Jv_RegisterClasses$|__cxa_|__asan_|__ubsan_|__lsan_|__sanitizer_|__tsan_|__pthread_|pthread_|__libc_|__gcov_)")
set(_unbound "")
foreach(_symbol IN LISTS _weak)
    if(_symbol MATCHES "${_toolchain}")
        continue()
    endif()
    if(NOT DEFINED "_defines_${_symbol}")
        list(APPEND _unbound "${_symbol}")
    endif()
endforeach()

if(_unbound)
    list(SORT _unbound)
    set(_report "")
    foreach(_symbol IN LISTS _unbound)
        execute_process(COMMAND c++filt "${_symbol}" OUTPUT_VARIABLE _readable
                        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _filtered)
        if(NOT _filtered EQUAL 0 OR _readable STREQUAL "")
            set(_readable "${_symbol}")
        endif()
        if(_readable STREQUAL _symbol)
            string(APPEND _report "\n  ${_symbol}")
        else()
            string(APPEND _report "\n  ${_symbol} (${_readable})")
        endif()
    endforeach()
    message(FATAL_ERROR
        "${ARCHIVE} refers weakly to symbols that nothing in it defines; each stays nil at run time "
        "(check the declaration's name and its C or C++ linkage against the definition):${_report}")
endif()
