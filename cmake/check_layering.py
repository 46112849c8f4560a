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
- a routine declared in a header is defined in a source of the header's own folder. Each
  definition in a later folder ("a crossing") needs a row in the definition ledger: the pair
  "declaring folder>defining folder" must be a declared definition exception, and the ledger must
  hold a row for the routine ("Class::routine", or the free routine's name) and its defining file
  whose count is the number of such definitions in that file. A crossing without a row, a count
  that is exceeded, a row whose crossings are fewer than its count or gone, a row of an undeclared
  pair and a declared pair without rows all fail, so no crossing is added without its row.
  Members are found by "Class::Member(" at file scope, free routines by name when no header of
  the defining folder declares the same name.

The ledger is a text file: "#" starts a comment; a line "[low>high] reason" opens a group of rows
of that pair sharing the reason; each row is "Class::routine  defining/file.cpp  count".
Every run prints the crossings per pair.

Usage:
  check_layering.py --root DIR --folders "core;geometry;..." --exceptions "core>geometry,..."
                    --definition-exceptions "plan>dosecalc,..."   (';' separates as well)
                    --ledger FILE
  check_layering.py ... --self-test     (upward includes, definitions in a later folder, a new
                                         routine and a new overload in a ledger pair and a stale
                                         ledger row, planted in a scratch copy, must be caught)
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


def crossings(root, folders):
    """Lists each definition that lies in a later folder than its declaration.

    Answers (pair "low>high", shown routine, defining file, line, declaring header) tuples.
    """
    rank = {f: i for i, f in enumerate(folders + [TOP])}
    classes, free = declarations(root, folders)
    found = []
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
            found.append((f"{declared_in}>{owner}", shown, rel.replace(os.sep, "/"), line, header))
    return found


LEDGER_GROUP = re.compile(r"^\[([\w]+>[\w]+)\]\s+\S")
LEDGER_ROW = re.compile(r"^(\S+)\s+(\S+)\s+(\d+)$")


def read_ledger(path, root):
    """Answers ({(pair, routine, file): (count, "file:line")}, problems) from a ledger file."""
    rows, problems, pair = {}, [], None
    shown_path = os.path.relpath(path, root)
    if shown_path.startswith(".."):
        shown_path = path
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            text = raw.split("#", 1)[0].strip()
            if not text:
                continue
            where = f"{shown_path}:{number}"
            group = LEDGER_GROUP.match(text)
            if group:
                pair = group.group(1)
                continue
            if text.startswith("["):
                problems.append(f"{where}: a group needs '[low>high]' followed by its reason")
                continue
            row = LEDGER_ROW.match(text)
            if not row or pair is None:
                problems.append(f"{where}: expected 'Class::routine  defining/file.cpp  count' "
                                "inside a '[low>high] reason' group")
                continue
            key = (pair, row.group(1), row.group(2))
            if key in rows:
                problems.append(f"{where}: a second row for {key[1]} in {key[2]}")
                continue
            rows[key] = (int(row.group(3)), where)
    return rows, problems


def ledger_violations(found, rows, definition_exceptions):
    """Compares the crossings with the ledger rows; answers the messages of every difference."""
    allowed = set(definition_exceptions)
    messages = []
    by_key = {}
    for pair, shown, rel, line, header in found:
        by_key.setdefault((pair, shown, rel), []).append((line, header))
    for (pair, shown, rel), places in sorted(by_key.items()):
        low, high = pair.split(">")
        if pair not in allowed:
            for line, header in places:
                messages.append(f"{rel}:{line}: {shown} is declared in {header} but defined in "
                                f"{high}/, a later folder")
            continue
        listed = rows.get((pair, shown, rel), (0, None))[0]
        if len(places) <= listed:
            continue
        for line, header in places[listed:]:
            if listed:
                messages.append(f"{rel}:{line}: {shown} is declared in {header} but defined in "
                                f"{high}/ {len(places)} times in this file; the definition ledger "
                                f"counts {listed}")
            else:
                messages.append(f"{rel}:{line}: {shown} is declared in {header} but defined in "
                                f"{high}/, and the definition ledger has no row for it")
    for (pair, shown, rel), (count, where) in sorted(rows.items(),
                                                     key=lambda kv: int(kv[1][1].rsplit(":", 1)[1])):
        actual = len(by_key.get((pair, shown, rel), []))
        if pair not in allowed:
            messages.append(f"{where}: the row of {shown} belongs to {pair}, which is not a "
                            "declared definition exception")
        elif actual < count:
            state = "is gone" if actual == 0 else f"now has {actual}"
            messages.append(f"{where}: the crossing {pair} {shown} in {rel} counted {count} "
                            f"{state}: lower or remove the row")
    rowed_pairs = {pair for pair, _, _ in rows}
    for pair in definition_exceptions:
        if pair not in rowed_pairs:
            messages.append(f"definition exception {pair} has no row in the definition ledger: "
                            "remove it from the list")
    return messages


def self_test(root, folders, exceptions, definition_exceptions, ledger):
    """Copies the tree's sources and the ledger into a scratch folder, plants faults, expects them named."""
    with tempfile.TemporaryDirectory() as scratch:
        for rel, _, _ in source_files(root, folders):
            dst = os.path.join(scratch, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copyfile(os.path.join(root, rel), dst)
        scratch_ledger = os.path.join(scratch, "cmake", "definition_ledger.txt")
        os.makedirs(os.path.dirname(scratch_ledger), exist_ok=True)
        shutil.copyfile(ledger, scratch_ledger)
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
        expected = [f"{bad}:3:", f"{bad_app}:1:", f"{bad_test}:1:",
                    f"{bad_def}:3: TLayeringProbe::Probe is declared in",
                    f"{bad_def}:5: LayeringProbeRoutine is declared in"]
        # In a pair the ledger already lists: a new member of a listed class, a second overload of
        # a listed routine in its own file, and a row whose crossing does not exist.
        rows, problems = read_ledger(ledger, root)
        member = next(((pair, routine, rel) for (pair, routine, rel), (_, where)
                       in sorted(rows.items(), key=lambda kv: int(kv[1][1].rsplit(":", 1)[1]))
                       if "::" in routine), None)
        if problems or member is None:
            print("self-test failed: the ledger has no member row to plant beside")
            print("\n".join(problems))
            return 1
        pair, routine, rel = member
        cls = routine.split("::")[0]
        new_member = os.path.join(pair.split(">")[1], "layering_ledger_probe.cpp")
        with open(os.path.join(scratch, new_member), "w") as f:
            f.write(f"// probe\n\nvoid {cls}::LayeringLedgerProbe() {{}}\n")
        def append(path, lines):
            """Appends lines after a blank line; answers the line number of the first."""
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            prefix = "" if text.endswith("\n") or not text else "\n"
            with open(path, "a") as f:
                f.write(prefix + "\n" + "".join(l + "\n" for l in lines))
            return text.count("\n") + len(prefix) + 2
        overload_line = append(os.path.join(scratch, rel), [f"void {routine}(int layering_probe) {{}}"])
        stale_line = append(scratch_ledger, [f"[{pair}] a probe", f"{cls}::LayeringGoneProbe  {rel}  1"]) + 1
        expected += [f"{new_member}:3: {cls}::LayeringLedgerProbe is declared in",
                     f"{rel}:{overload_line}: {routine} is declared in",
                     f"cmake/definition_ledger.txt:{stale_line}: the crossing {pair} {cls}::LayeringGoneProbe"]
        cmd = [sys.executable, os.path.abspath(__file__), "--root", scratch,
               "--folders", ";".join(folders), "--exceptions", ";".join(exceptions),
               "--definition-exceptions", ";".join(definition_exceptions),
               "--ledger", scratch_ledger]
        run = subprocess.run(cmd, capture_output=True, text=True)
        named = [l for l in run.stdout.splitlines() if l and ": " in l and not l.startswith(" ")
                 and not l.startswith("definition crossings")]
        missing = [e for e in expected if e not in run.stdout]
        unexpected = [l for l in named if not any(l.startswith(e) for e in expected)]
        if run.returncode == 0 or missing or unexpected:
            print("self-test failed: exit", run.returncode)
            print("missing:", missing)
            print("unexpected:", unexpected)
            print(run.stdout, run.stderr)
            return 1
        print("self-test: the upward includes, the out-of-order definitions and the ledger's "
              "new, overloaded and stale crossings were named:")
        print(run.stdout, end="")
        return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--folders", required=True)
    ap.add_argument("--exceptions", default="")
    ap.add_argument("--definition-exceptions", default="")
    ap.add_argument("--ledger", required=True, help="the definition ledger, one row per crossing")
    ap.add_argument("--self-test", action="store_true")
    ap.add_argument("--counts", action="store_true",
                    help="accepted for older callers: the counts per pair are printed on every run")
    args = ap.parse_args()
    folders = [f for f in args.folders.split(";") if f]
    exceptions = [e for e in re.split(r"[;,]", args.exceptions) if e]
    definition_exceptions = [e for e in re.split(r"[;,]", args.definition_exceptions) if e]
    for e in exceptions + definition_exceptions:
        if e.count(">") != 1 or any(p not in folders for p in e.split(">")):
            print(f"bad exception entry '{e}': expected 'from>to' with two library folders")
            return 2
    if args.self_test:
        return self_test(args.root, folders, exceptions, definition_exceptions, args.ledger)
    found = violations(args.root, folders, exceptions)
    crossed = crossings(args.root, folders)
    rows, problems = read_ledger(args.ledger, args.root)
    found += problems + ledger_violations(crossed, rows, definition_exceptions)
    for line in found:
        print(line)
    counts = {}
    for pair, _, _, _, _ in crossed:
        counts[pair] = counts.get(pair, 0) + 1
    print(f"definition crossings per pair (declared>defined), {len(crossed)} in all:")
    for pair, n in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"  {pair}: {n}" + ("" if pair in definition_exceptions else " (not declared)"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
