#!/usr/bin/env python3
"""Reads a mesh memory block with struct, as a script author's tool would, and prints what it
holds: the header words, the total size, each record's name and name length, the first vertex's
floats and the indices."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
vertices, indices, count, vertex_size, vertex_offset, index_offset = struct.unpack_from("<6I", data, 0)
print("header=%d,%d,%d,%d,%d,%d" % (vertices, indices, count, vertex_size, vertex_offset, index_offset))
print("size=%d" % len(data))
records = []
at = 24
for _ in range(count):
    kind, components, normalise, length = struct.unpack_from("<4B", data, at)
    name = data[at + 4:at + 4 + length].split(b"\0")[0].decode()
    records.append("%s:%d:%d:%d" % (name, kind, components, length))
    at += 4 + length
print("records=" + ",".join(records))
print("vertex0=" + ",".join("%g" % v for v in struct.unpack_from("<%df" % (vertex_size // 4), data, at)))
print("indices=" + ",".join(str(i) for i in struct.unpack_from("<%dI" % indices, data, index_offset or 0)))
