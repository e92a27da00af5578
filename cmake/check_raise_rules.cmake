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
# The listing is read by cmake/check_raise_rules.awk, in one pass: the
# library of a sanitizer tree disassembles to millions of lines, and every
# link of the build waits for this check.
#
#   cmake -DARCHIVE=libtalvex_runtime.a -DENTRIES=symbol_table_entries.S -P check_raise_rules.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND objdump -d --no-show-raw-insn "${ARCHIVE}"
                COMMAND awk -v "entries=${ENTRIES}" -f "${CMAKE_CURRENT_LIST_DIR}/check_raise_rules.awk"
                OUTPUT_VARIABLE _found RESULTS_VARIABLE _results)
foreach(_result IN LISTS _results)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "objdump or the check of its listing failed on ${ARCHIVE} (${_results})")
    endif()
endforeach()

string(REGEX MATCHALL "realigned [^\n]+" _realigned "${_found}")
list(TRANSFORM _realigned REPLACE "^realigned " "")
string(REGEX MATCHALL "(large|sized) [^\n]+" _large "${_found}")
list(TRANSFORM _large REPLACE "^large " "")
list(TRANSFORM _large REPLACE "^sized (.*)$" "\\1 (sized at run time)")
set(_problems "")
if(_realigned)
    string(REPLACE ";" "\n  " _names "${_realigned}")
    string(APPEND _problems
           "these entry points realign the stack before their frame pointer:\n  ${_names}\n")
endif()
if(_large)
    string(REPLACE ";" "\n  " _names "${_large}")
    string(APPEND _problems "these functions keep a frame of 4096 bytes or more:\n  ${_names}\n")
endif()
if(_problems)
    message(FATAL_ERROR "${_problems}(the rules are in runtime/exceptions/exception_raise.h)")
endif()
