#!/usr/bin/env python3
"""Matching calls while the PostgreSQL database hangs (its processes stopped with SIGSTOP).

    bench/server/hung-database.py [--server build/bin/veluna-server] [--freeze 20] [--clients 16]

Starts a throwaway cluster (scripts/pg-cluster) and one server on it, runs `clients` threads of
GetMatchingColors calls (5 s timeout each), freezes the database for `freeze` seconds after 3 s,
and prints the calls answered before, during and after the freeze, and the slowest answer during
it.
"""
import argparse
import os
import struct
import subprocess
import tempfile
import threading
import time

from httpcall import request_answered

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ap = argparse.ArgumentParser()
ap.add_argument("--server", default=os.path.join(root, "build/bin/veluna-server"))
ap.add_argument("--freeze", type=float, default=20)
ap.add_argument("--clients", type=int, default=16)
args = ap.parse_args()


def amf3string(s):
    b = s.encode()
    return b"\x11\x06" + bytes([len(b) * 2 + 1]) + b


def amf3int(n):
    return b"\x11\x04" + (bytes([n]) if n < 128 else bytes([128 + n // 128, n % 128]))


def packet(hue):
    a = [amf3string("Lipstick"), amf3string(""), amf3int(hue), amf3int(75), amf3int(50),
         amf3int(15), amf3int(1), amf3int(5), amf3int(5), amf3int(5), amf3string(""),
         amf3int(10), amf3string(""), amf3int(1574)]
    body = b"\x0a" + struct.pack(">I", len(a)) + b"".join(a)
    target = b"Veluna.KRDataAccess.GetMatchingColors"
    return (struct.pack(">HHH", 3, 0, 1) + struct.pack(">H", len(target)) + target +
            struct.pack(">H", 2) + b"/1" + struct.pack(">I", len(body)) + body)


work = tempfile.mkdtemp()
cluster = os.path.join(work, "pg")
script = os.path.join(root, "scripts/pg-cluster")
uri = subprocess.run([script, "start", cluster, "--fast"], check=True, capture_output=True,
                     text=True).stdout.strip().splitlines()[-1]
server = subprocess.Popen([args.server, "--listen", "127.0.0.1:0", "--db", uri, "--uploads",
                           os.path.join(work, "up")], stdout=subprocess.PIPE, text=True)
try:
    line = server.stdout.readline()
    port = int(line.split()[1].split(":")[1])
    bodies = [packet((330 + i) % 360) for i in range(40)]
    events = []  # (start, end, ok)
    lock = threading.Lock()
    stop = False

    def client(k):
        n = k
        while not stop:
            body = bodies[n % 40]
            n += 1
            start = time.monotonic()
            ok = request_answered(port, b"POST /amfphp/gateway.php HTTP/1.1\r\nHost: a\r\n"
                          b"Connection: close\r\nContent-Type: application/x-amf\r\n"
                          b"Content-Length: %d\r\n\r\n" % len(body) + body, 5)
            with lock:
                events.append((start, time.monotonic(), ok))

    threads = [threading.Thread(target=client, args=(k,)) for k in range(args.clients)]
    t0 = time.monotonic()
    for t in threads:
        t.start()
    time.sleep(3)
    frozen_at = time.monotonic()
    subprocess.run([script, "freeze", cluster], check=True)
    time.sleep(args.freeze)
    subprocess.run([script, "thaw", cluster], check=True)
    thawed_at = time.monotonic()
    time.sleep(3)
    stop = True
    for t in threads:
        t.join()

    def answered(lo, hi):
        return sum(1 for s, e, ok in events if ok and lo <= e < hi)

    during = [e - s for s, e, ok in events if ok and frozen_at <= e < thawed_at]
    tail = answered(thawed_at - 5, thawed_at)
    print("answered: 3 s before %d, during the %.0f s freeze %d (its last 5 s: %d), 3 s after %d;"
          " slowest answer during it %.2f s; failed calls %d"
          % (answered(t0, frozen_at), args.freeze, len(during), tail,
             answered(thawed_at, thawed_at + 3), max(during) if during else 0,
             sum(1 for s, e, ok in events if not ok)))
finally:
    subprocess.run([script, "thaw", cluster], capture_output=True)
    server.terminate()
    server.wait()
    subprocess.run([script, "destroy", cluster], capture_output=True)
    subprocess.run(["rm", "-rf", work])
