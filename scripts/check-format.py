#!/usr/bin/env python3
"""Fails on a C++ source whose lines are not as .clang-format lays them out.

Usage: scripts/check-format.py [ROOT]   (ROOT: the source tree, by default this script's parent)
Prints each file clang-format would change and how to fix it, and exits 1 when there is any, 2
when clang-format is missing.
"""
import os
import re
import shutil
import subprocess
import sys

SOURCE = re.compile(r'\.(h|hpp|cpp|cc)$')
# Build trees and what other projects wrote.
SKIPPED = {'.git', 'build', 'third_party'}


def sources(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders
                               if d not in SKIPPED and not d.startswith('build'))
        for name in sorted(files):
            if SOURCE.search(name):
                yield os.path.join(folder, name)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), '..'))
    tool = shutil.which('clang-format')
    if tool is None:
        print('clang-format is missing (scripts/install-deps.sh installs it)')
        return 2
    files = list(sources(root))
    unformatted = []
    for start in range(0, len(files), 200):
        batch = files[start:start + 200]
        run = subprocess.run([tool, '--dry-run', f'--style=file:{root}/.clang-format'] + batch,
                             capture_output=True, text=True, check=False)
        unformatted += sorted({line.split(':', 1)[0] for line in run.stderr.splitlines()
                               if ': warning: code should be clang-formatted' in line})
    for path in unformatted:
        print(f'{os.path.relpath(path, root)}: not formatted (clang-format -i {os.path.relpath(path, root)})')
    return 1 if unformatted else 0


if __name__ == '__main__':
    sys.exit(main())
