#!/usr/bin/python3
"""Reads the objects written for one study the way a user's tools do, and reports where they
put things, so that a test can compare them with the planning library.

Usage: plastimatch_agree.py FOLDER ROI

FOLDER holds bare data sets (implicit or explicit VR little endian, no preamble): ct/*.dcm (the
images of one series), rtss.dcm (the structure set) and dose.dcm (an RT Dose). Each is first
given a preamble and file meta information with pydicom (nothing else changes), then plastimatch
converts the CT folder to a volume, the structure set to one label map per structure on that
volume's grid, and the dose to a dose volume. ROI is the name of the structure compared with the
CT's own body (voxels above -500 HU).

Output, one value a line:
  DICE d                   Dice of label map ROI and the CT's voxels above -500 HU
  CTMARK x y z             patient position of the centre of the CT's brightest voxel
  DOSEMARK x y z           patient position of the centre of the dose volume's highest voxel
  ERROR message            a step that failed
"""

import os
import subprocess
import sys
import zlib

import numpy as np
import pydicom
from pydicom.dataset import FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian


def to_part10(source, target):
    ds = pydicom.dcmread(source, force=True)
    implicit = ds.is_implicit_VR if ds.is_implicit_VR is not None else True
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = ImplicitVRLittleEndian if implicit else ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.is_implicit_VR = implicit
    ds.is_little_endian = True
    ds.save_as(target, write_like_original=False)


def read_mha(path):
    """The voxels (indexed [z, y, x]) and the header: offset, spacing, axis directions."""
    with open(path, "rb") as f:
        data = f.read()
    header = {}
    at = 0
    while True:
        end = data.index(b"\n", at)
        line = data[at:end].decode("latin-1").strip()
        at = end + 1
        key, _, value = line.partition("=")
        header[key.strip()] = value.strip()
        if key.strip() == "ElementDataFile":
            break
    if header["ElementDataFile"] != "LOCAL":
        raise SystemExit("ERROR\tdetached data in " + path)
    types = {"MET_SHORT": np.int16, "MET_USHORT": np.uint16, "MET_UCHAR": np.uint8, "MET_FLOAT": np.float32,
             "MET_INT": np.int32, "MET_UINT": np.uint32, "MET_DOUBLE": np.float64, "MET_CHAR": np.int8}
    dims = [int(v) for v in header["DimSize"].split()]
    raw = data[at:]
    if header.get("CompressedData", "False") == "True":
        raw = zlib.decompress(raw)
    voxels = np.frombuffer(raw, dtype=types[header["ElementType"]], count=dims[0] * dims[1] * dims[2])
    voxels = voxels.reshape(dims[2], dims[1], dims[0])
    offset = np.array([float(v) for v in header["Offset"].split()])
    spacing = np.array([float(v) for v in header["ElementSpacing"].split()])
    matrix = [float(v) for v in header.get("TransformMatrix", "1 0 0 0 1 0 0 0 1").split()]
    axes = [np.array(matrix[3 * k:3 * k + 3]) for k in range(3)]  # direction of axis x, y, z
    return voxels, offset, spacing, axes


def centre(index_zyx, offset, spacing, axes):
    k, j, i = (int(v) for v in index_zyx)
    return offset + i * spacing[0] * axes[0] + j * spacing[1] * axes[1] + k * spacing[2] * axes[2]


def run(command):
    done = subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=300)
    if done.returncode != 0:
        print("ERROR\t" + " ".join(command) + "\t" + (done.stdout + done.stderr).replace("\n", " ")[-2000:])
        sys.exit(0)


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    folder, roi = argv[1], argv[2]
    part10 = os.path.join(folder, "part10")
    os.makedirs(os.path.join(part10, "ct"), exist_ok=True)
    for name in sorted(os.listdir(os.path.join(folder, "ct"))):
        to_part10(os.path.join(folder, "ct", name), os.path.join(part10, "ct", name))
    to_part10(os.path.join(folder, "rtss.dcm"), os.path.join(part10, "rtss.dcm"))
    to_part10(os.path.join(folder, "dose.dcm"), os.path.join(part10, "dose.dcm"))

    ct_path = os.path.join(folder, "ct.mha")
    labels = os.path.join(folder, "labels")
    dose_path = os.path.join(folder, "dose.mha")
    run(["plastimatch", "convert", "--input", os.path.join(part10, "ct"), "--output-img", ct_path])
    run(["plastimatch", "convert", "--input", os.path.join(part10, "rtss.dcm"), "--referenced-ct",
         os.path.join(part10, "ct"), "--fixed", ct_path, "--output-prefix", labels, "--prefix-format", "mha"])
    run(["plastimatch", "convert", "--input", os.path.join(part10, "dose.dcm"), "--output-dose-img", dose_path])

    ct, ct_offset, ct_spacing, ct_axes = read_mha(ct_path)
    label_path = os.path.join(labels, roi + ".mha")
    if not os.path.exists(label_path):
        print("ERROR\tno label map " + label_path + " among " + " ".join(sorted(os.listdir(labels))))
        return
    label, l_offset, l_spacing, _ = read_mha(label_path)
    if label.shape != ct.shape or np.max(np.abs(l_offset - ct_offset)) > 1e-6:
        print(f"ERROR\tthe label map's grid {label.shape} at {l_offset} is not the CT's {ct.shape} at {ct_offset}")
        return
    body = ct > -500
    mask = label > 0
    total = int(body.sum()) + int(mask.sum())
    dice = 2.0 * int((body & mask).sum()) / total if total else 0.0
    print(f"DICE\t{dice:.6f}")
    mark = centre(np.unravel_index(int(np.argmax(ct)), ct.shape), ct_offset, ct_spacing, ct_axes)
    print("CTMARK\t" + " ".join(f"{v:.6f}" for v in mark))
    dose, d_offset, d_spacing, d_axes = read_mha(dose_path)
    mark = centre(np.unravel_index(int(np.argmax(dose)), dose.shape), d_offset, d_spacing, d_axes)
    print("DOSEMARK\t" + " ".join(f"{v:.6f}" for v in mark))


if __name__ == "__main__":
    main(sys.argv)
