#!/usr/bin/env python3
# tools/testing/check_readme_layout.py
#
# Fails when a folder of the source tree is not named in the "Layout"
# section of the manual's layout page (docs/layout.md), or a top-level
# folder not in the map of the tree in README.md ("A map of the tree"), so
# that the layout a newcomer reads stays the tree's. A folder is named by
# its path (`database/storage/`) or, inside the entry of the folder that
# holds it, by its own name (`storage/`). Folders that git does not track
# (build trees) are not looked at.
import os
import re
import subprocess
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')


def named_in(page, title):
    text = open(os.path.join(root, page), encoding='utf-8').read()
    match = re.search(r'^## ' + re.escape(title) + r'\n(.*?)(?=^## |\Z)', text, re.S | re.M)
    if not match:
        sys.exit(f'{page} has no "## {title}" section')
    return set(re.findall(r'`([^`\s]+)/`', match.group(1)))


layout_page = 'docs/layout.md'
named = named_in(layout_page, 'Layout')
mapped = named_in('README.md', 'A map of the tree')


def tracked_files():
    try:
        return subprocess.check_output(['git', '-C', root, 'ls-files'], text=True,
                                       stderr=subprocess.DEVNULL).splitlines()
    except (OSError, subprocess.CalledProcessError):
        # Not a checkout (an unpacked copy): every file but the build trees.
        found = []
        for folder, subfolders, names in os.walk(root):
            subfolders[:] = [d for d in subfolders if not d.startswith(('build', '.git'))]
            found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
        return found


files = tracked_files()
folders = set()
for path in files:
    folder = os.path.dirname(path)
    while folder:
        folders.add(folder)
        folder = os.path.dirname(folder)

missing = sorted(f for f in folders if f not in named and os.path.basename(f) not in named)
for folder in missing:
    print(f'{layout_page}: the layout does not name {folder}/')
unmapped = sorted(f for f in folders if '/' not in f and f not in mapped)
for folder in unmapped:
    print(f'README.md: the map of the tree does not name {folder}/')
sys.exit(1 if missing or unmapped else 0)
