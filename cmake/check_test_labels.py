#!/usr/bin/env python3
"""Checks the CTest entries against the test executables' own lists of their tests.

Every test an executable lists (--gtest_list_tests) must run in exactly one entry that carries an
area label of the executable's folder ("<folder>:<area>"), and every entry that runs a test
executable under such a label carries exactly one of them. Entries with no area label (the "fonts"
entries, which run drawing suites a second time) are not counted. A test named in no area, in two,
or an entry in two areas is named on the standard error, and the exit status is 1.

The entries are read as CTest sees them (ctest --show-only=json-v1) and each entry's GoogleTest
filter is applied to the executable's list here, the way GoogleTest applies it.
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile


def parse_list(text):
    """The full test names of a --gtest_list_tests output."""
    tests = []
    suite = None
    for line in text.splitlines():
        if not line.strip() or line.startswith("Running main() from "):
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
            if not suite.endswith("."):
                raise ValueError(f"unexpected line in a test list: {line!r}")
        else:
            if suite is None:
                raise ValueError(f"a test before any suite: {line!r}")
            tests.append(suite + line.split("#")[0].strip())
    return tests


def pattern_regex(pattern):
    return "".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in pattern)


def filter_matcher(gtest_filter):
    """A predicate on full test names, as GoogleTest reads --gtest_filter."""
    positive, _, negative = gtest_filter.partition("-")
    if not positive:
        positive = "*"
    pos = re.compile("|".join(f"(?:{pattern_regex(p)})" for p in positive.split(":") if p) or "(?!)")
    neg_parts = [p for p in negative.split(":") if p]
    neg = re.compile("|".join(f"(?:{pattern_regex(p)})" for p in neg_parts)) if neg_parts else None
    return lambda name: pos.fullmatch(name) is not None and (neg is None or neg.fullmatch(name) is None)


def entry_filter(command):
    found = None
    for arg in command[1:]:
        if arg.startswith("--gtest_filter="):
            found = arg[len("--gtest_filter="):]
    return "*" if found is None else found


def check(executables, entries):
    """Problems (strings) of `entries` [(name, command, labels)] against `executables` {folder: (path, tests)}."""
    problems = []
    by_path = {os.path.realpath(path): folder for folder, (path, _) in executables.items()}
    runs = {folder: {test: [] for test in tests} for folder, (_, tests) in executables.items()}
    for name, command, labels in entries:
        if not command:
            continue
        folder = by_path.get(os.path.realpath(command[0]))
        if folder is None:
            continue
        areas = [label for label in labels if label.startswith(folder + ":")]
        foreign = [label for label in labels if ":" in label and label not in areas]
        if foreign:
            problems.append(f"entry {name} runs {folder}'s tests under another folder's label: {' '.join(foreign)}")
        if not areas:
            continue
        if len(areas) > 1:
            problems.append(f"entry {name} carries {len(areas)} area labels: {' '.join(areas)}")
        matches = filter_matcher(entry_filter(command))
        for test, where in runs[folder].items():
            if matches(test):
                where.append(f"{name} ({' '.join(areas)})")
    for folder in sorted(runs):
        for test, where in runs[folder].items():
            if not where:
                problems.append(f"{folder}: {test} runs in no area entry")
            elif len(where) > 1:
                problems.append(f"{folder}: {test} runs in {len(where)} area entries: {'; '.join(where)}")
    return problems


def read_entries(ctest, build):
    shown = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                           check=True, capture_output=True, text=True).stdout
    entries = []
    for test in json.loads(shown).get("tests", []):
        labels = []
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                labels = prop.get("value", [])
        entries.append((test["name"], test.get("command", []), labels))
    return entries


def self_test():
    """Plants a test in no area, one in two areas and an entry in two areas; expects each named."""
    with tempfile.TemporaryDirectory() as scratch:
        exe = os.path.join(scratch, "core_tests")
        executables = {"core": (exe, ["A.one", "A.two", "B.three", "Inst/P.case/0", "C.four"])}
        entries = [
            ("core:a/A.one", [exe, "--gtest_filter=A.one"], ["core:a"]),
            ("core:a/A.two", [exe, "--gtest_filter=A.two"], ["core:a", "peer"]),
            ("core:b", [exe, "--gtest_filter=B.*:*/P.*"], ["core:b"]),
            ("core:c", [exe, "--gtest_filter=A.*-A.one"], ["core:c", "core:d"]),
            ("core:fonts", [exe, "--gtest_filter=*"], ["fonts"]),
        ]
        problems = check(executables, entries)
    expected = ["C.four runs in no area entry", "A.two runs in 2 area entries",
                "entry core:c carries 2 area labels"]
    missing = [e for e in expected if not any(e in p for p in problems)]
    unexpected = [p for p in problems if not any(e in p for e in expected)]
    if missing or unexpected:
        print("self-test: expected problems not named: " + "; ".join(missing), file=sys.stderr)
        print("self-test: problems not planted: " + "; ".join(unexpected), file=sys.stderr)
        return 1
    print(f"self-test: the {len(expected)} planted problems are named")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", help="the build folder whose CTest entries are checked")
    parser.add_argument("--ctest", default="ctest", help="the CTest program")
    parser.add_argument("executables", nargs="*", metavar="FOLDER=PATH", help="the test executables")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    def listed(item):
        folder, _, path = item.partition("=")
        try:
            out = subprocess.run([path, "--gtest_list_tests"], check=True, capture_output=True, text=True,
                                 timeout=120).stdout
            return folder, path, parse_list(out), None
        except (OSError, subprocess.SubprocessError, ValueError) as error:
            return folder, path, [], f"{folder}: {path} did not list its tests: {error}"

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, len(args.executables))) as pool:
        lists = list(pool.map(listed, args.executables))
    executables = {folder: (path, tests) for folder, path, tests, _ in lists}
    unlisted = [error for _, _, _, error in lists if error]
    problems = unlisted + check(executables, read_entries(args.ctest, args.build))
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    total = sum(len(tests) for _, tests in executables.values())
    print(f"each of the {total} tests of {len(executables)} executables runs in exactly one area entry")
    return 0


if __name__ == "__main__":
    sys.exit(main())
