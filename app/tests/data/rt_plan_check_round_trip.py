"""Compares RT Plan data sets element by element with pydicom: every set given as
<first>:<second>[:<third>]:<i|e> (bare data sets, implicit or explicit VR little endian). For each
set it prints "PAIR <n>", then one line per element in which the first two differ:
"DIFF\t<path>\t<first value>\t<second value>\t<third value>", the path made of the tags
(gggg,eeee) and item indices, the values as their raw bytes in Latin-1 ("<absent>" for a missing
element, "SQ <n>" for a sequence of n items; the third value is "<absent>" without a third file).

Usage: rt_plan_check_round_trip.py <set> ...
"""
import sys

from pydicom.filebase import DicomBytesIO
from pydicom.filereader import read_dataset


def load(path, implicit):
    with open(path, 'rb') as f:
        data = f.read()
    return read_dataset(DicomBytesIO(data), implicit, True)


def flatten(ds, prefix, out):
    for tag in sorted(ds.keys()):
        raw = ds.get_item(tag)
        name = prefix + '(%04X,%04X)' % (tag.group, tag.element)
        elem = ds[tag]
        if elem.VR == 'SQ':
            out[name] = 'SQ %d' % len(elem.value)
            for i, it in enumerate(elem.value):
                flatten(it, name + '[%d]' % i, out)
        else:
            value = raw.value if raw.value is not None else b''
            out[name] = value.decode('latin-1') if isinstance(value, bytes) else str(value)


def main():
    for n, pair in enumerate(sys.argv[1:]):
        *files, syntax = pair.split(':')
        flat = []
        for f in files:
            flat.append({})
            flatten(load(f, syntax == 'i'), '', flat[-1])
        a, b = flat[0], flat[1]
        c = flat[2] if len(flat) > 2 else {}
        print('PAIR %d' % n)
        for key in sorted(set(a) | set(b)):
            va, vb = a.get(key, '<absent>'), b.get(key, '<absent>')
            if va != vb:
                vc = c.get(key, '<absent>')
                print('DIFF\t%s\t%s\t%s\t%s' % (key, va.replace('\t', ' '), vb.replace('\t', ' '), vc.replace('\t', ' ')))
    return 0


if __name__ == '__main__':
    sys.exit(main())
