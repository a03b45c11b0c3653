"""One HTTP request to the local server, as the server probes send it: a new connection, the
request, the whole reply read until the server closes. Imported by hung-database.py and
slow-readers.py (from their own folder)."""

import socket


def request_answered(port, request, timeout, source=None):
    """Whether the server at 127.0.0.1:port answered `request` (bytes) with a 200 before it
    closed the connection; a refused, reset or timed-out connection counts as not answered."""
    try:
        c = socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                     source_address=source)
        c.sendall(request)
        data = b""
        while True:
            chunk = c.recv(65536)
            if not chunk:
                break
            data += chunk
        c.close()
        return data.startswith(b"HTTP/1.1 200")
    except OSError:
        return False
