#!/usr/bin/env python3
"""Loopback servers for the feed download tests.

Starts, on 127.0.0.1 with ports chosen by the system:
  - an HTTP origin server with the routes below,
  - the same origin over HTTPS when --cert and --key are given,
  - a forward proxy that answers every request with the request it received,
    and tunnels CONNECT requests for any host name to that port on 127.0.0.1.
Prints "http PORT https PORT proxy PORT" on one line, then serves until its
standard input is closed (so it never outlives the test process).

Origin routes (every answer closes the connection):
  /status/CODE          status CODE (the server's reason phrase is "Server Words")
  /redirect/N           N redirects in a row (301, 302, 303, 307, 308 in turn), then 200
  /moved/CODE?LOCATION  status CODE with the percent-decoded LOCATION header
  /bytes/HEX            200 with exactly the bytes HEX
  /echo                 200 with the request head as received
  /gzip                 200 "not really gzip" labelled Content-Encoding: gzip
  /gzip-repeat/N        200 with N bytes "x", gzip-compressed
  /validated            200 a small calendar with an ETag and a Last-Modified, or 304 to
                        a request that names either (304s echo the ETag only)
  /cut                  200 announcing 100 bytes, sending 7, then closing
  /cut-head             half a response head, then closing
  /stall-head           no answer at all until the client gives up
  /stall-body/LENGTH    200 announcing LENGTH bytes, sending 7, then nothing more
  /drip                 200 without a length, one byte every 100 ms without end
  /endless              200 without a length, 64 KB at a time without end
  /held/NAME            200 "held NAME", only once NAME has been released
  /arrivals/NAME/N      200 with how many /held/NAME requests have arrived, once N have
  /release/NAME         200 "released"; answers every /held/NAME, now and later
"""

import argparse
import gzip
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

REDIRECT_CODES = [301, 302, 303, 307, 308]
ETAG = '"v1-feed"'
LAST_MODIFIED = "Tue, 05 Jan 2027 00:00:00 GMT"
VALIDATED_BODY = b"BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"

# The /held/NAME requests: how many have arrived and whether NAME is released.
HELD = {}
HELD_CHANGED = threading.Condition()


def held(name):
    """The state of NAME; the caller holds HELD_CHANGED."""
    return HELD.setdefault(name, {"arrivals": 0, "released": False})


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    return data[: data.index(b"\r\n\r\n") + 4]


def answer(conn, code, body=b"", headers=(), reason="Server Words"):
    head = f"HTTP/1.1 {code} {reason}\r\n"
    for name, value in headers:
        head += f"{name}: {value}\r\n"
    if code != 204:
        head += f"Content-Length: {len(body)}\r\n"
    head += "Connection: close\r\n\r\n"
    conn.sendall(head.encode("latin-1") + body)


def serve_origin(conn, head):
    target = head.split(b" ")[1].decode("latin-1")
    path, _, query = target.partition("?")
    parts = path.strip("/").split("/")
    route, arg = parts[0], "/".join(parts[1:])
    if route == "status":
        code = int(arg)
        answer(conn, code, b"" if code == 204 else f"body of {code}".encode())
    elif route == "redirect":
        left = int(arg)
        if left == 0:
            answer(conn, 200, b"arrived")
        else:
            answer(conn, REDIRECT_CODES[left % 5], headers=[("Location", f"/redirect/{left - 1}")])
    elif route == "moved":
        answer(conn, int(arg), headers=[("Location", urllib.parse.unquote(query))])
    elif route == "bytes":
        answer(conn, 200, bytes.fromhex(arg))
    elif route == "echo":
        answer(conn, 200, head)
    elif route == "gzip":
        answer(conn, 200, b"not really gzip", headers=[("Content-Encoding", "gzip")])
    elif route == "gzip-repeat":
        answer(conn, 200, gzip.compress(b"x" * int(arg)), headers=[("Content-Encoding", "gzip")])
    elif route == "validated":
        lines = head.decode("latin-1").split("\r\n")
        asked = {k.strip().lower(): v.strip()
                 for k, _, v in (line.partition(":") for line in lines[1:] if ":" in line)}
        if asked.get("if-none-match") == ETAG or asked.get("if-modified-since") == LAST_MODIFIED:
            conn.sendall(f"HTTP/1.1 304 Not Modified\r\nETag: {ETAG}\r\n"
                         "Connection: close\r\n\r\n".encode())
        else:
            answer(conn, 200, VALIDATED_BODY,
                   headers=[("ETag", ETAG), ("Last-Modified", LAST_MODIFIED)])
    elif route == "cut":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial")
    elif route == "cut-head":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Le")
    elif route == "stall-head":
        conn.recv(1)  # returns when the client closes the connection
    elif route == "stall-body":
        conn.sendall(f"HTTP/1.1 200 OK\r\nContent-Length: {int(arg)}\r\n\r\npartial".encode())
        conn.recv(1)
    elif route in ("drip", "endless"):
        conn.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
        while True:  # until the client closes the connection (OSError)
            if route == "drip":
                conn.sendall(b"x")
                time.sleep(0.1)
            else:
                conn.sendall(b"x" * 65536)
    elif route == "held":
        with HELD_CHANGED:
            state = held(arg)
            state["arrivals"] += 1
            HELD_CHANGED.notify_all()
            HELD_CHANGED.wait_for(lambda: state["released"])
        answer(conn, 200, f"held {arg}".encode())
    elif route == "arrivals":
        name, count = arg.rsplit("/", 1)
        with HELD_CHANGED:
            state = held(name)
            HELD_CHANGED.wait_for(lambda: state["arrivals"] >= int(count))
            arrivals = state["arrivals"]
        answer(conn, 200, str(arrivals).encode())
    elif route == "release":
        with HELD_CHANGED:
            held(arg)["released"] = True
            HELD_CHANGED.notify_all()
        answer(conn, 200, b"released")
    else:
        answer(conn, 404, b"no such route")


def serve_proxy(conn, head):
    if head.startswith(b"CONNECT "):
        tunnel(conn, head)
    else:
        answer(conn, 200, head, reason="OK")


def tunnel(conn, head):
    """CONNECT to any host name reaches the loopback port asked for."""
    port = int(head.split(b" ")[1].rsplit(b":", 1)[1])
    upstream = socket.create_connection(("127.0.0.1", port))
    conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")

    def pump(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        finally:
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    back = threading.Thread(target=pump, args=(upstream, conn), daemon=True)
    back.start()
    pump(conn, upstream)
    back.join()
    upstream.close()


def handle(conn, serve, tls):
    try:
        if tls is not None:
            conn = tls.wrap_socket(conn, server_side=True)
        head = read_head(conn)
        if head is not None:
            serve(conn, head)
    except (OSError, ssl.SSLError, ValueError, IndexError):
        pass  # a client that gave up or was refused; nothing to report
    finally:
        conn.close()


def listen(serve, tls=None):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(64)

    def loop():
        while True:
            conn, _ = sock.accept()
            threading.Thread(target=handle, args=(conn, serve, tls), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    return sock.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    ports = {"http": listen(serve_origin), "https": 0, "proxy": listen(serve_proxy)}
    if args.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)
        ports["https"] = listen(serve_origin, tls)
    print(" ".join(f"{name} {port}" for name, port in ports.items()), flush=True)

    sys.stdin.buffer.read()  # returns when the test process closes the pipe
    os._exit(0)


if __name__ == "__main__":
    main()
