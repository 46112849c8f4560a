#!/usr/bin/python3
"""Reference timing for sagittal and frontal reconstruction: the same linear interpolation along z
(nearest pixel in the transverse plane) by scipy's map_coordinates(order=1) over a stack of raw
matrices. Prints the best time of one sagittal and one frontal slice in milliseconds.

usage: slice_reconstruction_reference.py SLICES SIDE PIXEL_MM SPACING_MM REPEATS
"""
import sys
import time

import numpy as np
from scipy.ndimage import map_coordinates

n, side = int(sys.argv[1]), int(sys.argv[2])
pixel, spacing, repeats = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
rng = np.random.default_rng(20261214)
volume = rng.integers(900, 1300, size=(n, side, side), dtype=np.uint16)
zs = spacing * np.arange(n)
half = side * pixel / 2  # the matrices span -half .. half mm in x and y


def plane(sagittal, sr):
    # One output pixel per millimetre, as the reconstruction builds them.
    across = np.arange(-half, half)          # y for a sagittal slice, x for a frontal one
    along = np.arange(zs[0], zs[-1] + 0.5)   # z
    if sagittal:
        i, j = np.meshgrid(across, along, indexing='ij')
        y, z, x = i, j, np.full(i.shape, sr)
    else:
        i, j = np.meshgrid(along[::-1], across, indexing='ij')
        z, x, y = i, j, np.full(i.shape, sr)
    s = np.interp(z, zs, np.arange(n))
    r = np.clip(np.floor((y + half) / pixel), 0, side - 1)
    c = np.clip(np.floor((x + half) / pixel), 0, side - 1)
    v = map_coordinates(volume, [s.ravel(), r.ravel(), c.ravel()], order=1, output=np.float64)
    return np.clip(np.rint(v), 0, 65535).astype(np.uint16).reshape(i.shape)


for sagittal in (True, False):
    best = float('inf')
    for k in range(repeats):
        t = time.perf_counter()
        plane(sagittal, 0.5 + k % 7)
        best = min(best, time.perf_counter() - t)
    print(f"{best * 1e3:.3f}")
