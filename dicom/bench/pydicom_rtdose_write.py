#!/usr/bin/python3
"""Times pydicom writing an RT Dose of the same grid the RT Dose benchmark writes, for comparison
in the same run.

Usage: pydicom_rtdose_write.py NX NY NZ REPEATS

The doses are (voxel index mod 60000) / 1000 Gy, as in the benchmark. Each repeat converts them to
16-bit thousandths in the writing order of a head-first-supine study (planes and rows downwards,
columns upwards), builds the data set with the RT Dose image elements and writes it to memory in
implicit VR little endian; the array is made once, outside the timing. One line per repeat: the
seconds it took.
"""

import io
import sys
import time

import numpy as np
import pydicom
from pydicom.dataset import Dataset


def main(argv):
    nx, ny, nz, repeats = (int(v) for v in argv[1:5])
    dose = ((np.arange(nx * ny * nz, dtype=np.int64) % 60000).astype(np.float64) / 1000).reshape(nz, ny, nx)
    for _ in range(repeats):
        start = time.perf_counter()
        ds = Dataset()
        ds.SpecificCharacterSet = "ISO_IR 100"
        ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.481.2"
        ds.SOPInstanceUID = "1.2.826.1.6.9.1"
        ds.Modality = "RTDOSE"
        ds.ImagePositionPatient = [-100.0, 100.0, 100.0]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.NumberOfFrames = nz
        ds.Rows = ny
        ds.Columns = nx
        ds.PixelSpacing = [2.5, 2.5]
        ds.BitsAllocated = 16
        ds.BitsStored = 16
        ds.HighBit = 15
        ds.PixelRepresentation = 0
        ds.DoseUnits = "GY"
        ds.DoseType = "PHYSICAL"
        ds.DoseSummationType = "PLAN"
        ds.GridFrameOffsetVector = [-2.5 * k for k in range(nz)]
        ds.DoseGridScaling = "0.00003"
        ds.PixelData = np.rint(dose[::-1, ::-1, :] * 1000).astype("<u2").tobytes()
        ds.is_little_endian = True
        ds.is_implicit_VR = True
        out = io.BytesIO()
        pydicom.dcmwrite(out, ds, write_like_original=True)
        print(f"{time.perf_counter() - start:.6f}", flush=True)


if __name__ == "__main__":
    main(sys.argv)
