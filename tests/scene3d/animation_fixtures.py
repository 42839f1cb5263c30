#!/usr/bin/python3
"""Writes scaled.gltf into the folder given: one triangle on node "bone", whose animation "grow"
moves it from x 0 to x 1 over one second and scales it by (2, 2, 2) throughout."""
import base64
import json
import struct
import sys


def main():
    folder = sys.argv[1]
    views, accessors, data = [], [], b""

    def add(values, kind, count, extra=None):
        nonlocal data
        blob = struct.pack("<%df" % len(values), *values)
        views.append({"buffer": 0, "byteOffset": len(data), "byteLength": len(blob)})
        data += blob
        accessor = {"bufferView": len(views) - 1, "componentType": 5126, "count": count, "type": kind}
        accessor.update(extra or {})
        accessors.append(accessor)
        return len(accessors) - 1

    positions = add([0, 0, 0, 1, 0, 0, 0, 1, 0], "VEC3", 3, {"min": [0, 0, 0], "max": [1, 1, 0]})
    times = add([0, 1], "SCALAR", 2, {"min": [0], "max": [1]})
    scales = add([2, 2, 2, 2, 2, 2], "VEC3", 2)
    moves = add([0, 0, 0, 1, 0, 0], "VEC3", 2)
    document = {
        "asset": {"version": "2.0"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "root", "children": [1]}, {"name": "bone", "mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": positions}}]}],
        "animations": [{
            "name": "grow",
            "samplers": [{"input": times, "output": scales}, {"input": times, "output": moves}],
            "channels": [{"sampler": 0, "target": {"node": 1, "path": "scale"}},
                         {"sampler": 1, "target": {"node": 1, "path": "translation"}}],
        }],
        "buffers": [{"byteLength": len(data),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
        "bufferViews": views,
        "accessors": accessors,
    }
    with open(folder + "/scaled.gltf", "w") as out:
        json.dump(document, out)


if __name__ == "__main__":
    main()
