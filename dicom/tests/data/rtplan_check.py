#!/usr/bin/python3
"""Checks of written RT Plan, RT Dose, RT Structure Set, RT Image and CT and MR image data sets,
shared by every test that writes them.

Usage: rtplan_check.py ALLOW_LIST FILE:CODE [FILE:CODE ...]

FILE is a bare data set (implicit or explicit VR little endian, no preamble), CODE the
destination's application code it was written for. For each file the script reads the data set
with pydicom and checks what a receiving system relies on (numbers of beams and control points,
unique beam numbers and resolving references, device positions, leaf pairs, weights, angles,
number and UID texts), then runs dciodvfy and keeps each "Error - " or "Warning - " line of its
standard error that no entry of the allow-list covers for that object kind and code.

RT Dose and RT Structure Set files (by Modality) are read a second time with pydicom's
validation set to raise, every value nested items included being read. An RT Dose file's
geometry and doses and an RT Structure Set file's contours are checked against FILE.expect
when that file exists:
  dose                      first line
  X Y Z GRAY                one line per voxel or grid point: its patient position and its dose
  structures                first line
  slice UID                 one line per image of the study
  curve ROI X Y Z X Y Z...  one line per written curve, in the order written

RT Image, CT and MR files are read the same strict way; their pixels are checked against
FILE.expect when it exists:
  rtimage ROWS COLUMNS      first line of an RT Image: then one line per row in the order written
  image ROWS COLUMNS A B    first line of a CT or MR image: then the slice's matrix, one line per
                            row from its bottom row; the stored values are round((p - 1000 - B) / A)
                            (round(p / A) when negative, never below 0), mirrored as the written
                            patient position and image orientation say against the reference
                            orientation of that position
  point SET ROI C K I J     point K of curve C of ROI in the structure-set file SET must lie, by the
                            image's position, orientation and spacing, at the (fractional) matrix
                            position row I, column J (pixel centres at whole numbers) within the
                            written precision (0.0055 mm along each axis); each such point also
                            prints OFFSET<TAB>FILE<TAB>row, column and plane offsets in mm
A CT or MR image's pixels can be checked instead by where they lie, with nothing of the writer's
mirroring assumed: every pixel's centre is Image Position + column x column spacing x row
direction + row x row spacing x column direction:
  markers A B               first line: A and B the rescale, as above
  marker X Y Z P            the pixel whose centre lies at patient point (X, Y, Z), within 0.002 mm
                            along each axis, holds the stored value of matrix value P, and no other
                            pixel holds that stored value
  ramp V X Y Z GX GY GZ     every pixel whose centre lies in the box holds V + G . (C - (X, Y, Z))
                            stored, C its centre, within half a stored unit and what the image
                            position's three decimals move the ramp by
  box X0 X1 Y0 Y1 Z0 Z1     the box of the ramp lines after it (bounds within 0.001 mm)

RT Plan and RT Image files are checked against FILE.expect when it exists:
  isocentre X Y Z T         first line: every Isocenter Position (300A,012C), and there is one at
                            least, lies within T mm of (X, Y, Z) along each axis

Output, one finding a line:
  FAIL<TAB>FILE<TAB>message      a failed check or an unmatched dciodvfy line
  UNUSED<TAB>entry pattern       an allow-list entry that matched nothing in this run
The exit status is 0 when the script ran, whatever it found.

pydicom reads the files one after the other, each once, while dciodvfy runs on the files ahead of
it, as many at a time as there are processors the script may run on; every file's findings are
printed together, in the order of the arguments, so the output is the same whatever the number of
processors.

Allow-list lines: PATTERN<TAB>CODES<TAB>REASON; PATTERN a Python regular expression searched in
the message, CODES "*" or codes joined by ",", optionally after the object kinds and a colon
("RTDOSE:*", "RTDOSE,RTSTRUCT:0,11"; without kinds the entry is an RT Plan's), REASON one line.
An entry counts as unused only when the run held a file of its kind. Empty lines and lines
starting with "#" are skipped.
"""

