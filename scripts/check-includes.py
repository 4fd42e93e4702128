#!/usr/bin/env python3
"""Fails on an include that breaks the folder rules of scripts/include-rules.txt.

Usage: scripts/check-includes.py [ROOT]   (ROOT: the source tree, by default this script's parent)
Prints one line per broken include ("FILE:LINE: includes X, which FOLDER/ may not") and exits 1
when there is any, 2 when the rules themselves are wrong.
"""
import glob
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE = re.compile(r'\.(h|hpp|cpp|cc)$')


class RuleError(Exception):
    pass


def parse_rules(path):
    rules, exceptions = {}, set()
    with open(path, encoding='utf-8') as lines:
        for number, raw in enumerate(lines, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            where = f'{path}:{number}'
            if line.startswith('except '):
                head, _, reason = line[len('except '):].partition(':')
                parts = head.split()
                if len(parts) != 2 or not reason.strip():
                    raise RuleError(f'{where}: write "except FILE INCLUDE: REASON"')
                exceptions.add((parts[0], parts[1]))
                continue
            folder, colon, allowed = line.partition(':')
            folder = folder.strip()
            if not colon or not folder.endswith('/') or folder in rules:
                raise RuleError(f'{where}: write "FOLDER/: ALLOWED..." once per folder')
            rules[folder] = allowed.split()
    return rules, exceptions


def qt_modules():
    """Header name -> Qt module, from the installed Qt headers."""
    modules = {}
    roots = glob.glob('/usr/include/*/qt6') + glob.glob('/usr/include/qt6')
    for root in roots:
        for module in os.listdir(root):
            folder = os.path.join(root, module)
            if module.startswith('Qt') and os.path.isdir(folder):
                for header in os.listdir(folder):
                    modules.setdefault(header, module)
    return modules


def rule_for(path, rules):
    folders = [folder for folder in rules if path.startswith(folder)]
    return max(folders, key=len) if folders else None


def ours_allowed(included, allowed):
    folder = os.path.dirname(included) + '/'
    for entry in allowed:
        if entry.endswith('/**'):
            if folder.startswith(entry[:-2]):
                return True
        elif entry.endswith('/') and folder == entry:
            return True
    return False


def qt_allowed(module, allowed):
    return any(entry == 'Qt*' or entry == module for entry in allowed)


def qt_module_of(header, modules):
    if '/' in header:
        module = header.split('/', 1)[0]
        return module if module.startswith('Qt') else None
    return modules.get(header) if header[:1] in ('Q', 'q') else None


def check(root, rules, exceptions, modules):
    top = {path.split('/', 1)[0] for path in rules}
    files = []
    for folder in sorted(top):
        for base, _, names in os.walk(os.path.join(root, folder)):
            files += [os.path.relpath(os.path.join(base, name), root) for name in names]
    broken = []
    for path in sorted(files):
        folder = rule_for(path, rules)
        if folder is None or not SOURCE.search(path):
            continue
        allowed = rules[folder]
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as lines:
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quote, included = match.groups()
                if (path, included) in exceptions:
                    continue
                if quote == '"':
                    if '/' in included and included.split('/', 1)[0] in top | {'tests', 'bench',
                                                                             'fuzz', 'tools'}:
                        if not ours_allowed(included, allowed):
                            broken.append(f'{path}:{number}: includes {included}, '
                                          f'which {folder} may not')
                    continue
                module = qt_module_of(included, modules)
                if module is not None and not qt_allowed(module, allowed):
                    broken.append(f'{path}:{number}: includes <{included}> of {module}, '
                                  f'which {folder} may not')
    return broken


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), '..'))
    try:
        rules, exceptions = parse_rules(os.path.join(root, 'scripts', 'include-rules.txt'))
    except RuleError as error:
        print(error, file=sys.stderr)
        return 2
    broken = check(root, rules, exceptions, qt_modules())
    for line in broken:
        print(line)
    if broken:
        print(f'{len(broken)} include(s) break the folder rules (scripts/include-rules.txt, '
              'docs/overview.md)', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
