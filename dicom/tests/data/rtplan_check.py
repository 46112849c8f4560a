#!/usr/bin/python3
"""Checks of written RT Plan data sets, shared by every test that writes RT Plans.

Usage: rtplan_check.py ALLOW_LIST FILE:CODE [FILE:CODE ...]

FILE is a bare data set (implicit or explicit VR little endian, no preamble), CODE the
destination's application code it was written for. For each file the script reads the data set
with pydicom and checks what a receiving system relies on (numbers of beams and control points,
unique beam numbers and resolving references, device positions, leaf pairs, weights, angles,
number and UID texts), then runs dciodvfy and keeps each "Error - " or "Warning - " line of its
standard error that no entry of the allow-list covers for that code.

Output, one finding a line:
  FAIL<TAB>FILE<TAB>message      a failed check or an unmatched dciodvfy line
  UNUSED<TAB>entry pattern       an allow-list entry that matched nothing in this run
The exit status is 0 when the script ran, whatever it found.

Allow-list lines: PATTERN<TAB>CODES<TAB>REASON; PATTERN a Python regular expression searched in
the message, CODES "*" or codes joined by ",", REASON one line. Empty lines and lines starting
with "#" are skipped.
"""

import math
import re
import subprocess
import sys

import pydicom
from pydicom import config

try:
    config.settings.reading_validation_mode = config.IGNORE
except AttributeError:
    pass

UID_RE = re.compile(r"^(0|[1-9][0-9]*)(\.(0|[1-9][0-9]*))*$")


def read_allow_list(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) < 3:
                raise SystemExit("allow-list line needs three tab-separated fields: " + line)
            codes = None if parts[1].strip() == "*" else {int(c) for c in parts[1].split(",")}
            entries.append({"pattern": parts[0], "re": re.compile(parts[0]), "codes": codes, "used": False})
    return entries


def raw_texts(value):
    """The value's texts as written."""
    if value is None or value == "":
        return []
    values = value if isinstance(value, (list, pydicom.multival.MultiValue)) else [value]
    out = []
    for v in values:
        s = getattr(v, "original_string", None)
        out.append(s if s is not None else str(v))
    return out


def numbers(elem):
    return [float(t) for t in raw_texts(elem.value)]


def walk(ds, fail):
    for elem in ds.iterall():
        if elem.VR == "DS":
            for t in raw_texts(elem.value):
                if len(t) > 16:
                    fail(f"{elem.tag} DS value '{t}' is longer than 16 characters")
                try:
                    x = float(t)
                except ValueError:
                    fail(f"{elem.tag} DS value '{t}' is not a number")
                    continue
                if not math.isfinite(x):
                    fail(f"{elem.tag} DS value '{t}' is not finite")
        elif elem.VR == "UI":
            for t in raw_texts(elem.value):
                t = t.rstrip("\0")
                if len(t) > 64 or not UID_RE.match(t):
                    fail(f"{elem.tag} UID '{t}' is not valid")


def check_plan(ds, fail):
    beams = list(ds.get("BeamSequence", []))
    groups = list(ds.get("FractionGroupSequence", []))
    if len(groups) != 1:
        fail(f"{len(groups)} fraction groups")
        return
    group = groups[0]
    refs = list(group.get("ReferencedBeamSequence", []))
    n = int(group.get("NumberOfBeams", -1))
    if n != len(refs) or n != len(beams):
        fail(f"Number of Beams {n}, {len(refs)} Referenced Beam items, {len(beams)} Beam items")
    numbers_ = [int(b.BeamNumber) for b in beams]
    if len(set(numbers_)) != len(numbers_):
        fail(f"beam numbers not unique: {numbers_}")
    for r in refs:
        if int(r.ReferencedBeamNumber) not in numbers_:
            fail(f"Referenced Beam Number {r.ReferencedBeamNumber} names no beam")
    setups = {int(s.PatientSetupNumber) for s in ds.get("PatientSetupSequence", [])}
    doses = {int(d.DoseReferenceNumber) for d in ds.get("DoseReferenceSequence", [])}
    for b in beams:
        check_beam(b, setups, doses, lambda m, b=b: fail(f"beam {b.BeamNumber}: {m}"))