import concurrent.futures
import io
import math
import os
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
            kinds, _, code_text = parts[1].strip().rpartition(":")
            kinds = set(kinds.split(",")) if kinds else {"RTPLAN"}
            codes = None if code_text == "*" else {int(c) for c in code_text.split(",")}
            entries.append({"pattern": parts[0], "re": re.compile(parts[0]), "kinds": kinds, "codes": codes,
                            "used": False})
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


# Leaf and jaw positions: nearly every number of a plan, so taken straight from their text where it
# is plainly valid (plain_texts) instead of through pydicom's number objects.
POSITIONS = pydicom.tag.Tag(0x300A, 0x011C)
PLAIN_DS = re.compile(rb"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:\\[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+))*")


def plain_texts(ds, tag):
    """The value texts of an element not yet read by pydicom whose DS text (its padding stripped
    as pydicom strips it) is nothing but plain decimal numbers of at most 16 characters, with no
    space, exponent or other text: texts that pass every check of walk. None for any other
    element, which then takes pydicom's way."""
    raw = ds.get_item(tag)
    if not isinstance(raw, pydicom.dataelem.RawDataElement) or raw.VR not in (None, "DS") or not raw.value:
        return None
    text = raw.value.rstrip(b" \0")
    if not PLAIN_DS.fullmatch(text):
        return None
    texts = text.split(b"\\")
    return texts if max(map(len, texts)) <= 16 else None


def position_numbers(item):
    """An item's leaf or jaw positions, as numbers(item[POSITIONS]) would give them."""
    texts = plain_texts(item, POSITIONS)
    return [float(t) for t in texts] if texts is not None else numbers(item[POSITIONS])


