#!/usr/bin/python3
"""The video tests' answers from numpy.

yuy2 IN WIDTH HEIGHT OUT: the integer BT.601 studio-range conversion of a YUYV422 picture (as
the ffmpeg tool writes it) to RGBA bytes, rows from the top.
"""
import sys

import numpy as np


def yuy2(path, width, height, out):
    groups = np.fromfile(path, dtype=np.uint8, count=width * height * 2).astype(np.int32).reshape(height, width // 2, 4)
    y = np.stack([groups[:, :, 0], groups[:, :, 2]], axis=2).reshape(height, width)
    u = np.repeat(groups[:, :, 1], 2, axis=1)
    v = np.repeat(groups[:, :, 3], 2, axis=1)
    c, d, e = y - 16, u - 128, v - 128
    rgba = np.empty((height, width, 4), dtype=np.int32)
    rgba[:, :, 0] = (298 * c + 409 * e + 128) >> 8
    rgba[:, :, 1] = (298 * c - 100 * d - 208 * e + 128) >> 8
    rgba[:, :, 2] = (298 * c + 516 * d + 128) >> 8
    rgba[:, :, 3] = 255
    np.clip(rgba, 0, 255).astype(np.uint8).tofile(out)


if __name__ == "__main__":
    if sys.argv[1] == "yuy2":
        yuy2(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    else:
        sys.exit("unknown mode " + sys.argv[1])
