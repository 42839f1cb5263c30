#!/usr/bin/python3
"""Expected corners for skeleton2d_spriter_render_test.cpp: a two-bone arm read from the fixture
below as the loader reads it (milliseconds, y up, angles counter-clockwise, scale factor 0.2),
posed with numpy matrices, each image's quad turned with the bones' scale compensation. Prints
the fixture and C++ table rows: slot, then the four corners x, y in window pixels."""
import json
import math
import numpy as np

FIXTURE = {
    "folder": [{"file": [
        {"name": "red.png", "width": 50, "height": 25, "pivot_x": 0, "pivot_y": 0.5},
        {"name": "green.png", "width": 40, "height": 40, "pivot_x": 0.5, "pivot_y": 0.5}]}],
    "entity": [{
        "obj_info": [{"type": "bone", "name": "upper"}, {"type": "bone", "name": "lower"}],
        "animation": [
            {"name": "arm", "length": 1000,
             "mainline": {"key": [{"bone_ref": [{"timeline": 0}, {"timeline": 1, "parent": 0}],
                                   "object_ref": [{"timeline": "2", "parent": 0},
                                                  {"timeline": "3", "parent": 1}]}]},
             "timeline": [
                 {"obj": 0, "key": [{"bone": {"angle": 30, "scale_x": 1.5}}]},
                 {"obj": 1, "key": [{"bone": {"x": 60, "angle": -60}}]},
                 {"name": "red", "key": [{"object": {"folder": 0, "file": 0, "x": 10, "angle": 20}}]},
                 {"name": "green", "key": [{"object": {"folder": 0, "file": 1, "x": 30, "y": -30,
                                                       "angle": 45, "scale_x": 0.5}}]}]},
            {"name": "lone", "length": 1000,
             "mainline": {"key": [{"bone_ref": [{"timeline": 0}],
                                   "object_ref": [{"timeline": "1", "parent": 0}]}]},
             "timeline": [
                 {"obj": 0, "key": [{"bone": {"angle": 30, "scale_x": 1.5}}]},
                 {"name": "red", "key": [{"object": {"folder": 0, "file": 0, "x": 10, "angle": 20}}]}]}]}]}
SCALE = 0.2
SKELETON = (20.0, 44.0)


def world(parent, x, y, angle, sx, sy):
    """(matrix, position, angle, scale) of a bone from its parent's and its local values."""
    pm, pp, pa, ps = parent
    pos = pm @ np.array([x, y]) + pp
    a = angle + pa
    s = (sx * ps[0], sy * ps[1])
    r = math.radians(a)
    m = np.array([[s[0] * math.cos(r), -s[1] * math.sin(r)], [s[0] * math.sin(r), s[1] * math.cos(r)]])
    return m, pos, a, s


def main():
    print("R\"(" + json.dumps(FIXTURE) + ")\"")
    files = FIXTURE["folder"][0]["file"]
    root = (np.identity(2), np.array(SKELETON), 0.0, (1.0, 1.0))
    anim = FIXTURE["entity"][0]["animation"][0]
    tl = anim["timeline"]
    b = [k["key"][0]["bone"] for k in tl[:2]]
    upper = world(root, SCALE * b[0].get("x", 0), -SCALE * b[0].get("y", 0), -b[0]["angle"],
                  b[0].get("scale_x", 1), b[0].get("scale_y", 1))
    lower = world(upper, SCALE * b[1].get("x", 0), -SCALE * b[1].get("y", 0), -b[1]["angle"], 1, 1)
    for slot, (bone, obj) in enumerate([(upper, tl[2]["key"][0]["object"]), (lower, tl[3]["key"][0]["object"])]):
        f = files[obj["file"]]
        sx = obj.get("scale_x", 1)
        w, h = SCALE * f["width"] * sx, SCALE * f["height"]
        ox, oy = f["pivot_x"] * w, (1 - f["pivot_y"]) * h
        x, y = SCALE * obj.get("x", 0), -SCALE * obj.get("y", 0)
        r = math.radians(-obj.get("angle", 0))
        c, s = math.cos(r), math.sin(r)
        m, pos, _, (bx, by) = bone
        corners = []
        for dx, dy in [(-ox, -oy), (-ox, h - oy), (w - ox, -oy), (w - ox, h - oy)]:
            q = np.array([(dx * bx * c - dy * by * s) / bx + x, (dx * bx * s + dy * by * c) / by + y])
            corners.append(m @ q + pos)
        print("    {%d, {%s}}," % (slot, ", ".join("%.4ff, %.4ff" % (p[0], p[1]) for p in corners)))


main()