def walk(ds, fail):
    """Every element, nested items included, in pydicom's order: DS texts and UIDs."""
    for tag in sorted(ds.keys()):
        if tag == POSITIONS and plain_texts(ds, tag) is not None:
            continue  # plainly valid; left as read for check_beam
        elem = ds[tag]
        if elem.VR == "SQ":
            for item in elem.value:
                walk(item, fail)
        elif elem.VR == "DS":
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
        positions = {p.RTBeamLimitingDeviceType: position_numbers(p)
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
        weights = numbers(cp[0x300A, 0x0134]) if (0x300A, 0x0134) in cp else []
        if weights:
            c = weights[0]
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


def in_memory(path, data):
    """The file's bytes to read a data set from, named as the file so that messages name it."""
    f = io.BytesIO(data)
    f.name = path
    return f


def read_strictly(path, data=None):
    """The data set read with validation raising, every value read (nested items too); from the
    file's bytes when the caller has read them already."""
    previous = config.settings.reading_validation_mode
    config.settings.reading_validation_mode = config.RAISE
    try:
        ds = pydicom.dcmread(path if data is None else in_memory(path, data), force=True)
        for elem in ds.iterall():
            _ = elem.value
        # A bare data set names its transfer syntax nowhere; the pixel data needs it.
        ds.file_meta.TransferSyntaxUID = (pydicom.uid.ImplicitVRLittleEndian if ds.is_implicit_VR
                                          else pydicom.uid.ExplicitVRLittleEndian)
        return ds
    finally:
        config.settings.reading_validation_mode = previous


def read_expect(path):
    try:
        with open(path + ".expect", encoding="utf-8") as f:
            return [line.split() for line in f if line.strip()]
    except FileNotFoundError:
        return None


def check_dose(ds, expect, fail):
    import numpy as np
    rows, columns = int(ds.Rows), int(ds.Columns)
    frames = int(ds.get("NumberOfFrames", 1))
    pixels = ds.pixel_array.reshape(frames, rows, columns).astype(np.float64)
    scaling = float(ds.DoseGridScaling)
    if expect is None:
        return
    want = np.array([[float(v) for v in line] for line in expect[1:]])
    if want.shape[0] != frames * rows * columns:
        fail(f"{frames * rows * columns} pixels for {want.shape[0]} expected points")
        return
    position = np.array([float(v) for v in ds.ImagePositionPatient])
    o = [float(v) for v in ds.ImageOrientationPatient]
    along_row, along_column = np.array(o[:3]), np.array(o[3:])
    normal = np.cross(along_row, along_column)
    spacing = [float(v) for v in ds.PixelSpacing]  # between rows, between columns
    offsets = [float(v) for v in ds.GridFrameOffsetVector] if "GridFrameOffsetVector" in ds else [0.0]
    if len(offsets) != frames:
        fail(f"{len(offsets)} frame offsets for {frames} frames")
        return
    f, r, c = np.meshgrid(np.arange(frames), np.arange(rows), np.arange(columns), indexing="ij")
    points = (position + c.reshape(-1, 1) * spacing[1] * along_row + r.reshape(-1, 1) * spacing[0] * along_column
              + np.array(offsets)[f.reshape(-1)].reshape(-1, 1) * normal)
    distance = np.linalg.norm(points[:, None, :] - want[None, :, :3], axis=2)
    nearest = distance.argmin(axis=1)
    far = distance[np.arange(len(points)), nearest] > 0.01
    if far.any():
        k = int(np.argmax(far))
        fail(f"pixel {k} at {points[k].round(3).tolist()} lies at no voxel centre")
        return
    if len(set(nearest.tolist())) != len(nearest):
        fail("two pixels lie at the same voxel centre")
        return
    dose = pixels.reshape(-1) * scaling
    error = np.abs(dose - want[nearest, 3])
    if (error > scaling / 2 + 1e-9).any():
        k = int(np.argmax(error))
        fail(f"pixel {k}: {dose[k]} Gy stored, {want[nearest[k], 3]} Gy expected")


def check_structures(ds, expect, fail):
    numbers = [int(r.ROINumber) for r in ds.get("StructureSetROISequence", [])]
    contours = list(ds.get("ROIContourSequence", []))
    observations = list(ds.get("RTROIObservationsSequence", []))
    if [int(c.ReferencedROINumber) for c in contours] != numbers:
        fail("ROI Contour Sequence and Structure Set ROI Sequence name other ROIs")
    if [int(o.ReferencedROINumber) for o in observations] != numbers or \
            [int(o.ObservationNumber) for o in observations] != numbers:
        fail("RT ROI Observations Sequence and Structure Set ROI Sequence name other ROIs")
    images = set()
    for frame in ds.get("ReferencedFrameOfReferenceSequence", []):
        for study in frame.get("RTReferencedStudySequence", []):
            for series in study.get("RTReferencedSeriesSequence", []):
                images |= {str(i.ReferencedSOPInstanceUID) for i in series.get("ContourImageSequence", [])}
    slices = {line[1] for line in expect[1:] if line[0] == "slice"} if expect else None
    if slices is not None and not images <= slices:
        fail(f"the frame of reference names images that are no slice of the study: {sorted(images - slices)}")
    written = []
    for roi in contours:
        for c in roi.get("ContourSequence", []):
            data = [float(v) for v in c.ContourData]
            if len(data) != 3 * int(c.NumberOfContourPoints):
                fail(f"ROI {roi.ReferencedROINumber}: {len(data)} values for {c.NumberOfContourPoints} points")
            for i in c.get("ContourImageSequence", []):
                uid = str(i.ReferencedSOPInstanceUID)
                if uid not in images or (slices is not None and uid not in slices):
                    fail(f"ROI {roi.ReferencedROINumber}: contour image {uid} is no slice of the study")
            written.append((int(roi.ReferencedROINumber), data))
    if expect is None:
        return
    want = [(int(line[1]), [float(v) for v in line[2:]]) for line in expect[1:] if line[0] == "curve"]
    if [w[0] for w in written] != [w[0] for w in want] or [len(w[1]) for w in written] != [len(w[1]) for w in want]:
        fail(f"curves written {[(n, len(d) // 3) for n, d in written]}, expected {[(n, len(d) // 3) for n, d in want]}")
        return
    for (number, data), (_, points) in zip(written, want):
        worst = max((abs(a - b) for a, b in zip(data, points)), default=0.0)
        if worst > 0.005 + 1e-9:
            fail(f"ROI {number}: a contour point lies {worst:.4f} mm from the curve's point")


# The row and column directions an image of each patient position is expected to have.
REFERENCE_ORIENTATION = {
    "HFS": (1, 0, 0, 0, -1, 0), "HFP": (-1, 0, 0, 0, 1, 0), "FFS": (-1, 0, 0, 0, -1, 0), "FFP": (1, 0, 0, 0, 1, 0),
    "HFDR": (0, 1, 0, 1, 0, 0), "HFDL": (0, -1, 0, -1, 0, 0), "FFDR": (0, -1, 0, 1, 0, 0), "FFDL": (0, 1, 0, -1, 0, 0),
}


def mirroring(ds):
    """Whether the written rows and columns run against the position's reference orientation."""
    t = REFERENCE_ORIENTATION[str(ds.PatientPosition)]
    o = [float(v) for v in ds.ImageOrientationPatient]
    row, column = o[:3], o[3:]
    return (sum(a * b for a, b in zip(column, t[3:])) < 0,
            sum(a * b for a, b in zip(row, t[:3])) < 0)


def check_image(path, ds, expect, kind, fail):
    import numpy as np
    rows, columns = int(ds.Rows), int(ds.Columns)
    pixels = ds.pixel_array.reshape(rows, columns).astype(np.int64)
    stored, high = int(ds.BitsStored), int(ds.HighBit)
    if high != stored - 1:
        fail(f"High Bit {high} for {stored} bits stored")
    if int(pixels.max(initial=0)) >= 1 << stored:
        fail(f"a pixel of {int(pixels.max())} exceeds the {stored} bits stored")
    if expect is None:
        return
    head = expect[0]
    if head[0] == "markers":
        check_markers(ds, expect, fail)
        return
    if head[0] == "isocentre":
        check_isocentres(ds, expect, fail)
        return
    want_rows, want_columns = int(head[1]), int(head[2])
    matrix = np.array([[int(v) for v in line] for line in expect[1:] if line[0] != "point"], dtype=np.int64)
    if matrix.shape != (want_rows, want_columns):
        fail(f"the sidecar holds {matrix.shape} values for {want_rows} x {want_columns}")
        return
    mirror_rows = mirror_columns = False
    if head[0] == "image":
        a, b = float(head[3]), float(head[4])
        values = np.rint((matrix - 1000.0 - b) / a).astype(np.int64)
        values = np.where(values < 0, np.maximum(np.rint(matrix / a).astype(np.int64), 0), values)
        mirror_rows, mirror_columns = mirroring(ds)
        if mirror_rows:
            values = values[::-1, :]
        if mirror_columns:
            values = values[:, ::-1]
    else:
        values = matrix
    if values.shape != pixels.shape:
        fail(f"{rows} x {columns} pixels written, {values.shape[0]} x {values.shape[1]} expected")
        return
    wrong = np.argwhere(values != pixels)
    if len(wrong):
        r, c = wrong[0]
        fail(f"{len(wrong)} pixels differ; first at row {r}, column {c}: {pixels[r, c]} for {values[r, c]}")
    points = [line for line in expect[1:] if line[0] == "point"]
    if not points:
        return
    position = np.array([float(v) for v in ds.ImagePositionPatient])
    o = [float(v) for v in ds.ImageOrientationPatient]
    along_row, along_column = np.array(o[:3]), np.array(o[3:])
    normal = np.cross(along_row, along_column)
    spacing = [float(v) for v in ds.PixelSpacing]  # between rows, between columns
    sets = {}
    for _, set_path, roi, c, k, i, j in points:
        if set_path not in sets:
            sets[set_path] = read_strictly(set_path)
        contours = [r for r in sets[set_path].ROIContourSequence if int(r.ReferencedROINumber) == int(roi)]
        data = [float(v) for v in contours[0].ContourSequence[int(c)].ContourData]
        p = np.array(data[3 * int(k):3 * int(k) + 3])
        d = p - position
        row = float(d @ along_column) / spacing[0]
        column = float(d @ along_row) / spacing[1]
        if mirror_rows:
            row = want_rows - 1 - row
        if mirror_columns:
            column = want_columns - 1 - column
        # Offsets in millimetres: the contour's two decimals and the position's three allow
        # 0.005 + 0.0005 mm along each axis.
        di, dj, dz = (row - float(i)) * spacing[0], (column - float(j)) * spacing[1], float(d @ normal)
        print(f"OFFSET\t{path}\t{di:.4f} {dj:.4f} {dz:.4f}")
        if max(abs(di), abs(dj), abs(dz)) > 0.0055 + 1e-9:
            fail(f"contour point {k} of ROI {roi} lies at matrix pixel ({row:.4f}, {column:.4f}), {dz:.4f} mm "
                 f"off the image, not at ({i}, {j}) within the written precision")


def stored_value(p, a, b):
    """The stored value of matrix value p under the rescale: round((p - 1000 - b) / a), or
    round(p / a) when that is negative, never below 0 (halves to even)."""
    v = round((p - 1000.0 - b) / a)
    if v < 0:
        v = max(round(p / a), 0)
    return v


def check_markers(ds, expect, fail):
    import numpy as np
    rows, columns = int(ds.Rows), int(ds.Columns)
    pixels = ds.pixel_array.reshape(rows, columns).astype(np.int64)
    a, b = float(expect[0][1]), float(expect[0][2])
    position = np.array([float(v) for v in ds.ImagePositionPatient])
    o = [float(v) for v in ds.ImageOrientationPatient]
    along_row, along_column = np.array(o[:3]), np.array(o[3:])
    spacing = [float(v) for v in ds.PixelSpacing]  # between rows, between columns
    r, c = np.meshgrid(np.arange(rows), np.arange(columns), indexing="ij")
    centres = (position + c[..., None] * spacing[1] * along_row + r[..., None] * spacing[0] * along_column)
    box = None
    for line in expect[1:]:
        if line[0] == "marker":
            want = np.array([float(v) for v in line[1:4]])
            value = stored_value(int(line[4]), a, b)
            near = np.all(np.abs(centres - want) <= 0.002 + 1e-9, axis=2)
            holding = pixels == value
            if not near.any():
                fail(f"no pixel centre lies at {want.tolist()}")
            elif not holding[near].all():
                k = tuple(np.argwhere(near)[0])
                fail(f"the pixel at {want.tolist()} (row {k[0]}, column {k[1]}) holds {pixels[k]}, not {value}")
            elif int(holding.sum()) != int(near.sum()):
                k = tuple(np.argwhere(holding & ~near)[0])
                fail(f"value {value} of the pixel at {want.tolist()} also lies at "
                     f"{centres[k].round(3).tolist()} (row {k[0]}, column {k[1]})")
        elif line[0] == "box":
            box = np.array([float(v) for v in line[1:7]]).reshape(3, 2)
        elif line[0] == "ramp":
            if box is None:
                fail("a ramp without a box")
                return
            v0 = float(line[1])
            origin = np.array([float(v) for v in line[2:5]])
            gradient = np.array([float(v) for v in line[5:8]])
            inside = np.all((centres >= box[:, 0] - 0.001) & (centres <= box[:, 1] + 0.001), axis=2)
            if not inside.any():
                fail("no pixel centre lies in the ramp's box")
                continue
            want = v0 + (centres - origin) @ gradient
            # Half a stored unit, and what the position's three decimals move the ramp by.
            tolerance = 0.5 + 0.0005 * float(np.abs(gradient).sum()) + 1e-6
            error = np.where(inside, np.abs(pixels - want), 0.0)
            if (error > tolerance).any():
                k = tuple(np.argwhere(error > tolerance)[0])
                fail(f"{int((error > tolerance).sum())} of {int(inside.sum())} pixels off the ramp; first at row "
                     f"{k[0]}, column {k[1]} ({centres[k].round(4).tolist()}): {pixels[k]} for {want[k]:.3f}")


def check_isocentres(ds, expect, fail):
    want = [float(v) for v in expect[0][1:4]]
    tolerance = float(expect[0][4])
    found = [elem.value for elem in ds.iterall() if elem.tag == 0x300A012C]
    if not found:
        fail("no Isocenter Position")
    for value in found:
        got = [float(v) for v in value]
        worst = max(abs(g - w) for g, w in zip(got, want))
        if worst > tolerance + 1e-9:
            fail(f"an isocentre lies at {got}, {worst:.4f} mm from {want}")


def dciodvfy_lines(path):
    run = subprocess.run(["dciodvfy", path], capture_output=True, text=True, errors="replace", timeout=60)
    return [line.strip() for line in run.stderr.splitlines()
            if line.startswith("Error - ") or line.startswith("Warning - ")]


def processors():
    """The number of processors this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def check_with_pydicom(path, fail):
    """The file read once with pydicom and checked as its kind says; the kind (Modality)."""
    kind = "RTPLAN"
    try:
        with open(path, "rb") as f:
            data = f.read()
        ds = pydicom.dcmread(in_memory(path, data), force=True)
        kind = str(ds.get("Modality", "RTPLAN"))
        walk(ds, fail)
        if kind == "RTDOSE":
            check_dose(read_strictly(path, data), read_expect(path), fail)
        elif kind == "RTSTRUCT":
            check_structures(read_strictly(path, data), read_expect(path), fail)
        elif kind in ("RTIMAGE", "CT", "MR"):
            check_image(path, read_strictly(path, data), read_expect(path), kind, fail)
        else:
            check_plan(ds, fail)
            expect = read_expect(path)
            if expect and expect[0][0] == "isocentre":
                check_isocentres(ds, expect, fail)
    except Exception as e:  # a data set pydicom cannot read fails the file
        fail(f"pydicom: {type(e).__name__}: {e}")
    return kind


def check_dciodvfy_lines(lines, kind, code, allow, fail):
    """Fails each dciodvfy line no allow-list entry covers; marks the entries that cover one."""
    for line in lines:
        matched = False
        for entry in allow:
            if kind in entry["kinds"] and (entry["codes"] is None or code in entry["codes"]) and \
                    entry["re"].search(line):
                entry["used"] = True
                matched = True
        if not matched:
            fail("dciodvfy: " + line)


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    allow = read_allow_list(argv[1])
    jobs = []
    for arg in argv[2:]:
        path, _, code_text = arg.rpartition(":")
        jobs.append((path, int(code_text)))
    kinds_run = set()
    # dciodvfy, a process a file, runs on threads that only wait for it; pydicom stays on this
    # thread alone, since the reading validation mode it switches is one global setting.
    pool = concurrent.futures.ThreadPoolExecutor(processors())
    try:
        verdicts = [pool.submit(dciodvfy_lines, path) for path, _ in jobs]
        for (path, code), verdict in zip(jobs, verdicts):
            def fail(message, path=path):
                print(f"FAIL\t{path}\t{message}")

            kind = check_with_pydicom(path, fail)
            kinds_run.add(kind)
            check_dciodvfy_lines(verdict.result(), kind, code, allow, fail)
    finally:
        pool.shutdown(cancel_futures=True)  # after a failure, start no more dciodvfy
    for entry in allow:
        if not entry["used"] and entry["kinds"] & kinds_run:
            print(f"UNUSED\t{entry['pattern']}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
