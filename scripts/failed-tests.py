#!/usr/bin/env python3
"""Says what failed in a CTest run, from its log (build/Testing/Temporary/LastTest.log).

For each failed test: its name, the checks that failed (GoogleTest's failure lines), and for a
program run whole in a shuffled order, the seed of that order and the command that runs it again
in the same order. Printed last by the test command, where a shortened log still shows it.
"""
import re
import shlex
import sys

MAX_LINES_PER_TEST = 40
MAX_LINES = 160

TEST_START = re.compile(r"^\d+/\d+ Testing: (.+)$")
COMMAND = re.compile(r"^Command: (.+)$")
SEED = re.compile(r"^Shuffled with seed (-?\d+)$")
FAILURE = re.compile(r": Failure$|\[  FAILED  \]")


def sections(lines):
    """Yields (name, lines) for each test the log holds."""
    name, body = None, []
    for line in lines:
        started = TEST_START.match(line)
        if started:
            if name is not None:
                yield name, body
            name, body = started.group(1), []
        elif name is not None:
            body.append(line)
    if name is not None:
        yield name, body


def replay(command_line, seed):
    """The whole run's command with its order fixed by the seed."""
    words = [w for w in shlex.split(command_line) if w != "--gtest_brief=1"]
    words = [w for w in words if not w.startswith("--gtest_random_seed=")]
    words.append(f"--gtest_random_seed={seed}")
    return "scripts/with-pipewire.sh " + shlex.join(words)


def failure_lines(body):
    """GoogleTest's failure lines with a few lines of what they say after each."""
    picked, keep = [], 0
    for line in body:
        if FAILURE.search(line):
            keep = 6
        if keep > 0:
            picked.append(line)
            keep -= 1
    return picked[:MAX_LINES_PER_TEST]


def report(lines):
    out = []
    for name, body in sections(lines):
        if not any(line.strip() == "Test Failed." or line.startswith("Test Failed")
                   for line in body) and not any("***Timeout" in line or "***Failed" in line
                                                 for line in body):
            continue
        out.append(f"-- {name}")
        command = next((COMMAND.match(l).group(1) for l in body if COMMAND.match(l)), None)
        seed = next((SEED.match(l).group(1) for l in body if SEED.match(l)), None)
        if seed is not None and command is not None:
            out.append(f"   shuffled with seed {seed}; again in the same order:")
            out.append(f"   {replay(command, seed)}")
        out.extend(failure_lines(body))
    return out


def main():
    if len(sys.argv) != 2:
        print("usage: failed-tests.py LastTest.log", file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], encoding="utf-8", errors="replace") as log:
            lines = log.read().splitlines()
    except OSError as error:
        print(f"cannot read the test log: {error}", file=sys.stderr)
        return 1
    out = report(lines)
    print("\n".join(out[:MAX_LINES]))
    if len(out) > MAX_LINES:
        print(f"... {len(out) - MAX_LINES} more lines in {sys.argv[1]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
