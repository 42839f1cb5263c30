"""Independent float32 model of the 3D particle emitter's update, for the emitter tests.

Usage: particles3d_reference.py SEED STEPS DT
Prints one line per ring slot after STEPS updates: alive x y z r g b a, then 'count N'.
The emitter: position (1, 2, 3), direction (0, 0, 10) (no turn), start zone (-1, 0, 0)..(1, 0, 2),
spreads 40 and 20 degrees, velocity factors 0.5..1.5, life 2 s, 20 particles a second (ring 42),
one force (0, -9.8, 0) for ages 0.25..0.75, colour keys red at 0 and blue at 1, interpolated.
"""
import sys

import numpy as np

f32 = np.float32
seed, steps, dt = int(sys.argv[1]), int(sys.argv[2]), f32(float(sys.argv[3]))
state = seed


def rand01():
    global state
    state = (state * 214013 + 2531011) & 0xFFFFFFFF
    return f32(state >> 16) / f32(65535)


position = np.array([1, 2, 3], dtype=f32)
direction = np.array([0, 0, 10], dtype=f32)
zmin = np.array([-1, 0, 0], dtype=f32)
zmax = np.array([1, 0, 2], dtype=f32)
spread1, spread2 = f32(40), f32(20)
vmin, vmax = f32(0.5), f32(1.5)
life, freq = f32(2), f32(20)
force = (f32(0.25), f32(0.75), np.array([0, -9.8, 0], dtype=f32))
keys = [(f32(0), np.array([1, 0, 0, 1], dtype=f32)), (f32(1), np.array([0, 0, 1, 1], dtype=f32))]
ring = int(np.ceil(freq * life)) + 2
parts = [dict(alive=False, p=np.zeros(3, f32), v=np.zeros(3, f32), c=np.ones(4, f32), age=f32(0), k=0)
         for _ in range(ring)]
acc, nxt, count = f32(0), 0, 0
rad = f32(np.pi / 180)

for _ in range(steps):
    acc = f32(acc + dt * freq)
    while acc >= 1:
        q = parts[nxt]
        start = zmin.copy()
        for a in range(3):
            if zmax[a] > zmin[a]:
                start[a] = zmin[a] + (zmax[a] - zmin[a]) * rand01()
        q['p'] = start + position
        a1 = (rand01() - f32(0.5)) * spread1 * rad
        a2 = (rand01() - f32(0.5)) * spread2 * rad
        speed = f32(np.sqrt(np.sum(direction * direction)))
        v = np.array([np.cos(a2) * np.sin(a1), np.sin(a2), np.cos(a2) * np.cos(a1)], dtype=f32) * speed
        v = v * (vmin + (vmax - vmin) * rand01())
        q.update(v=v.astype(f32), age=f32(0), k=0, c=keys[0][1].copy(), alive=True)
        nxt = (nxt + 1) % ring
        count += 1
        acc = f32(acc - 1)
    for q in parts:
        if not q['alive']:
            continue
        q['age'] = f32(q['age'] + dt)
        if q['age'] > life:
            q['alive'] = False
        if force[0] <= q['age'] < force[1]:
            q['v'] = (q['v'] + dt * force[2]).astype(f32)
        k = q['k']
        if k < len(keys) - 1 and q['age'] > keys[k][0]:
            if q['age'] >= keys[k + 1][0]:
                k += 1
                q['k'] = k
                if k == len(keys) - 1:
                    q['c'] = keys[k][1].copy()
            if k < len(keys) - 1:
                t = (q['age'] - keys[k][0]) / (keys[k + 1][0] - keys[k][0])
                q['c'] = (keys[k][1] + (keys[k + 1][1] - keys[k][1]) * t).astype(f32)
        q['p'] = (q['p'] + dt * q['v']).astype(f32)

for q in parts:
    print(int(q['alive']), *('%.6f' % x for x in q['p']), *('%.6f' % x for x in q['c']))
print('count', count)
