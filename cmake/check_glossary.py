#!/usr/bin/env python3
"""Checks that every name a product header declares is English or has an entry in GLOSSARY.md.

The names checked are the types, the properties (`..._p`, with their `set..._p` setters counted as
the property) and the public routines declared in the headers of the library folders and app/
(tests, benchmarks and fuzzers are not product headers). A name is English when each of its words
is in the word list: the words are split at case changes, digits and underscores ("TKrivkaObrysu"
is T, Krivka, Obrysu), single letters and numbers always pass, and a capital run may carry the
type prefix T ("TMLC" passes when "mlc" is listed). Any other name needs a glossary table row
whose first cell is the name in backticks.

Usage:
  check_glossary.py --root DIR --folders "core;geometry;..." [--words FILE] [--glossary FILE]
  check_glossary.py ... --self-test   (unglossed names planted in a scratch copy must be named)
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import header_names

TOP = "app"
SKIPPED = {"tests", "bench", "fuzz"}
WORD = re.compile(r"[A-Z]+(?=[A-Z][a-z])|[A-Z]?[a-z]+|[A-Z]+|\d+")
ENTRY = re.compile(r"^\|\s*`([^`]+)`\s*\|")


def product_headers(root, folders):
    """Yields (path relative to root) of every product header, in folder order."""
    for folder in folders + [TOP]:
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            rel_dir = os.path.relpath(dirpath, root)
            dirnames[:] = sorted(d for d in dirnames
                                 if not (rel_dir == folder and d in SKIPPED))
            for name in sorted(filenames):
                if name.endswith((".h", ".hpp")):
                    yield os.path.join(rel_dir, name)


def checked_names(root, folders):
    """Answers {name: (kind, first declaring header)} for the types, properties and routines."""
    found = {}
    for rel in product_headers(root, folders):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        types = set()
        for kind, name, owner, _ in header_names.declared_names(text):
            if kind == "field":
                continue
            if kind == "type":
                types.add(name)
            if kind == "routine" and (name == owner or name in types):
                continue    # a constructor is named by its type
            if kind == "property" and re.match(r"set[A-Z_]", name):
                name = name[3:]
            found.setdefault(name, (kind, rel))
    return found


def is_english(name, words):
    for word in WORD.findall(name):
        w = word.lower()
        if len(w) == 1 or w.isdigit() or w in words:
            continue
        if word.isupper() and word.startswith("T") and w[1:] in words:
            continue
        return False
    return True


def glossary_entries(path):
    entries = set()
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = ENTRY.match(line)
                if m:
                    entries.add(m.group(1))
    return entries


def missing(root, folders, words_path, glossary_path):
    with open(words_path, encoding="utf-8") as f:
        words = {w.strip().lower() for w in f if w.strip() and not w.startswith("#")}
    entries = glossary_entries(glossary_path)
    lines = []
    for name, (kind, header) in checked_names(root, folders).items():
        if not is_english(name, words) and name not in entries:
            lines.append((header, name, kind))
    return [f"{h}: {n} ({k}) has no entry in GLOSSARY.md" for h, n, k in sorted(lines)]


def self_test(root, folders, words_path, glossary_path):
    """Plants a header with unglossed names in a scratch copy and expects exactly those named."""
    with tempfile.TemporaryDirectory() as scratch:
        for rel in product_headers(root, folders):
            dst = os.path.join(scratch, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copyfile(os.path.join(root, rel), dst)
        words = os.path.join(scratch, "words.txt")
        glossary = os.path.join(scratch, "GLOSSARY.md")
        shutil.copyfile(words_path, words)
        if os.path.exists(glossary_path):
            shutil.copyfile(glossary_path, glossary)
        probe = os.path.join(folders[0], "glossary_probe.h")
        os.makedirs(os.path.join(scratch, folders[0]), exist_ok=True)
        with open(os.path.join(scratch, probe), "w") as f:
            f.write("#pragma once\n"
                    "class TSondaSlovniku {\n"
                    " public:\n"
                    "  int Pocitadlo_p() const;\n"
                    "  void setPocitadlo_p(int v);\n"
                    "  void CountProbes();\n"        # English: must pass
                    " private:\n"
                    "  void SkrytaRutina();\n"       # not public: not checked
                    "};\n"
                    "void SpoctiSondu(int n);\n")
        cmd = [sys.executable, os.path.abspath(__file__), "--root", scratch,
               "--folders", ";".join(folders), "--words", words, "--glossary", glossary]
        run = subprocess.run(cmd, capture_output=True, text=True)
        expected = [f"{probe}: Pocitadlo_p (property)", f"{probe}: SpoctiSondu (routine)",
                    f"{probe}: TSondaSlovniku (type)"]
        named = [l for l in run.stdout.splitlines() if l.startswith(probe)]
        others = [l for l in run.stdout.splitlines() if " has no entry" in l and l not in named]
        if run.returncode == 0 or [n.split(" has")[0] for n in named] != expected or others:
            print("self-test failed: exit", run.returncode)
            print(run.stdout, run.stderr)
            return 1
        print("self-test: the unglossed names were named:")
        print("\n".join(named))
        return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--folders", required=True)
    ap.add_argument("--words", default=None, help="default: cmake/english_words.txt under root")
    ap.add_argument("--glossary", default=None, help="default: GLOSSARY.md under root")
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    folders = [f for f in args.folders.split(";") if f]
    words = args.words or os.path.join(args.root, "cmake", "english_words.txt")
    glossary = args.glossary or os.path.join(args.root, "GLOSSARY.md")
    if args.self_test:
        return self_test(args.root, folders, words, glossary)
    found = missing(args.root, folders, words, glossary)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} name(s) need a row in GLOSSARY.md under their folder "
              "(or, if every word is English, the word in cmake/english_words.txt)")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
