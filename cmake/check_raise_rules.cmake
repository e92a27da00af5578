# cmake/check_raise_rules.cmake
#
# Checks two rules of the raise protocol (runtime/exceptions/exception_raise.h) on the
# machine code of ARCHIVE, the runtime library, and fails the build on a
# break:
#   - a function that compiled code calls by name (each symbol that
#     ENTRIES, the generated symbol-table records, refers to) does not
#     realign the stack before it sets up its frame pointer: a raise
#     redirects the return address at [EBP+4], which such a prologue turns
#     into a copy (it pushes the return address again above the aligned
#     stack, and returns through the original). Realigning after
#     "mov %esp,%ebp" leaves [EBP+4] the slot that "ret" uses, and passes;
#   - no function keeps a frame of 4096 bytes or more, or one whose size is
#     only known at run time: the handler search ends at a frame that large,
#     and every runtime function may stand between compiled code and a raise.
#     Static initialisers are left out: they run before the image does, so
#     no raise from compiled code ever walks through them.
#
#   cmake -DARCHIVE=libtalvex_runtime.a -DENTRIES=symbol_table_entries.S -P check_raise_rules.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND objdump -d --no-show-raw-insn "${ARCHIVE}"
                OUTPUT_VARIABLE _listing RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${ARCHIVE}")
endif()

file(STRINGS "${ENTRIES}" _weak_lines REGEX "^ *\\.weak ")
set(_entry_points "")
foreach(_line IN LISTS _weak_lines)
    string(REGEX REPLACE "^ *\\.weak +" "" _symbol "${_line}")
    list(APPEND _entry_points "${_symbol}")
endforeach()
if(NOT _entry_points)
    message(FATAL_ERROR "${ENTRIES} names no symbols")
endif()

# Function labels; the frame pointer's set-up; realignments (and $-8, $-16,
# ... into ESP); constant frames (sub $N, ESP), whose size is checked below;
# and frames sized at run time (sub REG, ESP).
string(REGEX MATCHALL
       "\n[0-9a-f]+ <[^>]+>:|mov +%esp,%ebp|and +\\$0xf+[0-9a-f]*,%esp|sub +\\$0x[0-9a-f]+,%esp|sub +%e[a-z]+,%esp"
       _hits "${_listing}")
set(_function "")
set(_framed FALSE)
set(_realigned "")
set(_large "")
foreach(_hit IN LISTS _hits)
    if(_hit MATCHES "<([^>]+)>:")
        set(_function "${CMAKE_MATCH_1}")
        set(_framed FALSE)
    elseif(_hit MATCHES "^mov")
        set(_framed TRUE)
    elseif(_hit MATCHES "^and")
        if(NOT _framed AND "${_function}" IN_LIST _entry_points)
            list(APPEND _realigned "${_function}")
        endif()
    elseif("${_function}" MATCHES "__static_initialization_and_destruction|^_GLOBAL__sub_I_")
        # not between compiled code and a raise (see above)
    elseif(_hit MATCHES "^sub +\\$0x([0-9a-f]+),")
        # 4096 and more: at least four hexadecimal digits without leading zeros.
        string(REGEX REPLACE "^0+" "" _digits "${CMAKE_MATCH_1}")
        string(LENGTH "${_digits}" _length)
        if(_length GREATER 3)
            list(APPEND _large "${_function}")
        endif()
    else()
        list(APPEND _large "${_function} (sized at run time)")
    endif()
endforeach()
set(_problems "")
if(_realigned)
    list(REMOVE_DUPLICATES _realigned)
    string(REPLACE ";" "\n  " _names "${_realigned}")
    string(APPEND _problems
           "these entry points realign the stack before their frame pointer:\n  ${_names}\n")
endif()
if(_large)
    list(REMOVE_DUPLICATES _large)
    string(REPLACE ";" "\n  " _names "${_large}")
    string(APPEND _problems "these functions keep a frame of 4096 bytes or more:\n  ${_names}\n")
endif()
if(_problems)
    message(FATAL_ERROR "${_problems}(the rules are in runtime/exceptions/exception_raise.h)")
endif()
