#!/usr/bin/env python3
# tools/testing/check_program_on_top.py
#
# Fails when a product file below program/ names a function, class or
# variable that program/ defines, so that program/ stays the top floor by
# its calls as well as by its includes: the subsystems reach what the
# program sets up only through hooks that it installs at start.
#
# It reads the runtime library's objects with nm: a name is program/'s when
# an object of program/ defines it and no object of another folder does (an
# inline function or a template emitted in several objects belongs to none);
# a product file names it when its object leaves it undefined. The generated
# symbol table (runtime/image/symbol_table_entries.S) binds compiled code to
# every entry point by weak reference, whoever defines it, and is not a
# caller. tests/ and bench/ may reach program/: they are not in the library.
#
#   check_program_on_top.py SOURCE_ROOT OBJECT_FOLDER [NM]
#
# It also fails when a slot through which a lower floor reaches a higher one
# is filled anywhere but in start-up's one list
# (program/start_up/start_up_hooks.cpp); the debugger stub fills its own
# three slots when a debug session connects.
#
# OBJECT_FOLDER is the library's object folder
# (build/CMakeFiles/talvex_runtime.dir), whose tree mirrors the sources';
# only the objects of sources that stand in SOURCE_ROOT are read, so that
# the object of a moved file left in the build tree counts for nothing.
import os
import subprocess
import sys

if len(sys.argv) < 3:
    sys.exit('usage: check_program_on_top.py SOURCE_ROOT OBJECT_FOLDER [NM]')
source_root = sys.argv[1]
objects_root = sys.argv[2]
nm = sys.argv[3] if len(sys.argv) > 3 else 'nm'

not_callers = {'runtime/image/symbol_table_entries.S'}


def objects():
    for folder, _, names in os.walk(objects_root):
        for name in names:
            if name.endswith('.o'):
                path = os.path.join(folder, name)
                source = os.path.relpath(path, objects_root)[:-len('.o')]
                if os.path.exists(os.path.join(source_root, source)):
                    yield source, path


def symbols(paths):
    """For each object, the names it defines and those it leaves undefined."""
    # One nm for every object: a run per object costs more than the reading.
    listing = subprocess.check_output([nm, '-P', '-A'] + paths, text=True)
    found = {path: (set(), set()) for path in paths}
    for line in listing.splitlines():
        path, _, rest = line.rpartition(': ')
        fields = rest.split()
        if path not in found or len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        defined, undefined = found[path]
        if kind in ('U', 'w', 'v'):
            undefined.add(name)
        elif kind.isupper() or kind == 'u':
            defined.add(name)
    return found


program_defines = set()
other_defines = set()
callers = {}
sources = sorted(objects())
if not sources:
    sys.exit(f'no objects under {objects_root}')
listed = symbols([path for _, path in sources])
for source, path in sources:
    defined, undefined = listed[path]
    if source.startswith('program/'):
        program_defines |= defined
    else:
        other_defines |= defined
        if source not in not_callers:
            callers[source] = undefined

program_only = program_defines - other_defines
called = sorted(set().union(*callers.values()) & program_only)
readable = dict(zip(called, subprocess.check_output(
    ['c++filt'], input='\n'.join(called), text=True).splitlines()))
found = [(source, name) for source in sorted(callers)
         for name in sorted(callers[source] & program_only)]
failed = False
if found:
    names = sorted({name for _, name in found})
    print('product files below program/ name what program/ defines:')
    for source, name in found:
        print(f'  {source}: {readable.get(name, name)}')
    print(f'{len(found)} references from {len({s for s, _ in found})} files '
          f'to {len(names)} names')
    failed = True
else:
    print(f'no product file below program/ names one of the {len(program_only)} '
          f'names program/ defines')

# The slots, by the function that fills each, and who may call it.
start_up_list = 'program/start_up/start_up_hooks.cpp'
slot_fillers = {name: {start_up_list} for name in (
    'RuntimeSetStringEncodingConverter', 'RuntimeSetStackTopHook',
    'RegisterStatementHooks', 'RuntimeSetPluginClassHooks',
    'RuntimeSetOutOfMemoryHook', 'RuntimeSetGlobalMethodTable',
    'RuntimeSetBackgroundStep', 'RuntimeSetMenuEnablingState',
    'RuntimeSetUnhandledExceptionEvent', 'RuntimeSetUnhandledExceptionHook')}
for name in ('RuntimeSetObjectDestroyHook', 'RuntimeSetRaiseHook',
             'RuntimeSetArrayDestroyHook'):
    slot_fillers[name] = {'debugger/debugger_stub.cpp'}
undefined_names = sorted({name for source, path in sources for name in listed[path][1]})
plain = dict(zip(undefined_names, subprocess.check_output(
    ['c++filt'], input='\n'.join(undefined_names), text=True).splitlines()))
misplaced = []
filled = set()
for source, path in sources:
    for name in listed[path][1]:
        filler = plain.get(name, name).split('(')[0]
        if filler in slot_fillers:
            filled.add(filler)
            if source not in slot_fillers[filler]:
                misplaced.append((source, filler))
if misplaced:
    print('slots filled outside start-up\'s list:')
    for source, filler in sorted(misplaced):
        print(f'  {source}: {filler}')
    failed = True
missing = sorted(set(slot_fillers) - filled)
if missing:
    # A filler that nobody calls is a slot left empty, or a name this list
    # no longer matches.
    print('slots that nothing fills: ' + ', '.join(missing))
    failed = True
if not failed:
    print(f'every one of the {len(slot_fillers)} slots is filled where its list says')
sys.exit(1 if failed else 0)
