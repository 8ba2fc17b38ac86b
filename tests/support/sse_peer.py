"""Event-stream server for the client tests, on raw sockets so that every byte on the wire is chosen here.
  GET /plain/<name>    the fixture file <dir>/<name> in small pieces, no length, then close
  GET /chunked/<name>  the same with Transfer-Encoding: chunked in awkward chunk sizes (some with an
                       extension), the last chunk, then the connection stays open for a minute
  GET /pieces/<name>   the fixture cut at its 0x1F and 0x1E bytes (which are not sent), each piece written on its
                       own after a pause of 30 ms (700 ms before a piece that follows 0x1E), the head and the
                       first piece in one write; then close
  GET /chunked-pieces/<name>  the same pieces, each one chunk whose size line, data and line ends go out in
                       three writes ("<size>\r", "\n<data>\r", "\n"), then the last chunk and close
  GET /silent          the head and one event, then nothing until the client goes away
  GET /quiet...        the head, then nothing until the client goes away
  GET /mute...         nothing at all until the client goes away
  GET /stream...       the head, then an event every 2 ms until the client goes away
  GET /refuse          a 404 whose headers hold "200" and whose body looks like events
  GET /ticks/<n>/<ms>  n events "tick" with ids 1..n and data "tick <i>", one every <ms> milliseconds (0: as
                       fast as the socket takes them), then the connection stays open until the client goes away
The last request head is written to <dir>/last_request.txt."""
import argparse
import os
import re
import socket
import ssl
import threading
import time

SIZES = [1, 2, 5, 3, 7, 13, 4, 64, 1, 9]
OK_HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"


def send_pieces(conn, body, chunked):
    """Writes the pieces of body one at a time, so that each arrives in a read of its own."""
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    parts = re.split(b"([\x1e\x1f])", body)
    head = OK_HEAD + (b"Transfer-Encoding: chunked\r\n" if chunked else b"Connection: close\r\n") + b"\r\n"
    pause = 0
    for i in range(0, len(parts), 2):
        piece = parts[i]
        if i > 0:
            pause = 0.7 if parts[i - 1] == b"\x1e" else 0.03
        writes = [b"%X\r" % len(piece), b"\n" + piece + b"\r", b"\n"] if chunked and piece else [piece]
        for n, data in enumerate(writes):
            if i == 0 and n == 0:
                data = head + data
            elif n == 0:
                time.sleep(pause)
            else:
                time.sleep(0.03)
            if data:
                conn.sendall(data)
    if chunked:
        time.sleep(0.03)
        conn.sendall(b"0\r\n\r\n")


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(1)
        if not piece:
            return None
        data += piece
    return data.decode("latin-1")


def serve(conn, folder):
    try:
        head = read_head(conn)
        if head is None:
            return
        with open(os.path.join(folder, "last_request.txt"), "w", encoding="latin-1") as f:
            f.write(head)
        target = head.split(" ")[1]
        if target == "/refuse":
            body = b"data: not an event stream\n\n".ljust(200, b"x")
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 200\r\nX-Note: 200 OK\r\n"
                         b"Content-Type: text/event-stream\r\n\r\n" + body)
            return
        if target.startswith("/quiet") or target.startswith("/mute"):
            if target.startswith("/quiet"):
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n")
            conn.settimeout(30)
            while conn.recv(1024):
                pass
            return
        if target.startswith("/stream"):
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n")
            n = 0
            while True:
                conn.sendall(b"data: %d\n\n" % n)
                n += 1
                time.sleep(0.002)
        if target == "/silent":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n\r\n"
                         b"data: hello\n\n")
            conn.settimeout(30)
            while conn.recv(1024):
                pass
            return
        if target.startswith("/ticks/"):
            count, pause = (int(v) for v in target.split("/")[2:4])
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n\r\n")
            batch = b""
            for i in range(1, count + 1):
                batch += b"event: tick\nid: %d\ndata: tick %d\n\n" % (i, i)
                if pause or len(batch) > 16384 or i == count:
                    conn.sendall(batch)
                    batch = b""
                if pause:
                    time.sleep(pause / 1000.0)
            conn.settimeout(600)
            while conn.recv(1024):
                pass
            return
        kind, name = target.strip("/").split("/", 1)
        with open(os.path.join(folder, name), "rb") as f:
            body = f.read()
        if kind in ("pieces", "chunked-pieces"):
            send_pieces(conn, body, kind == "chunked-pieces")
            return
        if kind == "plain":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n")
            for i in range(0, len(body), 11):
                conn.sendall(body[i:i + 11])
                if i % 176 == 0:
                    time.sleep(0.001)
            return
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n")
        pos, turn = 0, 0
        while pos < len(body):
            n = SIZES[turn % len(SIZES)]
            piece = body[pos:pos + n]
            ext = b";note=x" if turn % 3 == 2 else b""
            conn.sendall(b"%X" % len(piece) + ext + b"\r\n" + piece + b"\r\n")
            pos += n
            turn += 1
            if turn % 16 == 0:
                time.sleep(0.001)
        conn.sendall(b"0\r\n\r\n")
        conn.settimeout(60)
        try:
            while conn.recv(1024):
                pass
        except OSError:
            pass
    except OSError:
        pass
    finally:
        conn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    a = ap.parse_args()
    context = None
    if a.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(a.cert, a.key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", a.port))
    listener.listen(16)
    while True:
        conn, _ = listener.accept()
        if context:
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                conn.close()
                continue
        threading.Thread(target=serve, args=(conn, a.dir), daemon=True).start()


main()
