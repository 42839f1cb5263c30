#!/usr/bin/env python3
# Seconds per box-filter resize of an RGBA picture by Pillow and by ImageMagick, for
# bench_image_processing: "image_resize_reference.py W H W2 H2 REPEATS" prints "pillow S" and
# "imagemagick S" (ImageMagick's time is the run with the resize minus the same run without it).
import subprocess
import sys
import time

from PIL import Image

w, h, w2, h2, repeats = (int(v) for v in sys.argv[1:6])
picture = Image.new("RGBA", (w, h))
picture.putdata([((x * 7) & 255, (x * 13) & 255, (x * 29) & 255, 255 if x % 5 else 0)
                 for x in range(w)] * h)
best = None
for _ in range(repeats):
    start = time.perf_counter()
    picture.resize((w2, h2), Image.BOX)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None or elapsed < best else best
print("pillow %.6f" % best)


def magick(resize):
    words = ["convert", "-size", "%dx%d" % (w, h), "xc:#336699", "-alpha", "on"]
    if resize:
        words += ["-filter", "box", "-resize", "%dx%d!" % (w2, h2)]
    words += ["null:"]
    fastest = None
    for _ in range(repeats):
        start = time.perf_counter()
        subprocess.run(words, check=True)
        elapsed = time.perf_counter() - start
        fastest = elapsed if fastest is None or elapsed < fastest else fastest
    return fastest


print("imagemagick %.6f" % max(0.0, magick(True) - magick(False)))
