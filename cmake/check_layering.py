#!/usr/bin/env python3
"""Checks that every include between our folders points downwards, and every definition too.

The folder order and the declared exceptions come from the top CMakeLists.txt (passed in by CTest),
so the list and the check cannot drift apart.

Rules:
- a library folder's sources include only their own folder, folders listed before it, and the
  declared exceptions ("from>to"); no library folder includes app/;
- a folder's tests include what the folder may include, plus the shared test headers
  (`<folder>/tests/...`) of the folder itself and of folders below it;
- app/ stands on top and may include every folder; benchmarks and fuzzers are not checked;
- a routine declared in a header is defined in a source of the header's own folder, unless the
  pair "declaring folder>defining folder" is a declared definition exception: a class whose
  methods belong to two subsystems is declared once, and the higher one implements its share.
  Members are found by "Class::Member(" at file scope, free routines by name when no header of
  the defining folder declares the same name.

Usage:
  check_layering.py --root DIR --folders "core;geometry;..." --exceptions "core>geometry,..."
                    --definition-exceptions "plan>dosecalc,..."   (';' separates as well)
  check_layering.py ... --self-test     (an upward include and a definition in a later folder,
                                         planted in a scratch copy, must be caught)
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import header_names

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
SKIPPED_DIRS = {"bench", "fuzz"}
TOP = "app"


def source_files(root, folders):
    """Yields (path relative to root, owning folder, is_test) for every source of our folders."""
    for folder in folders + [TOP]:
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            rel_dir = os.path.relpath(dirpath, root)
            parts = rel_dir.split(os.sep)
            dirnames[:] = sorted(d for d in dirnames
                                 if not (len(parts) == 1 and d in SKIPPED_DIRS))
            is_test = len(parts) > 1 and parts[1] == "tests"
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(rel_dir, name), folder, is_test


def violations(root, folders, exceptions):
    rank = {f: i for i, f in enumerate(folders)}
    known = set(folders) | {TOP}
    allowed_extra = {}
    for pair in exceptions:
        src, dst = pair.split(">")
        allowed_extra.setdefault(src, set()).add(dst)

    def may_include(owner, target):
        if owner == TOP:
            return True
        if target == TOP:
            return False
        return rank[target] <= rank[owner] or target in allowed_extra.get(owner, set())

    found = []
    for rel, owner, is_test in source_files(root, folders):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                path = m.group(1).split("/")
                target = path[0]
                if len(path) < 2 or target not in known:
                    continue
                if is_test and len(path) > 2 and path[1] == "tests":
                    ok = owner == TOP or (target != TOP and rank[target] <= rank[owner])
                else:
                    ok = may_include(owner, target)
                if not ok:
                    found.append(f"{rel}:{number}: {owner} includes \"{m.group(1)}\", "
                                 f"but {target}/ does not stand below {owner}/")
    return found


def declarations(root, folders):
    """Maps each class to its declaring header, and each free routine name to its headers."""
    classes, free = {}, {}
    for rel, owner, is_test in source_files(root, folders):
        if is_test or not rel.endswith((".h", ".hpp")):
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for kind, name, cls, _ in header_names.declared_names(text):
            if kind == "type":
                classes.setdefault(name, rel)
            elif kind in ("routine", "property") and not cls:
                free.setdefault(name, []).append(rel)
    return classes, free


def definitions_out_of_order(root, folders, definition_exceptions):
    """Lists each definition that lies in a later folder than its declaration.

    Answers (messages, counts) where counts maps "low>high" to the number of such definitions,
    declared exceptions included, so that the exceptions can be reported with their size.
    """
    rank = {f: i for i, f in enumerate(folders + [TOP])}
    allowed = set(definition_exceptions)
    classes, free = declarations(root, folders)
    found, counts = [], {}
    for rel, owner, is_test in source_files(root, folders):
        if is_test or not rel.endswith((".cpp", ".cc")):
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for line, qualifier, name in header_names.defined_routines(text):
            if qualifier:
                header = classes.get(qualifier)
                shown = f"{qualifier}::{name}"
            else:
                headers = free.get(name, [])
                if any(h.split("/")[0] == owner for h in headers):
                    continue
                header = min(headers, key=lambda h: rank[h.split("/")[0]], default=None)
                shown = name
            if header is None:
                continue
            declared_in = header.split("/")[0]
            if rank[declared_in] >= rank[owner]:
                continue
            pair = f"{declared_in}>{owner}"
            counts[pair] = counts.get(pair, 0) + 1
            if pair not in allowed:
                found.append(f"{rel}:{line}: {shown} is declared in {header} but defined in "
                             f"{owner}/, a later folder")
    return found, counts


def self_test(root, folders, exceptions, definition_exceptions):
    """Copies the tree's sources into a scratch folder, adds one upward include, expects it named."""
    with tempfile.TemporaryDirectory() as scratch:
        for rel, _, _ in source_files(root, folders):
            dst = os.path.join(scratch, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copyfile(os.path.join(root, rel), dst)
        low, high = folders[0], folders[-1]
        bad = os.path.join(low, "layering_upward_probe.cpp")
        os.makedirs(os.path.join(scratch, low), exist_ok=True)
        with open(os.path.join(scratch, bad), "w") as f:
            f.write(f'// probe\n#include "{low}/types.h"\n#include "{high}/anything.h"\n')
        bad_app = os.path.join(high, "layering_app_probe.h")
        os.makedirs(os.path.join(scratch, high), exist_ok=True)
        with open(os.path.join(scratch, bad_app), "w") as f:
            f.write('#include "app/main_window.h"\n')
        # A test may use a lower folder's shared test header, never a higher folder's.
        bad_test = os.path.join(low, "tests", "layering_test_probe.cpp")
        os.makedirs(os.path.join(scratch, low, "tests"), exist_ok=True)
        with open(os.path.join(scratch, bad_test), "w") as f:
            f.write(f'#include "{high}/tests/support.h"\n')
        good_test = os.path.join(high, "tests", "layering_test_ok.cpp")
        os.makedirs(os.path.join(scratch, high, "tests"), exist_ok=True)
        with open(os.path.join(scratch, good_test), "w") as f:
            f.write(f'#include "{low}/tests/support.h"\n')
        # A member and a free routine declared low and defined in the highest library folder.
        with open(os.path.join(scratch, low, "layering_definition_probe.h"), "w") as f:
            f.write("class TLayeringProbe {\n public:\n  void Probe();\n};\n"
                    "int LayeringProbeRoutine(int n);\n")
        bad_def = os.path.join(high, "layering_definition_probe.cpp")
        with open(os.path.join(scratch, bad_def), "w") as f:
            f.write(f'#include "{low}/layering_definition_probe.h"\n\n'
                    "void TLayeringProbe::Probe() {}\n\n"
                    "int LayeringProbeRoutine(int n) {\n  return n;\n}\n")
        cmd = [sys.executable, os.path.abspath(__file__), "--root", scratch,
               "--folders", ";".join(folders), "--exceptions", ";".join(exceptions),
               "--definition-exceptions", ";".join(definition_exceptions)]
        run = subprocess.run(cmd, capture_output=True, text=True)
        expected = [f"{bad}:3:", f"{bad_app}:1:", f"{bad_test}:1:",
                    f"{bad_def}:3: TLayeringProbe::Probe is declared in",
                    f"{bad_def}:5: LayeringProbeRoutine is declared in"]
        missing = [e for e in expected if e not in run.stdout]
        unexpected = [l for l in run.stdout.splitlines() if l and not any(l.startswith(e) for e in expected)]
        if run.returncode == 0 or missing or unexpected:
            print("self-test failed: exit", run.returncode)
            print("missing:", missing)
            print("unexpected:", unexpected)
            print(run.stdout, run.stderr)
            return 1
        print("self-test: the upward includes and the out-of-order definitions were named:")
        print(run.stdout, end="")
        return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--folders", required=True)
    ap.add_argument("--exceptions", default="")
    ap.add_argument("--definition-exceptions", default="")
    ap.add_argument("--self-test", action="store_true")
    ap.add_argument("--counts", action="store_true",
                    help="print the declared-low/defined-high definitions per folder pair")
    args = ap.parse_args()
    folders = [f for f in args.folders.split(";") if f]
    exceptions = [e for e in re.split(r"[;,]", args.exceptions) if e]
    definition_exceptions = [e for e in re.split(r"[;,]", args.definition_exceptions) if e]
    for e in exceptions + definition_exceptions:
        if e.count(">") != 1 or any(p not in folders for p in e.split(">")):
            print(f"bad exception entry '{e}': expected 'from>to' with two library folders")
            return 2
    if args.self_test:
        return self_test(args.root, folders, exceptions, definition_exceptions)
    found = violations(args.root, folders, exceptions)
    late, counts = definitions_out_of_order(args.root, folders, definition_exceptions)
    found += late
    for line in found:
        print(line)
    if args.counts:
        for pair, n in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])):
            print(f"{pair}: {n}" + ("" if pair in definition_exceptions else " (not declared)"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
