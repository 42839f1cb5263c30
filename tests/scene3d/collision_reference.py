"""Brute-force closest hits of segments against one-sided triangles, in float64.

Reads faces and segments written by the collision tree test and writes, per segment, the
closest distance along the segment's direction (-1 for none) and every face whose hit lies
within 1e-4 relative of it: faces meeting at an edge may both hold the closest point.
"""
import struct
import sys

import numpy as np


def main(source, target):
    data = open(source, "rb").read()
    (nf,) = struct.unpack_from("<i", data, 0)
    faces = np.frombuffer(data, "<f4", nf * 9, 4).astype(np.float64).reshape(nf, 3, 3)
    offset = 4 + nf * 36
    (nr,) = struct.unpack_from("<i", data, offset)
    rays = np.frombuffer(data, "<f4", nr * 6, offset + 4).astype(np.float64).reshape(nr, 2, 3)

    p1, p2, p3 = faces[:, 0], faces[:, 1], faces[:, 2]
    n = np.cross(p3 - p1, p2 - p1)
    n /= np.linalg.norm(n, axis=1)[:, None]
    d = -np.einsum("ij,ij->i", n, p2)
    corners = (p1, p2, p3)
    edge_normals = [np.cross(corners[(i + 1) % 3] - corners[i], n) for i in range(3)]
    edge_offsets = [np.einsum("ij,ij->i", edge_normals[i], corners[i]) for i in range(3)]

    lines = []
    for start, end in rays:
        v = end - start
        direction = v / np.linalg.norm(v)
        a = n @ start + d
        b = n @ end + d
        # One-sided: starts behind, stops short, or lies in the plane: no hit.
        valid = (a >= -1e-6) & (b <= 1e-6) & (b < a)
        f = -(n @ direction)
        with np.errstate(divide="ignore", invalid="ignore"):
            t = np.where(np.abs(f) > 1e-6, a / f, 0.0)
        q = start[None, :] + t[:, None] * direction[None, :]
        for i in range(3):
            side = np.einsum("ij,ij->i", edge_normals[i], q) - edge_offsets[i]
            valid &= side >= -1e-5
        if not valid.any():
            lines.append("-1")
            continue
        best = t[valid].min()
        close = np.nonzero(valid & (t <= best + 1e-4 * max(1.0, abs(best))))[0]
        lines.append(" ".join([repr(float(best))] + [str(int(i)) for i in close]))
    open(target, "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
