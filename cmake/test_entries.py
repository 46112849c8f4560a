#!/usr/bin/env python3
"""Writes the CTest entries of one test executable, read from the executable's own test list.

CTest runs this before the tests whenever the executable is newer than the entries it wrote last
(see vemra_tests in cmake/vemra.cmake), so editing a test file never configures the build again.
The executable lists its tests with the file that declares each one; the file names its area in the
line "// CTest label: <area> [<need> ...]" near its top, with the needs a test run should know of
("peer": it starts another program; "slow": each of its tests runs for seconds). A test runs

  - in the one entry "<folder>:<area>" of its area, with the area's other tests, since a test
    process costs a tenth of a second of processor time to start (the Qt, gRPC and protobuf
    libraries) while most tests take a few milliseconds, and some areas' tests share what a process
    starts once (a QApplication, a fixture a suite builds for all its tests); GoogleTest's output
    names a failing test; or
  - in an entry of its own, "<folder>:<area>/<Suite>.<test>", when its file is "slow" and its area
    is not one whose tests must share a process: there the start costs nothing beside the test,
    a failure is named by the entry, and the long tests spread over the processors.

Every entry carries the label "<folder>:<area>" and the labels of its needs. A test file without a
label line, or with an area not on its folder's list, gives the failing entry "<folder>:labels",
which names the file.
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

NEEDS = ("peer", "slow")
LABEL_LINE = re.compile(r"^// CTest label: (.*)$")
AREA = re.compile(r"^[a-z][a-z0-9-]*$")


def cmake_quote(text):
    if "]==]" in text:
        raise ValueError(f"cannot quote {text!r}")
    return f"[==[{text}]==]"


def read_label(path, areas):
    """(area, needs) of a test file, or raises ValueError naming what is wrong."""
    found = []
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            match = LABEL_LINE.match(line.rstrip("\n"))
            if match:
                found.append(match.group(1).split())
    if not found:
        raise ValueError(f"{path} declares tests but has no line \"// CTest label: <area>\" near its top")
    if len(found) > 1:
        raise ValueError(f"{path} has {len(found)} CTest label lines; a file names one area")
    words = found[0]
    if not words or not AREA.match(words[0]):
        raise ValueError(f"{path}: the label line does not name an area")
    area, needs = words[0], words[1:]
    if area not in areas:
        raise ValueError(f"{path} names the area {area}, which is not on its folder's list: {' '.join(sorted(areas))}")
    for need in needs:
        if need not in NEEDS:
            raise ValueError(f"{path}: \"{need}\" is not a need a label line may name ({', '.join(NEEDS)})")
    return area, sorted(set(needs))


def list_tests(exe, environment=""):
    """[(full name, file, disabled)] in the executable's order. The executable lists its tests in
    the environment its entries run in ("NAME=value;..."), so that a sanitizer build reads the same
    suppressions when it lists as when it tests."""
    env = dict(os.environ)
    for item in environment.split(";"):
        name, equals, value = item.partition("=")
        if equals:
            env[name] = value
    with tempfile.TemporaryDirectory() as scratch:
        listing = os.path.join(scratch, "tests.json")
        subprocess.run([exe, "--gtest_list_tests", f"--gtest_output=json:{listing}"],
                       check=True, stdout=subprocess.DEVNULL, timeout=120, env=env)
        with open(listing, encoding="utf-8") as data:
            tree = json.load(data)
    tests = []
    for suite in tree.get("testsuites", []):
        for test in suite.get("testsuite", []):
            full = f"{suite['name']}.{test['name']}"
            disabled = suite["name"].startswith("DISABLED_") or test["name"].startswith("DISABLED_")
            # A relative file name is relative to the folder the compiler ran in, the build folder
            # that also holds the executable.
            path = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(exe)), test["file"]))
            tests.append((full, path, disabled))
    return tests


def entries(args):
    areas = set(args.areas)
    together = set(args.one_process)
    errors = []
    unknown = together - areas
    if unknown:
        errors.append(f"areas that run as one process are not on the folder's list: {' '.join(sorted(unknown))}")
    labels = {}
    by_area = {}
    try:
        tests = list_tests(args.exe, args.environment)
    except (subprocess.SubprocessError, OSError, ValueError, KeyError) as error:
        return [], [f"{args.exe} did not list its tests: {error}"]
    for full, path, disabled in tests:
        if path not in labels:
            try:
                labels[path] = read_label(path, areas)
            except (ValueError, OSError) as error:
                labels[path] = None
                errors.append(str(error))
        if labels[path] is None:
            continue
        area, needs = labels[path]
        by_area.setdefault(area, []).append((full, needs, disabled))
    for area in sorted(areas - set(by_area)):
        if not errors:
            errors.append(f"no test of {args.folder}/tests names the area {area}")
    result = []
    for area in sorted(by_area):
        label = f"{args.folder}:{area}"
        shared = [(full, needs) for full, needs, _ in by_area[area]
                  if area in together or "slow" not in needs]
        if shared:
            needs = sorted({need for _, test_needs in shared for need in test_needs})
            result.append((label, [full for full, _ in shared], [label] + needs, False))
        for full, needs, disabled in by_area[area]:
            if area not in together and "slow" in needs:
                result.append((f"{label}/{full}", [full], [label] + needs, disabled))
    return result, errors


def write_folder(spec):
    """Writes the entries of one folder (a dict of the spec file); returns its errors."""
    args = argparse.Namespace(**spec)
    result, errors = entries(args)
    lines = []
    env = cmake_quote(args.environment)
    for name, tests, labels, disabled in result:
        lines.append(f"add_test({cmake_quote(name)} {cmake_quote(args.exe)} "
                     f"{cmake_quote('--gtest_filter=' + ':'.join(tests))})")
        properties = f"LABELS {cmake_quote(';'.join(labels))} ENVIRONMENT {env}"
        if disabled:
            properties += " DISABLED TRUE"
        lines.append(f"set_tests_properties({cmake_quote(name)} PROPERTIES {properties})")
    if errors:
        name = f"{args.folder}:labels"
        lines.append(f"add_test({cmake_quote(name)} {cmake_quote(sys.executable)} -c "
                     f"{cmake_quote('import sys; sys.exit(sys.argv[1])')} {cmake_quote(chr(10).join(errors))})")
        lines.append(f"set_tests_properties({cmake_quote(name)} PROPERTIES LABELS labels)")
    scratch = args.output + ".new"
    with open(scratch, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    os.replace(scratch, args.output)
    return [f"{args.folder}: {error}" for error in errors]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--spec", required=True,
                        help="JSON: for each folder its exe, areas, one_process, environment and output")
    parser.add_argument("folders", nargs="+", help="the folders whose entries are written")
    args = parser.parse_args()
    with open(args.spec, encoding="utf-8") as data:
        specs = {spec["folder"]: spec for spec in json.load(data)}
    # The executables list their tests at once: CTest waits for the slowest, not for their sum.
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(args.folders)) as pool:
        for errors in pool.map(lambda folder: write_folder(specs[folder]), args.folders):
            for error in errors:
                print(error, file=sys.stderr)


if __name__ == "__main__":
    main()
