#!/usr/bin/env python3
"""Checks that every name a product header declares is explained by GLOSSARY.md.

The names checked are the types, the properties (`..._p`, with their `set..._p` setters counted as
the property) and the public routines declared in the headers of the library folders and app/
(tests, benchmarks and fuzzers are not product headers). A name is split into words at case
changes, digits and underscores ("TKrivkaObrysu" is T, Krivka, Obrysu). It is explained when each
word is

  - English: in the word list (single letters and numbers always pass, and a capital run may carry
    the type prefix T: "TMLC" passes when "mlc" is listed), or
  - a form listed in the glossary's table of word stems (whole words, any case: the form `Obrysu`
    of the stem Obrys explains "Obrysu" and "OBRYSU", never "Obrysum"),

or when the glossary has a row for the name: `name` for every declaration of it, or
`Class::name` for the declaration in that class (a name several classes declare with different
meanings gets one row per class). The check fails, naming the header, on a name explained by
neither; it also fails on a row for a name no product header declares (a `Class::name` row whose
class declares no such member), on a stem form that is an English word (English words are read
as English, never as stems), and on a stem form that no checked name uses.

Usage:
  check_glossary.py --root DIR --folders "core;geometry;..." [--words FILE] [--glossary FILE]
  check_glossary.py ... --self-test   (faults planted in a scratch copy must be named)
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
STEM_ROW = re.compile(r"^\|\s*([^|`]+?)\s*\|([^|]*)\|")
STEM_SECTION = "## Word stems"
FORM = re.compile(r"`([A-Za-z]+)`")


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


def declarations(root, folders):
    """Answers (checked, declared).

    checked: {name: [(kind, owner, header)]} for the types, properties and routines, in header
    order; declared: the set of every name and of every (owner, name) a header declares publicly,
    fields included (a row may explain a field; it is stale only when nothing declares it).
    """
    checked, declared = {}, set()
    for rel in product_headers(root, folders):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        types = set()
        for kind, name, owner, _ in header_names.declared_names(text):
            if kind == "property" and re.match(r"set(?:[A-Z_]|[a-z][A-Z])", name):
                name = name[3:]     # setkV_p sets kV_p
            declared.add(name)
            declared.add((owner, name))
            if kind == "field":
                continue
            if kind == "type":
                types.add(name)
            if kind == "routine" and (name == owner or name in types):
                continue    # a constructor is named by its type
            entry = (kind, owner, rel)
            if entry not in checked.setdefault(name, []):
                checked[name].append(entry)
    return checked, declared


def read_words(path):
    with open(path, encoding="utf-8") as f:
        return {w.strip().lower() for w in f if w.strip() and not w.startswith("#")}


def unexplained_words(name, words, forms):
    """The words of a name that are neither English nor a stem form."""
    out = []
    for word in WORD.findall(name):
        w = word.lower()
        if len(w) == 1 or w.isdigit() or w in words or w in forms:
            continue
        if word.isupper() and word.startswith("T") and (w[1:] in words or w[1:] in forms):
            continue
        out.append(word)
    return out


def is_english(name, words):
    return not unexplained_words(name, words, set())


def read_glossary(path):
    """Answers (entries, forms): the row keys, and {form (lower case): stem} of the stem table."""
    entries, forms = set(), {}
    if not os.path.exists(path):
        return entries, forms
    section = ""
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                section = line.strip()
                continue
            if section == STEM_SECTION:
                m = STEM_ROW.match(line)
                if m:
                    for form in FORM.findall(m.group(2)):
                        forms[form.lower()] = m.group(1)
                continue
            m = ENTRY.match(line)
            if m:
                entries.add(m.group(1))
    return entries, forms


def problems(root, folders, words_path, glossary_path):
    words = read_words(words_path)
    entries, forms = read_glossary(glossary_path)
    checked, declared = declarations(root, folders)
    lines = []
    used = set()
    for name, decls in checked.items():
        for word in WORD.findall(name):
            w = word.lower()
            used.add(w)
            if word.isupper() and word.startswith("T"):
                used.add(w[1:])
        if not unexplained_words(name, words, forms) or name in entries:
            continue
        per_class = any(e.endswith("::" + name) for e in entries)
        for kind, owner, header in decls:
            if owner and f"{owner}::{name}" in entries:
                continue
            shown = f"{owner}::{name}" if per_class and owner else name
            lines.append(f"{header}: {shown} ({kind}) has no entry in GLOSSARY.md")
    for entry in sorted(entries):
        owner, _, name = entry.rpartition("::")
        if (owner, name) not in declared if owner else name not in declared:
            lines.append(f"GLOSSARY.md: row `{entry}` names nothing a product header declares")
    for form, stem in sorted(forms.items()):
        if form in words:
            lines.append(f"GLOSSARY.md: stem {stem}: form `{form}` is an English word")
        elif form not in used:
            lines.append(f"GLOSSARY.md: stem {stem}: no checked name uses the form `{form}`")
    return sorted(set(lines))


PROBE_HEADER = """#pragma once
class TSondaSlovniku {
 public:
  int Pocitadlo_p() const;
  void setPocitadlo_p(int v);
  void CountProbes();
  void SondyCount();
 private:
  void SkrytaRutina();
};
class TDruhaSonda {
 public:
  void Vyprazdni();
};
class TTretiSonda {
 public:
  void Vyprazdni();
};
void SpoctiSondu(int n);
"""
# SondyCount is English and a planted stem form, SkrytaRutina is not public, and TDruhaSonda's
# Vyprazdni has a row for its class: these pass. The rest must be named, Pocitadlo_p by its class
# because the name has a (stale) row for another class.
PROBE_ROWS = """
## Word stems

