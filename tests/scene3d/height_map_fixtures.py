"""Height-map fixtures and the samples numpy expects from them, written to the folder given.

map.png      5 x 4 pixels made by ImageMagick from known red bytes
map_s0.u16   its samples: red x 256
map_s2.u16   the same after two passes of the 1-2-1 filter along rows, then columns (float32)
heights.dat  a 4-byte header and 3 x 4 float samples (100 in the first row, NaN, infinities,
             a negative and a huge value)
heights_dat.u16  times 17, truncated, low 16 bits, rows reversed; non-finite and huge give 0
short.raw    3 x 4 16-bit samples with the last two missing
short_raw.u16    the samples, the missing ones 0
"""
import os
import struct
import subprocess
import sys

import numpy as np

out = sys.argv[1]
W, H = 5, 4
red = np.array([[0, 10, 20, 30, 255], [1, 2, 3, 4, 5], [200, 100, 50, 25, 12], [7, 77, 177, 250, 128]],
               dtype=np.uint8)
rgba = np.zeros((H, W, 4), dtype=np.uint8)
rgba[:, :, 0] = red
rgba[:, :, 1] = 33
rgba[:, :, 3] = 255
raw_path = os.path.join(out, "map.rgba")
rgba.tofile(raw_path)
subprocess.run(["convert", "-size", f"{W}x{H}", "-depth", "8", f"rgba:{raw_path}",
                os.path.join(out, "map.png")], check=True)

samples = red.astype(np.uint32) * 256
samples.astype("<u2").tofile(os.path.join(out, "map_s0.u16"))


def smooth_axis(s, axis):
    before = np.concatenate([np.take(s, [0], axis), np.delete(s, -1, axis)], axis)
    after = np.concatenate([np.delete(s, 0, axis), np.take(s, [-1], axis)], axis)
    q, h = np.float32(0.25), np.float32(0.5)
    return q * before + h * s + q * after


s = samples.astype(np.float32)
for _ in range(2):
    s = smooth_axis(smooth_axis(s, 1), 0)
np.trunc(s).astype("<u2").tofile(os.path.join(out, "map_s2.u16"))

floats = np.array([[100, 1.5, -1.5, 2], [np.nan, np.inf, -np.inf, 1e30], [3855.1, 0.06, 7, 8]], dtype=np.float32)
with open(os.path.join(out, "heights.dat"), "wb") as f:
    f.write(struct.pack("<I", 0xDEADBEEF))
    f.write(floats.astype("<f4").tobytes())
with np.errstate(invalid="ignore"):
    scaled = np.trunc(floats.astype(np.float64) * 17.0)
ok = np.isfinite(scaled) & (np.abs(scaled) < 2.0**63)
low = np.where(ok, np.where(ok, scaled, 0).astype(np.int64) & 0xFFFF, 0)
low[::-1].astype("<u2").tofile(os.path.join(out, "heights_dat.u16"))

raw = np.arange(1, 13, dtype=np.uint16).reshape(4, 3) * 1000
with open(os.path.join(out, "short.raw"), "wb") as f:
    f.write(raw.astype("<u2").tobytes()[:-4])
expected = raw.copy().reshape(-1)
expected[-2:] = 0
expected.astype("<u2").tofile(os.path.join(out, "short_raw.u16"))
