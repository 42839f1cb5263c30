#!/usr/bin/python3
"""Outside reference for skeletal animation.

Usage: animation_reference.py MODEL STEPS FRAMES-FILE OUTPUT-FILE

Reads the model through the import library's Python binding with the player's post-process
steps. For each line of the frames file ("t px py pz qw qx qy qz": an animation time and the
object's position and rotation) it poses every node of the tree from the first animation's keys
with numpy and writes one line per node in breadth-first order: the local position and rotation,
then the world position and rotation.

Key times become float32 as the player keeps them. A channel with no key at or before t keeps
the node's value from the previous frame. Positions interpolate linearly, rotations by a
normalised lerp along the shorter arc.

The binding's converted scene tree cannot read meshes with bones (its bone record is older than
the library's), so the raw records are read directly: only nodes and animations are used.
"""
import ctypes
import sys

import numpy as np
from pyassimp import structs
from pyassimp.core import _assimp_lib

SBP_REMOVE = b"PP_SBP_REMOVE"
POINT_AND_LINE = 0x1 | 0x2


def load(path, steps):
    dll = _assimp_lib.dll
    dll.aiCreatePropertyStore.restype = ctypes.c_void_p
    dll.aiImportFileExWithProperties.restype = ctypes.POINTER(structs.Scene)
    dll.aiImportFileExWithProperties.argtypes = [ctypes.c_char_p, ctypes.c_uint, ctypes.c_void_p,
                                                 ctypes.c_void_p]
    dll.aiSetImportPropertyInteger.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    store = dll.aiCreatePropertyStore()
    dll.aiSetImportPropertyInteger(store, SBP_REMOVE, POINT_AND_LINE)
    scene = dll.aiImportFileExWithProperties(path.encode(), steps, None, store)
    if not scene:
        sys.exit("cannot load " + path)
    return scene.contents


def decompose(matrix):
    m = np.array([getattr(matrix, c + str(r)) for c in "abcd" for r in "1234"], dtype=np.float64)
    m = m.reshape(4, 4)
    position = m[:3, 3].copy()
    basis = m[:3, :3] / np.linalg.norm(m[:3, :3], axis=0)
    if np.linalg.det(basis) < 0:
        basis = -basis
    return position, matrix_to_quat(basis)


def matrix_to_quat(r):
    trace = np.trace(r)
    if trace > 0:
        s = 0.5 / np.sqrt(trace + 1.0)
        q = [0.25 / s, (r[2, 1] - r[1, 2]) * s, (r[0, 2] - r[2, 0]) * s, (r[1, 0] - r[0, 1]) * s]
    elif r[0, 0] > r[1, 1] and r[0, 0] > r[2, 2]:
        s = 2.0 * np.sqrt(1.0 + r[0, 0] - r[1, 1] - r[2, 2])
        q = [(r[2, 1] - r[1, 2]) / s, 0.25 * s, (r[0, 1] + r[1, 0]) / s, (r[0, 2] + r[2, 0]) / s]
    elif r[1, 1] > r[2, 2]:
        s = 2.0 * np.sqrt(1.0 + r[1, 1] - r[0, 0] - r[2, 2])
        q = [(r[0, 2] - r[2, 0]) / s, (r[0, 1] + r[1, 0]) / s, 0.25 * s, (r[1, 2] + r[2, 1]) / s]
    else:
        s = 2.0 * np.sqrt(1.0 + r[2, 2] - r[0, 0] - r[1, 1])
        q = [(r[1, 0] - r[0, 1]) / s, (r[0, 2] + r[2, 0]) / s, (r[1, 2] + r[2, 1]) / s, 0.25 * s]
    return np.array(q)


def quat_mul(a, b):
    aw, ax, ay, az = a
    bw, bx, by, bz = b
    return np.array([aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
                     aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw])


def rotate(q, v):
    p = quat_mul(quat_mul(q, np.array([0.0, *v])), q * np.array([1, -1, -1, -1]))
    return p[1:]


def sample(times, values, t, rotation):
    """The channel's value at t, or None before the first key."""
    if len(times) == 0 or t < times[0]:
        return None
    if t >= times[-1]:
        return values[-1]
    i = int(np.searchsorted(times, t, side="right")) - 1
    if times[i] == t:
        return values[i]
    span = times[i + 1] - times[i]
    f = (t - times[i]) / span
    a, b = values[i], values[i + 1]
    if not rotation:
        return a + (b - a) * f
    if np.dot(a, b) < 0:
        b = -b
    q = a + (b - a) * f
    return q / np.linalg.norm(q)


def main():
    path, steps = sys.argv[1], int(sys.argv[2])
    scene = load(path, steps)
    nodes, parents = [], []
    queue = [(scene.mRootNode.contents, -1)]
    while queue:
        node, parent = queue.pop(0)
        index = len(nodes)
        nodes.append(node)
        parents.append(parent)
        for c in range(node.mNumChildren):
            queue.append((node.mChildren[c].contents, index))
    names = [n.mName.data[:n.mName.length].decode() for n in nodes]
    local = [decompose(n.mTransformation) for n in nodes]
    channels = {}
    if scene.mNumAnimations:
        animation = scene.mAnimations[0].contents
        for c in range(animation.mNumChannels):
            ch = animation.mChannels[c].contents
            name = ch.mNodeName.data[:ch.mNodeName.length].decode()
            pk = [ch.mPositionKeys[k] for k in range(ch.mNumPositionKeys)]
            rk = [ch.mRotationKeys[k] for k in range(ch.mNumRotationKeys)]
            channels.setdefault(name, (
                np.array([k.mTime for k in pk], dtype=np.float32).astype(np.float64),
                np.array([[k.mValue.x, k.mValue.y, k.mValue.z] for k in pk],
                         dtype=np.float32).astype(np.float64),
                np.array([k.mTime for k in rk], dtype=np.float32).astype(np.float64),
                np.array([[k.mValue.w, k.mValue.x, k.mValue.y, k.mValue.z] for k in rk],
                         dtype=np.float32).astype(np.float64)))
    pose = [[p.astype(np.float32).astype(np.float64), q.astype(np.float32).astype(np.float64)]
            for p, q in local]
    out = []
    with open(sys.argv[3]) as frames:
        lines = frames.readlines()
    for line in lines:
        values = [float(v) for v in line.split()]
        if len(values) != 8:
            continue
        t = values[0]
        place, turn = np.array(values[1:4]), np.array(values[4:8])
        for i, name in enumerate(names):
            if name not in channels:
                continue
            pt, pv, rt, rv = channels[name]
            p = sample(pt, pv, t, False)
            q = sample(rt, rv, t, True)
            if p is not None:
                pose[i][0] = p
            if q is not None:
                pose[i][1] = q
        world = []
        for i in range(len(nodes)):
            p, q = pose[i]
            if parents[i] < 0:
                wp, wq = place + rotate(turn, p), quat_mul(turn, q)
            else:
                pp, pq = world[parents[i]]
                wp, wq = pp + rotate(pq, p), quat_mul(pq, q)
            world.append((wp, wq))
            out.append(" ".join("%.9g" % v for v in (*p, *q, *wp, *wq)))
    with open(sys.argv[4], "w") as output:
        output.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
