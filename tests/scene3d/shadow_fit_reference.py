"""Independent numpy model of the sun's shadow-map fitting, for the shadow tests.

Usage: shadow_fit_reference.py INPUT
INPUT holds whitespace-separated numbers: mode, map width, map height, light step, range,
flipped (render targets stored upside down), cascade fractions c1 c2 c3, sun direction (3),
camera position (3), camera rotation quaternion (w x y z), near, far, then the camera's four
frustum corners at the near distance, and for each of the four distances the maps use (far',
near + R c3, near + R c2, near + R c1) its four corners (12 numbers each).
Prints the four 4x4 matrices (column order, 64 numbers; unused ones are the identity) and the
cascade distances. Clip space is OpenGL's (depth -1..1, y up).
"""
import math
import sys

import numpy as np

v = [float(x) for x in open(sys.argv[1]).read().split()]
mode, width, height, step, rng, flipped = int(v[0]), v[1], v[2], v[3], v[4], int(v[5])
c1, c2, c3 = v[6:9]
L = np.array(v[9:12])
pos = np.array(v[12:15])
qw, qx, qy, qz = v[15:19]
near, far = v[19], v[20]
corners_near = np.array(v[21:33]).reshape(4, 3)
corners_far = [np.array(v[33 + 12 * i:45 + 12 * i]).reshape(4, 3) for i in range(4)]


def quat_matrix(w, x, y, z):
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def from_euler(ax, ay, az):
    ax, ay, az = (math.radians(a) / 2 for a in (ax, ay, az))
    cx, sx, cy, sy, cz, sz = math.cos(ax), math.sin(ax), math.cos(ay), math.sin(ay), math.cos(az), math.sin(az)
    return (cx * cy * cz + sx * sy * sz, sx * cy * cz + cx * sy * sz, cx * sy * cz - sx * cy * sz,
            cx * cy * sz - sx * sy * cz)


def view_from(rot, centre):
    m = np.eye(4)
    m[:3, :3] = rot.T
    m[:3, 3] = -rot.T @ centre
    return m


def ortho(l, r, b, t, n, f):
    m = np.zeros((4, 4))
    m[0, 0], m[1, 1], m[2, 2] = 2 / (r - l), 2 / (t - b), 2 / (f - n)
    m[0, 3], m[1, 3], m[2, 3], m[3, 3] = -(l + r) / (r - l), -(t + b) / (t - b), -(n + f) / (f - n), 1
    return m


def box(view, far_corners, project):
    pts = np.vstack([corners_near, far_corners])
    h = np.hstack([pts, np.ones((8, 1))]) @ view.T
    if project:
        h = h[:, :3] / h[:, 3:4]
    return h[:, :3].min(axis=0), h[:, :3].max(axis=0)


def rnd(x):
    return float(np.round(x))  # halves to even


rot_cam = quat_matrix(qw, qx, qy, qz)
V = rot_cam @ np.array([0, 0, 1.0])
d = float(V @ L)
m = 1 if (mode == 2 and abs(d) > 0.9) else mode
farp = min(rng, far) if rng > 0 else far
C = pos + rot_cam @ np.array([0, 0, (near + farp) / 2])
results = [np.eye(4)] * 4


def fitted(view, Q, C, far_corners, cascade):
    lo, hi = box(view, far_corners, False)
    sx = 1.3 ** math.ceil(math.log(hi[0] - lo[0]) / math.log(1.3))
    sy = 1.3 ** math.ceil(math.log(hi[1] - lo[1]) / math.log(1.3))
    tx, ty = sx / width, sy / height
    R = quat_matrix(*Q)
    P = R.T @ C
    P[0] = rnd(P[0] / tx) * tx
    P[1] = rnd(P[1] / ty) * ty
    C = R @ P
    view = view_from(R, C)
    cx = rnd(((lo[0] + hi[0]) / 2) / tx) * tx
    cy = rnd(((lo[1] + hi[1]) / 2) / ty) * ty
    b, t = cy - sy / 2, cy + sy / 2
    if flipped:
        b, t = t, b
    depth = hi[2] - lo[2]
    n2 = lo[2] - depth / (5 if cascade else 10)
    return ortho(cx - sx / 2, cx + sx / 2, b, t, n2, hi[2]) @ view, view, C


if m in (1, 3):
    yaw = math.degrees(math.atan2(L[0], L[2]))
    pitch, computed = 0.0, False
    if abs(L[1]) >= 1e-6:
        h = math.hypot(L[0], L[2])
        if h < 1e-6:
            pitch = -90.0 if L[1] > 0 else 90.0
        else:
            pitch, computed = -math.degrees(math.atan(L[1] / h)), True
    if step > 0.0001:
        yaw = rnd(yaw / step) * step
        if computed:
            pitch = rnd(pitch / step) * step
    Q = from_euler(pitch, yaw, 0)
    view = view_from(quat_matrix(*Q), C)
    if m == 1:
        results[0], view, C = fitted(view, Q, C, corners_far[0], False)
    else:
        for i in range(4):
            results[i], view, C = fitted(view, Q, C, corners_far[i], True)
else:
    Y = np.cross(V, L)
    if Y @ Y <= 1e-5:
        X = np.cross([0, 1, 0], L)
        X /= np.linalg.norm(X)
        Y = np.cross(L, X)
        Y /= np.linalg.norm(Y)
    else:
        Y /= np.linalg.norm(Y)
        X = np.cross(Y, L)
        X /= np.linalg.norm(X)
    view = view_from(np.column_stack([X, Y, L]), C)
    lo, hi = box(view, corners_far[0], False)
    sing = math.sqrt(1 - d * d) if 1 - d * d > 0 else 0
    zn = 1 / sing
    W = hi[0] - lo[0]
    n = (zn + math.sqrt(zn * (zn + W * sing))) / sing
    view[0, 3] -= n + hi[0]
    a, b = -(n + W), -n
    P = np.eye(4)
    P[0, 0] = (a + b) / (a - b)
    P[0, 3] = -(2 * a * b / (a - b))
    P[3, 0] = -1
    P[3, 3] = 0
    view = P @ view
    lo, hi = box(view, corners_far[0], True)
    bottom, top = (hi[1], lo[1]) if flipped else (lo[1], hi[1])
    results[0] = ortho(lo[0], hi[0], bottom, top, 2.1 * lo[2], hi[2]) @ view

for r in results:
    print(*('%.9g' % x for x in r.T.flatten()))
R = farp - near
print(near + R, near + R * c3, near + R * c2, near + R * c1)
