#!/usr/bin/env python3
"""Normal calls beside clients that read their replies slowly, against a running veluna-server.

    bench/server/slow-readers.py PORT [--readers 90] [--addresses 3] [--pipelined 100]
                                      [--calls 20] [--warmup 3]

Each reader connects from 127.0.0.(2 + i % addresses) with a small receive buffer, sends
`pipelined` requests for a panel picture at once and then reads 4 KB a second. Normal brand-list
calls from 127.0.0.250 then run one after another with a 10 s timeout each; prints how many were
answered and the median and 90th percentile of their times (a call without an answer counts as
10 s).
"""
import argparse
import socket
import threading
import time

from httpcall import request_answered

ap = argparse.ArgumentParser()
ap.add_argument("port", type=int)
ap.add_argument("--readers", type=int, default=90)
ap.add_argument("--addresses", type=int, default=3)
ap.add_argument("--pipelined", type=int, default=100)
ap.add_argument("--calls", type=int, default=20)
ap.add_argument("--warmup", type=float, default=3)
ap.add_argument("--path", default="/catalog/panel_default_1.jpg")
args = ap.parse_args()

readers = []
for i in range(args.readers):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.bind(("127.0.0.%d" % (2 + i % args.addresses), 0))
    try:
        s.connect(("127.0.0.1", args.port))
        s.sendall(("GET %s HTTP/1.1\r\nHost: a\r\n\r\n" % args.path).encode() * args.pipelined)
        s.setblocking(False)
        readers.append(s)
    except OSError:
        s.close()

stop = False


def trickle():
    while not stop:
        for s in readers:
            try:
                s.recv(4096)
            except OSError:
                pass
        time.sleep(1)


t = threading.Thread(target=trickle, daemon=True)
t.start()
time.sleep(args.warmup)

times = []
answered = 0
for _ in range(args.calls):
    start = time.monotonic()
    ok = request_answered(
        args.port, b"GET /api/get_filter_brands.php HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
        10, ("127.0.0.250", 0))
    took = time.monotonic() - start
    times.append(took if ok else 10.0)
    answered += ok
stop = True
times.sort()
p50 = times[len(times) // 2]
p90 = times[min(len(times) - 1, int(len(times) * 0.9))]
alive = 0
for s in readers:
    try:
        alive += s.recv(1, socket.MSG_PEEK) != b""
    except BlockingIOError:
        alive += 1
    except OSError:
        pass
print("answered %d/%d  median %.3f s  p90 %.3f s  readers still connected %d/%d"
      % (answered, args.calls, p50, p90, alive, len(readers)))
