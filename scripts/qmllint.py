#!/usr/bin/env python3
"""Runs qmllint over every QML file of the tray program (or over the QML files given) and fails
on any warning that scripts/qmllint-exclusions.txt does not name.

    scripts/qmllint.py QMLLINT SOURCE_DIR BUILD_DIR [QML_FILE...]

The modules `Velmora` and `Velmora.Model` are found in BUILD_DIR/qml (their qmldir and qmltypes,
written by the build). Each exclusion is one line: a regular expression for the message, one for
the text the warning points at (or `{id}`: an id of the same file), and the reason, separated by
" | ".
"""

import json
import pathlib
import re
import subprocess
import sys
import tempfile


def exclusions(path: pathlib.Path) -> list:
    rules = []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        parts = [part.strip() for part in line.split(" | ")]
        if len(parts) != 3 or not parts[2]:
            sys.exit(f"{path}:{number}: expected 'message | target | reason'")
        rules.append((re.compile(parts[0]), parts[1]))
    return rules


def excluded(rules, message: str, target: str, ids: set) -> bool:
    for pattern, wanted in rules:
        if not pattern.search(message):
            continue
        if wanted == "*" or (wanted == "{id}" and target in ids) or (
                wanted != "{id}" and re.fullmatch(wanted, target)):
            return True
    return False


def main() -> int:
    qmllint = sys.argv[1]
    source, build = pathlib.Path(sys.argv[2]).resolve(), pathlib.Path(sys.argv[3]).resolve()
    files = [pathlib.Path(f).resolve() for f in sys.argv[4:]] or sorted(
        (source / "Velmora/qml").rglob("*.qml"))
    rules = exclusions(source / "scripts/qmllint-exclusions.txt")
    with tempfile.TemporaryDirectory() as folder:
        report = pathlib.Path(folder) / "report.json"
        # Run in an empty folder: qmllint reads every qmltypes file of the folder it runs in.
        run = subprocess.run([qmllint, "-I", str(build / "qml"), "--json", str(report)] +
                             [str(f) for f in files],
                             capture_output=True, text=True, check=False, cwd=folder)
        if not report.exists():
            print(run.stdout, run.stderr, sep="\n")
            return 1
        results = json.loads(report.read_text())
    failures = []
    for result in results["files"]:
        path = pathlib.Path(result["filename"])
        text = path.read_text()
        ids = set(re.findall(r"\bid:\s*(\w+)", text))
        for warning in result["warnings"]:
            if warning["type"] not in ("warning", "critical"):
                continue
            start = warning.get("charOffset", 0)
            target = text[start:start + warning.get("length", 0)]
            if excluded(rules, warning["message"], target, ids):
                continue
            shown = path.relative_to(source) if path.is_relative_to(source) else path
            failures.append(f"{shown}:{warning.get('line', 0)}:"
                            f"{warning.get('column', 0)}: {warning['message']} [{target}]")
    for failure in failures:
        print(failure)
    print(f"qmllint: {len(files)} files, {len(failures)} warnings not excluded")
    return 1 if failures or len(results["files"]) != len(files) else 0


if __name__ == "__main__":
    sys.exit(main())
