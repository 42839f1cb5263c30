# The Python side of bench/network_round_trip.cpp: plain TCP between two network namespaces, both
# ends in this one process (started inside the first namespace; the client sockets are made after
# entering the second). One message in flight: each is sent, answered and received before the next.
# Prints messages per second.
#   tcp_echo.py echo  NS_B HOST_ADDRESS  -> round trips/s
#   tcp_echo.py relay NS_B HOST_ADDRESS  -> deliveries/s: each message fans out to 8 clients and every
#                                          client answers it
import ctypes
import os
import select
import socket
import sys
import time

MESSAGE = 16
IN_FLIGHT = 1
CLIENTS = 8
SECONDS = 2.0

mode, other_ns, address = sys.argv[1], sys.argv[2], sys.argv[3]
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(("0.0.0.0", 0))
server.listen(16)
port = server.getsockname()[1]

libc = ctypes.CDLL(None, use_errno=True)
here = os.open("/proc/self/ns/net", os.O_RDONLY)
there = os.open("/var/run/netns/" + other_ns, os.O_RDONLY)
libc.setns(there, 0x40000000)
count = 1 if mode == "echo" else CLIENTS
clients = []
for _ in range(count):
    c = socket.create_connection((address, port))
    c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    clients.append(c)
libc.setns(here, 0x40000000)
peers = []
for _ in range(count):
    p, _ = server.accept()
    p.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    peers.append(p)

payload = b"m" * MESSAGE
done = 0
start = time.perf_counter()
if mode == "echo":
    (c,), (p,) = clients, peers
    c.sendall(payload * IN_FLIGHT)
    while time.perf_counter() - start < SECONDS:
        data = p.recv(65536)
        p.sendall(data)
        back = c.recv(65536)
        done += len(back)
        c.sendall(back)
    print(done / MESSAGE / (time.perf_counter() - start))
else:
    # The host (server side) relays each message to every client; every client answers it; a new
    # message goes out for every message that all clients have answered.
    answered = [0] * count
    issued = IN_FLIGHT
    for p in peers:
        p.sendall(payload * IN_FLIGHT)
    while time.perf_counter() - start < SECONDS:
        ready, _, _ = select.select(clients + peers, [], [], 1.0)
        for s in ready:
            if s in clients:
                s.sendall(s.recv(65536))
            else:
                answered[peers.index(s)] += len(s.recv(65536))
        fresh = min(answered) // MESSAGE - (issued - IN_FLIGHT)
        if fresh > 0:
            for p in peers:
                p.sendall(payload * fresh)
            issued += fresh
    print(sum(answered) / MESSAGE / (time.perf_counter() - start))
