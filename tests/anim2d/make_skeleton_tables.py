#!/usr/bin/python3
"""Expected values for skeleton2d_test.cpp: curved spans solved by scipy's brentq, and the world
matrices of a three-bone chain as numpy products. Prints C++ table rows."""
import math
import numpy as np
from scipy.optimize import brentq


def bezier(p1, p2, s):
    return 3 * p1 * s * (1 - s) ** 2 + 3 * p2 * s * s * (1 - s) + s ** 3


CURVES = [(0.25, 0.1, 0.25, 1.0), (0.42, 0.0, 0.58, 1.0), (0.1, 0.9, 0.9, 0.1), (0.7, -0.3, 0.2, 1.4)]
print("// curve c1x c1y c2x c2y, t, u")
for c in CURVES:
    for t in (0.05, 0.3, 0.5, 0.77, 0.95):
        s = brentq(lambda s: bezier(c[0], c[2], s) - t, 0.0, 1.0, xtol=1e-14)
        print(f"    {{{c[0]}f, {c[1]}f, {c[2]}f, {c[3]}f, {t}f, {bezier(c[1], c[3], s):.9f}f}},")


def rot(deg, sx, sy):
    r = math.radians(deg)
    return np.array([[math.cos(r), -math.sin(r)], [math.sin(r), math.cos(r)]]) @ np.diag([sx, sy])


# Bones: (x, y, angle, sx, sy, inheritRotation, inheritScale); bone 0 is the root at (100, 50).
CHAIN = [(100.0, 50.0, 20.0, 2.0, 1.0), (30.0, 0.0, 45.0, 1.0, -1.5), (10.0, 5.0, -60.0, 0.5, 2.0)]
print("// inheritRot inheritScale flipH flipV: worldX worldY m00 m01 m10 m11 for each bone")
for inherit_rot, inherit_scale, fh, fv in [(1, 1, 0, 0), (0, 1, 0, 0), (1, 0, 0, 0), (1, 1, 1, 0), (1, 1, 0, 1)]:
    out = []
    pos = ang = scl = m = None
    for i, (x, y, a, sx, sy) in enumerate(CHAIN):
        if i == 0:
            wx = 2 * x - x if fh else x
            wy = 2 * y - y if fv else y
            wpos = np.array([wx, wy])
            wa, ws = a, np.array([sx, sy])
        else:
            wpos = m @ np.array([x, y]) + pos
            wa = a + (ang if inherit_rot else 0.0)
            ws = np.array([sx, sy]) * (scl if inherit_scale else 1.0)
        wm = rot(wa, ws[0], ws[1])
        if fh:
            wm[0, :] = -wm[0, :]
        if fv:
            wm[1, :] = -wm[1, :]
        pos, ang, scl, m = wpos, wa, ws, wm
        out += [wpos[0], wpos[1], wm[0, 0], wm[0, 1], wm[1, 0], wm[1, 1]]
    print(f"    {{{inherit_rot}, {inherit_scale}, {fh}, {fv}, {{" + ", ".join(f"{v:.6f}f" for v in out) + "}},")