def check_beam(b, setups, doses, fail):
    if "ReferencedPatientSetupNumber" in b and int(b.ReferencedPatientSetupNumber) not in setups:
        fail(f"Referenced Patient Setup Number {b.ReferencedPatientSetupNumber} names no setup")
    wedges = {int(w.WedgeNumber) for w in b.get("WedgeSequence", [])}
    devices = {}
    for d in b.get("BeamLimitingDeviceSequence", []):
        kind = d.RTBeamLimitingDeviceType
        devices[kind] = d
        if kind.startswith("MLC"):
            pairs = int(d.NumberOfLeafJawPairs)
            bounds = numbers(d[0x300A, 0x00BE]) if (0x300A, 0x00BE) in d else []
            if len(bounds) != pairs + 1:
                fail(f"{kind}: {len(bounds)} leaf boundaries for {pairs} pairs")
            if any(b2 <= b1 for b1, b2 in zip(bounds, bounds[1:])):
                fail(f"{kind}: leaf boundaries do not increase")
    cps = list(b.get("ControlPointSequence", []))
    if int(b.NumberOfControlPoints) != len(cps):
        fail(f"Number of Control Points {b.NumberOfControlPoints}, {len(cps)} items")
    if not cps:
        return
    final = float(b.get("FinalCumulativeMetersetWeight", 1))
    last = None
    for i, cp in enumerate(cps):
        where = f"control point {i}"
        if int(cp.ControlPointIndex) != i:
            fail(f"{where}: index {cp.ControlPointIndex}")
        positions = {p.RTBeamLimitingDeviceType: numbers(p[0x300A, 0x011C])
                     for p in cp.get("BeamLimitingDevicePositionSequence", [])}
        if i == 0 and set(positions) != set(devices):
            fail(f"{where} positions {sorted(positions)}, devices {sorted(devices)}")
        for kind, values in positions.items():
            if kind not in devices:
                fail(f"{where}: positions of {kind}, which is no device of the beam")
                continue
            pairs = int(devices[kind].NumberOfLeafJawPairs)
            if len(values) != 2 * pairs:
                fail(f"{where}: {len(values)} positions of {kind} for {pairs} pairs")
                continue
            for k in range(pairs):
                if values[k] > values[pairs + k]:
                    fail(f"{where}: {kind} pair {k} crosses ({values[k]} > {values[pairs + k]})")
        for tag in ((0x300A, 0x011E), (0x300A, 0x0120), (0x300A, 0x0122)):
            if tag in cp:
                for a in numbers(cp[tag]):
                    if not 0 <= a < 360:
                        fail(f"{where}: angle {pydicom.tag.Tag(tag)} = {a} outside [0, 360)")
        if (0x300A, 0x0134) in cp and numbers(cp[0x300A, 0x0134]):
            c = numbers(cp[0x300A, 0x0134])[0]
            if i == 0 and c != 0:
                fail(f"{where}: first cumulative weight {c}")
            if last is not None and c < last:
                fail(f"{where}: cumulative weight falls from {last} to {c}")
            last = c
        for w in cp.get("WedgePositionSequence", []):
            if int(w.ReferencedWedgeNumber) not in wedges:
                fail(f"{where}: Referenced Wedge Number {w.ReferencedWedgeNumber} names no wedge")
        for d in cp.get("ReferencedDoseReferenceSequence", []):
            if int(d.ReferencedDoseReferenceNumber) not in doses:
                fail(f"{where}: Referenced Dose Reference Number {d.ReferencedDoseReferenceNumber} names none")
    if last is None or abs(last - final) > 1e-9:
        fail(f"last cumulative weight {last}, final weight {final}")


def dciodvfy_lines(path):
    run = subprocess.run(["dciodvfy", path], capture_output=True, text=True, errors="replace", timeout=60)
    return [line.strip() for line in run.stderr.splitlines()
            if line.startswith("Error - ") or line.startswith("Warning - ")]


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    allow = read_allow_list(argv[1])
    for arg in argv[2:]:
        path, _, code_text = arg.rpartition(":")
        code = int(code_text)

        def fail(message, path=path):
            print(f"FAIL\t{path}\t{message}")

        try:
            ds = pydicom.dcmread(path, force=True)
            walk(ds, fail)
            check_plan(ds, fail)
        except Exception as e:  # a data set pydicom cannot read fails the file
            fail(f"pydicom: {type(e).__name__}: {e}")
        for line in dciodvfy_lines(path):
            matched = False
            for entry in allow:
                if (entry["codes"] is None or code in entry["codes"]) and entry["re"].search(line):
                    entry["used"] = True
                    matched = True
            if not matched:
                fail("dciodvfy: " + line)
    for entry in allow:
        if not entry["used"]:
            print(f"UNUSED\t{entry['pattern']}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
