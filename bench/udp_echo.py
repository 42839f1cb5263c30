# The Python side of bench/udp_round_trip.cpp: two UDP sockets on loopback in one process, a
# datagram sent from one to the other and back with sendto and recvfrom. Prints round trips/s.
import socket
import time

a = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
a.bind(("127.0.0.1", 0))
b.bind(("127.0.0.1", 0))
to_a, to_b = a.getsockname(), b.getsockname()
payload = b"\x04\x00\x00\x00ping"
count = 0
start = time.perf_counter()
while time.perf_counter() - start < 2.0:
    for _ in range(1000):
        a.sendto(payload, to_b)
        data, sender = b.recvfrom(1400)
        b.sendto(data, sender)
        a.recvfrom(1400)
    count += 1000
print(count / (time.perf_counter() - start))
