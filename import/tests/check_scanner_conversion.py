#!/usr/bin/python3
"""Independent check of scanner-export conversions (depth doses cut at the surface).

Usage: check_scanner_conversion.py EXPORT MCC [EXPORT MCC ...]

Reads each scanner export and the MC2 file written from it and checks, scan by scan and row by
row: the curve type and diagonal flag, the scaling by the measurement unit, the sorting, the
removal of repeated positions, the cut at the surface, the signs of diagonal positions and the
two-decimal formatting. Prints every difference; exits 1 when there is one.
"""
import math
import sys


def read_lines(path):
    with open(path, 'rb') as f:
        text = f.read().decode('latin-1')
    return text.replace('\r\n', '\n').replace('\r', '\n').split('\n')


def export_scans(path):
    lines = read_lines(path)
    scans, i = [], 0
    while i < len(lines):
        if lines[i][:10].lower() == 'begin scan':
            body = []
            i += 1
            while lines[i][:8].lower() != 'end scan':
                body.append(lines[i])
                i += 1
            scans.append(body)
        i += 1
    out = []
    for body in scans:
        items = {}
        for l in body:
            f = l.split('\t')
            items.setdefault(f[0].lower(), f[1] if len(f) > 1 else '')
        unit = {'cm': 10.0, 'inch': 25.4}.get(items.get('measurement unit', '').strip().lower(), 1.0)
        start = next(k for k, l in enumerate(body) if l[:16].lower() == 'begin dose table')
        rows = []
        for l in body[start + 3:]:
            f = l.split('\t')
            if f[0].lower() == 'end dose table':
                break
            rows.append((float(f[1]), float(f[2]), float(f[3]), f[4]))
        out.append((items['summary scan type'].strip().lower(), unit, rows))
    return out


def mcc_scans(path):
    lines = [l.strip('\t') for l in read_lines(path)]
    scans, cur, data = [], None, None
    for l in lines:
        if l.startswith('BEGIN_SCAN ') or l.startswith('BEGIN_SCAN  '):
            cur, data = {'tags': {}, 'rows': []}, False
        elif l.startswith('END_SCAN ') or l.startswith('END_SCAN  '):
            scans.append(cur)
            cur = None
        elif cur is not None:
            if l == 'BEGIN_DATA':
                data = True
            elif l == 'END_DATA':
                data = False
            elif data:
                p, v = l.split('\t\t')
                cur['rows'].append((p, v))
            elif '=' in l:
                k, v = l.split('=', 1)
                cur['tags'][k] = v
    return scans


def two_decimals(v):
    s = '%.2f' % float('%.4e' % v)
    return '0.00' if s == '-0.00' else s


def expected_rows(kind, unit, rows):
    if kind == 'depth scan':
        ctype, diag = 'PDD', False
    else:
        dx = abs(rows[-1][0] - rows[0][0]) * unit
        dy = abs(rows[-1][1] - rows[0][1]) * unit
        diag = dx > 10 and dy > 10
        ctype = 'INPLANE_PROFILE' if diag or dy > dx else 'CROSSPLANE_PROFILE'
    axis = {'PDD': 2, 'CROSSPLANE_PROFILE': 0, 'INPLANE_PROFILE': 1}[ctype]
    rows = list(rows)
    if not diag:
        rows.sort(key=lambda r: r[axis])  # stable
        removed = True
        while removed:  # the literal repeated passes, from the end to the start
            removed = False
            j = len(rows) - 2
            while j >= 0:
                if abs(rows[j + 1][axis] - rows[j][axis]) <= 0.001:
                    del rows[j]
                    removed = True
                j -= 1
    if ctype == 'PDD':
        while rows and rows[0][2] < 0:
            z0, z1 = rows[0][2], rows[1][2]
            if z1 <= 0:
                del rows[0]
            else:
                v0, v1 = float(rows[0][3]), float(rows[1][3])
                v = v0 + (-z0) * (v1 - v0) / (z1 - z0)
                rows[0] = (rows[0][0], rows[0][1], 0.0, '%.10f' % float('%.9e' % v))
    out = []
    for k, (x, y, z, v) in enumerate(rows):
        x, y, z = x * unit, y * unit, z * unit
        p = (z, x, y)[[2, 0, 1].index(axis)]
        if diag:
            p = math.sqrt(x * x + y * y) * (-1 if k < len(rows) // 2 else 1)
        out.append((two_decimals(p), v))
    return ctype, 'FIRST_DIAGONAL' if diag else 'NOT_DIAGONAL', out


def main(args):
    errors = 0
    for export, mcc in zip(args[0::2], args[1::2]):
        ins, outs = export_scans(export), mcc_scans(mcc)
        if len(ins) != len(outs):
            print('%s: %d scans exported, %d written' % (export, len(ins), len(outs)))
            errors += 1
            continue
        for n, ((kind, unit, rows), got) in enumerate(zip(ins, outs), 1):
            ctype, diag, rows_expected = expected_rows(kind, unit, rows)
            for tag, want in (('SCAN_CURVETYPE', ctype), ('SCAN_DIAGONAL', diag)):
                if got['tags'].get(tag) != want:
                    print('%s scan %d: %s=%s, expected %s' % (export, n, tag, got['tags'].get(tag), want))
                    errors += 1
            if got['rows'] != rows_expected:
                print('%s scan %d: rows %s, expected %s' % (export, n, got['rows'], rows_expected))
                errors += 1
    print('checked %d files, %d differences' % (len(args) // 2, errors))
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