| stem | forms | meaning |
|---|---|---|
| Sonda | `Sondy`, `Polygon` | probe |

## probe/

| name | kind | meaning | declared in |
|---|---|---|---|
| `TDruhaSonda::Vyprazdni` | routine | empties the probe | `probe` |
| `TDruhaSonda::Pocitadlo_p` | property | a member the class does not declare | `probe` |
| `ZmizelaRutina` | routine | a routine nothing declares | `probe` |
"""


def self_test(root, folders, words_path, glossary_path):
    """Plants a header with unglossed names and stale rows in a scratch copy; expects them named."""
    with tempfile.TemporaryDirectory() as scratch:
        for rel in product_headers(root, folders):
            dst = os.path.join(scratch, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copyfile(os.path.join(root, rel), dst)
        words = os.path.join(scratch, "words.txt")
        glossary = os.path.join(scratch, "GLOSSARY.md")
        shutil.copyfile(words_path, words)
        text = ""
        if os.path.exists(glossary_path):
            with open(glossary_path, encoding="utf-8") as f:
                text = f.read()
        with open(glossary, "w", encoding="utf-8") as f:
            f.write(text.rstrip("\n") + "\n" + PROBE_ROWS)
        probe = os.path.join(folders[0], "glossary_probe.h")
        os.makedirs(os.path.join(scratch, folders[0]), exist_ok=True)
        with open(os.path.join(scratch, probe), "w") as f:
            f.write(PROBE_HEADER)
        cmd = [sys.executable, os.path.abspath(__file__), "--root", scratch,
               "--folders", ";".join(folders), "--words", words, "--glossary", glossary]
        run = subprocess.run(cmd, capture_output=True, text=True)
        expected = [
            "GLOSSARY.md: row `TDruhaSonda::Pocitadlo_p` names nothing a product header declares",
            "GLOSSARY.md: row `ZmizelaRutina` names nothing a product header declares",
            "GLOSSARY.md: stem Sonda: form `polygon` is an English word",
                        f"{probe}: SpoctiSondu (routine) has no entry in GLOSSARY.md",
            f"{probe}: TDruhaSonda (type) has no entry in GLOSSARY.md",
            f"{probe}: TSondaSlovniku (type) has no entry in GLOSSARY.md",
            f"{probe}: TSondaSlovniku::Pocitadlo_p (property) has no entry in GLOSSARY.md",
            f"{probe}: TTretiSonda (type) has no entry in GLOSSARY.md",
            f"{probe}: TTretiSonda::Vyprazdni (routine) has no entry in GLOSSARY.md",
        ]
        named = [l for l in run.stdout.splitlines()
                 if l.startswith(probe) or l.startswith("GLOSSARY.md:")]
        others = [l for l in run.stdout.splitlines()
                  if l not in named and not l.endswith("cmake/english_words.txt)")]
        if run.returncode == 0 or sorted(named) != sorted(expected) or others:
            print("self-test failed: exit", run.returncode)
            print("expected:\n" + "\n".join(expected))
            print("got:\n" + run.stdout, run.stderr)
            return 1
        print("self-test: the planted faults were named:")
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
    found = problems(args.root, folders, words, glossary)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} problem(s): a name needs a row in GLOSSARY.md under its folder, or its "
              "words in the stem table (or, if English, in cmake/english_words.txt)")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
