#!/usr/bin/env bash
# tools/testing/check_journal_layout.sh
#
# The journal's header, seals and records are drawn once, in
# database/storage/rollback_journal_layout.h: no other file of database/
# that reaches the journal (its name rollback_journal*, or including one of
# those headers) reads or writes a word of them by offset. What is looked
# for, outside comments: a Load or Put of a header, seal or record pointer
# (head, seal, bound, record, names starting so, and members so named) at itself or past it,
# such a pointer moved by a literal, and a record's layout spelt out
# ("4 + kPageSize"). Each finding is printed; any fails the check.
#
#   check_journal_layout.sh SOURCE_ROOT
set -u

root="${1:?usage: check_journal_layout.sh SOURCE_ROOT}"
cd "$root" || exit 2
layout=database/storage/rollback_journal_layout.h

files=$( { ls database/storage/rollback_journal* 2>/dev/null
           grep -rlE '#include "database/storage/rollback_journal' database/ ; } | sort -u | grep -vxF "$layout")

pointer='(m_)?(seal|bound|record|head)[A-Za-z0-9_]*(\.data\(\))?'
access="(Load(16|32|64)|PutBigEndian(16|32|64))\\(\\s*$pointer\\s*[,)+]"
moved="\\b$pointer\\s*\\+\\s*[0-9]"
spelt='\b4\s*\+\s*kPageSize\b'

found=$(for file in $files; do
            sed 's://.*$::' "$file" | grep -nE "$access|$moved|$spelt" | sed "s:^:$file\::"
        done)
if [ -n "$found" ]; then
    echo "journal fields read or written by offset outside $layout:"
    echo "$found"
    exit 1
fi
echo "no journal field by offset outside $layout ($(echo $files | wc -w) files looked at)"
