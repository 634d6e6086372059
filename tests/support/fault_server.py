#!/usr/bin/env python3
"""A scripted HTTP/1.1 server on 127.0.0.1 for faults a real server will not stage.

Usage: fault_server.py PORT [CERTIFICATE KEY [HANDSHAKE-DELAY]]; with a certificate it speaks
TLS, and answers each TLS hello only after HANDSHAKE-DELAY seconds (default 0). Files are served
from the working directory. Each connection serves requests until it is closed; the path of a
request picks its answer (query strings are ignored):

  /echo               200, the request head as the body (to see what a client sends)
  /empty              200 with Content-Length: 0
  /404                404 with a small HTML page
  /status/CODE/...    status CODE with a small HTML page, whatever follows in the path
  /headers-after/S    the response head only after S seconds (then "late")
  /stall/PHASE        falls silent until the client gives up, at PHASE: before-head (having read
                      the request, or anything else, such as a TLS hello), in-head (after the
                      status line and one header), in-body (1,000 of 100,000 announced bytes sent)
  /reset/PHASE        resets the connection at PHASE, as for /stall
  /short              announces 100 bytes, sends 50, then closes cleanly
  /long               announces 5 bytes; a moment after the head, sends "hello" and a whole
                      second response ("smuggled") in one write
  /headers/N/SIZE     N header lines of SIZE bytes each, then "ok"
  /gzip               gzip-coded "hello gzip\\n" * 1000, announced coded length
  /gzip-corrupt       gzip coding announced, bytes that are no gzip stream
  /gzip-truncated     the gzip stream of /gzip cut in half, then a clean close
  /gzip-bomb/G        a gzip stream of G GiB of zeros (about 1 MB coded per GiB), made while
                      sending
  /redirect/N         302 to /redirect/N-1; /redirect/0 answers "arrived"
  /loop               302 to itself, forever
  /moved/CODE/TARGET  status CODE with "Location: TARGET" (the rest of the path, percent-decoded
                      so that it may carry any byte; may be empty) and the body "CODE body"
  /zeros/N            N zero bytes with Content-Length, streamed in 1 MiB writes
  /zeros-chunked/N    N zero bytes, chunked (no announced length)
  /chunk-size/TEXT    chunked, with TEXT where the size of the first chunk belongs
  /drip/S             announces 1,000,000 bytes, sends one byte every S seconds
  /ranges/CUT/FILE    the file, answering "Range: bytes=N-" with a 206 from N, each body cut
                      (a clean close) after CUT bytes; CUT 0 cuts nothing
  /no-ranges/CUT/FILE the same, but every answer is a 200 with the whole file
  /ranged/ANSWER/FILE the file, answering "Range: bytes=N-" with ANSWER: 503 (an error page),
                      empty (a 200 without body), from-0 (a 206 of the whole file), unknown-total
                      (a 206 from N whose total is "*"), early (a 206 from N, one byte short)
  /span/FAULT/FILE    the file, answering "Range: bytes=N-M" with a 206 of those bytes spoilt by
                      FAULT: shifted (bytes N+1 to M+1, named so), short (one byte fewer, the
                      range named as asked), long (one byte more, likewise), gzip (gzip-coded),
                      cut (half the body, then a clean close), reset (half, then a reset)
  /regrow/CUT/FILE    a 200 with the whole file to every request, cut CUT bytes past where its
                      Range asked to start (past 0 without one)
  /counted/CUT/FILE   a 200 with the whole file to every request, the n-th for this path cut
                      after n times CUT bytes
  /after/S/FILE       the file (its signature FILE.gpg too), answered after S seconds
  /drip-file/S/FILE   the file, announced whole, sent one byte every S seconds; FILE.gpg at once
  anything else       200 "ok"
"""
import gzip
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zlib

GZIP_PLAIN = b"hello gzip\n" * 1000
GZIP_CODED = gzip.compress(GZIP_PLAIN, mtime=0)
CHUNK = 1 << 20
# What has been sent when a fault strikes in each phase of a response.
BEFORE_FAULT = {
    "before-head": b"",
    "in-head": b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n",
    "in-body": b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + b"x" * 1000,
}


def head(status, headers):
    lines = [f"HTTP/1.1 {status}"] + [f"{k}: {v}" for k, v in headers.items()]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


# Where "Range: bytes=N-" asks the body to start; 0 without one.
def range_start(request):
    for line in request.split(b"\r\n"):
        if line.lower().startswith(b"range: bytes=") and line.endswith(b"-"):
            return int(line[len(b"range: bytes="):-1])
    return 0


# The first and last byte that "Range: bytes=N-M" asks for.
def range_asked(request):
    for line in request.split(b"\r\n"):
        if line.lower().startswith(b"range: bytes="):
            first, last = line[len(b"range: bytes="):].split(b"-")
            return int(first), int(last)
    raise ValueError("no bounded range asked")


def simple(status, body, extra=None):
    headers = {"Content-Length": len(body), **(extra or {})}
    return head(status, headers) + body


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        time.sleep(self.server.handshake_delay)
        buffered = b""
        while True:
            while b"\r\n\r\n" not in buffered:
                data = self.request.recv(65536)
                if not data:
                    return
                buffered += data
                if not b"GET ".startswith(buffered[:4]):  # a TLS hello, say: no request will come
                    self.stall()
                    return
            request, buffered = buffered.split(b"\r\n\r\n", 1)
            path = request.split(b" ")[1].decode().split("?")[0]
            if not self.answer(path, request + b"\r\n\r\n"):
                return

    def send(self, data):
        self.request.sendall(data)

    # Waits, sending nothing, until the client closes the connection.
    def stall(self):
        while self.request.recv(65536):
            pass

    def reset(self):
        time.sleep(0.2)  # lets what was sent arrive before the reset
        # A zero linger time makes close send a reset instead of a clean end.
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.request.close()

    # Returns whether the connection stays open for another request.
    def answer(self, path, request):
        parts = path.strip("/").split("/")
        # Signature requests ("X.gpg?time") get X's answer.
        name, arg = parts[0].removesuffix(".gpg"), (parts[1] if len(parts) > 1 else "0")
        if name == "echo":
            self.send(simple("200 OK", request))
        elif name == "empty":
            self.send(simple("200 OK", b""))
        elif name == "404":
            self.send(simple("404 Not Found", b"<html><body>not found</body></html>\n",
                             {"Content-Type": "text/html"}))
        elif name == "status":
            self.send(simple(f"{arg} Error", b"<html><body>error</body></html>\n", {"Content-Type": "text/html"}))
        elif name == "headers-after":
            time.sleep(float(arg))
            self.send(simple("200 OK", b"late"))
        elif name in ("stall", "reset"):
            self.send(BEFORE_FAULT[arg])
            if name == "stall":
                self.stall()
            else:
                self.reset()
            return False
        elif name == "short":
            self.send(head("200 OK", {"Content-Length": 100}) + b"y" * 50)
            return False
        elif name == "long":
            self.send(head("200 OK", {"Content-Length": 5}))
            time.sleep(0.1)  # apart, so that the client reads the head alone
            self.send(b"hello" + simple("200 OK", b"smuggled"))
        elif name == "headers":
            size = int(parts[2])
            lines = {f"X-Filler-{i}": "f" * max(1, size - len(f"X-Filler-{i}: ")) for i in range(int(arg))}
            self.send(simple("200 OK", b"ok", lines))
        elif name == "gzip":
            self.send(simple("200 OK", GZIP_CODED, {"Content-Encoding": "gzip"}))
        elif name == "gzip-corrupt":
            self.send(simple("200 OK", b"\x1f\x8b\x08\x00" + b"\xff" * 60, {"Content-Encoding": "gzip"}))
        elif name == "gzip-truncated":
            self.send(head("200 OK", {"Content-Encoding": "gzip"}) + GZIP_CODED[: len(GZIP_CODED) // 2])
            return False
        elif name == "gzip-bomb":
            self.gzip_bomb(int(arg) * 1024)
        elif name == "redirect":
            left = int(arg)
            if left == 0:
                self.send(simple("200 OK", b"arrived"))
            else:
                self.send(simple("302 Found", b"moved", {"Location": f"/redirect/{left - 1}"}))
        elif name == "loop":
            self.send(simple("302 Found", b"again", {"Location": "/loop"}))
        elif name == "moved":
            code = parts[1]
            self.send(simple(f"{code} Moved", f"{code} body".encode(), {"Location": urllib.parse.unquote("/".join(parts[2:]))}))
        elif name in ("zeros", "zeros-chunked"):
            self.zeros(int(arg), chunked=name == "zeros-chunked")
        elif name == "chunk-size":
            self.send(head("200 OK", {"Transfer-Encoding": "chunked"}) + arg.encode() + b"\r\nhello\r\n0\r\n\r\n")
        elif name in ("ranges", "no-ranges"):
            return self.file_cut("/".join(parts[2:]), int(arg), request if name == "ranges" else b"")
        elif name == "ranged":
            self.ranged(arg, "/".join(parts[2:]), request)
        elif name == "span":
            return self.span(arg, "/".join(parts[2:]), request)
        elif name == "regrow":
            return self.cut_whole("/".join(parts[2:]), range_start(request) + int(arg))
        elif name == "counted":
            with self.server.lock:
                self.server.served[path] = self.server.served.get(path, 0) + 1
                count = self.server.served[path]
            return self.cut_whole("/".join(parts[2:]), count * int(arg))
        elif name == "after":
            time.sleep(float(arg))
            with open("/".join(parts[2:]), "rb") as f:
                self.send(simple("200 OK", f.read()))
        elif name == "drip-file":
            with open("/".join(parts[2:]), "rb") as f:
                content = f.read()
            if path.endswith(".gpg"):
                self.send(simple("200 OK", content))
                return True
            self.send(head("200 OK", {"Content-Length": len(content)}))
            for byte in content:
                self.send(bytes([byte]))
                time.sleep(float(arg))
        elif name == "drip":
            self.send(head("200 OK", {"Content-Length": 1000000}))
            while True:
                self.send(b"z")
                time.sleep(float(arg))
        else:
            self.send(simple("200 OK", b"ok"))
        return True

    # Returns whether the connection stays open, as answer does.
    def file_cut(self, path, cut, request):
        with open(path, "rb") as f:
            content = f.read()
        start = range_start(request)
        if start:
            status = "206 Partial Content"
            headers = {"Content-Range": f"bytes {start}-{len(content) - 1}/{len(content)}"}
        else:
            status, headers = "200 OK", {}
        body = content[start:]
        self.send(head(status, {"Content-Length": len(body), **headers}))
        if cut and len(body) > cut:
            self.send(body[:cut])
            return False
        self.send(body)
        return True

    def ranged(self, answer, path, request):
        with open(path, "rb") as f:
            content = f.read()
        start, size = range_start(request), len(content)
        if not start:
            self.send(simple("200 OK", content))
        elif answer == "503":
            self.send(simple("503 Service Unavailable", b"<html><body>try again later</body></html>\n"))
        elif answer == "empty":
            self.send(simple("200 OK", b""))
        else:
            first, last, total = {"from-0": (0, size - 1, size), "unknown-total": (start, size - 1, "*"),
                                  "early": (start, size - 2, size)}[answer]
            self.send(simple("206 Partial Content", content[first:last + 1],
                             {"Content-Range": f"bytes {first}-{last}/{total}"}))

    # Returns whether the connection stays open, as answer does.
    def span(self, fault, path, request):
        with open(path, "rb") as f:
            content = f.read()
        first, last = range_asked(request)
        if fault == "shifted":
            first, last = first + 1, last + 1
        body = content[first:last + 1]
        body = {"short": body[:-1], "long": body + b"x", "gzip": gzip.compress(body, mtime=0)}.get(fault, body)
        headers = {"Content-Length": len(body), "Content-Range": f"bytes {first}-{last}/{len(content)}"}
        if fault == "gzip":
            headers["Content-Encoding"] = "gzip"
        if fault not in ("cut", "reset"):
            self.send(head("206 Partial Content", headers) + body)
            return True
        self.send(head("206 Partial Content", headers) + body[: len(body) // 2])
        if fault == "reset":
            self.reset()
        return False

    # A 200 with the file, cut (a clean close) after CUT bytes; returns as answer does.
    def cut_whole(self, path, cut):
        with open(path, "rb") as f:
            content = f.read()
        self.send(head("200 OK", {"Content-Length": len(content)}))
        self.send(content[:cut])
        return cut >= len(content)

    def zeros(self, count, chunked):
        block = bytes(CHUNK)
        if chunked:
            self.send(head("200 OK", {"Transfer-Encoding": "chunked"}))
        else:
            self.send(head("200 OK", {"Content-Length": count}))
        while count > 0:
            piece = block[: min(count, CHUNK)]
            self.send(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
            count -= len(piece)
        if chunked:
            self.send(b"0\r\n\r\n")

    # Deflate restarted after every block by a full flush codes each block of zeros alike, so the
    # stream is one coded block sent over and over between its header and trailer.
    def gzip_bomb(self, blocks):
        coder = zlib.compressobj(9, zlib.DEFLATED, 31)
        plain = bytes(CHUNK)
        first = coder.compress(plain) + coder.flush(zlib.Z_FULL_FLUSH)
        repeated = coder.compress(plain) + coder.flush(zlib.Z_FULL_FLUSH)
        gzip_header = first[: len(first) - len(repeated)]
        last_block = b"\x03\x00"  # an empty final block with fixed codes
        length = len(gzip_header) + blocks * len(repeated) + len(last_block) + 8
        self.send(head("200 OK", {"Content-Encoding": "gzip", "Content-Length": length}) + gzip_header)
        crc = 0
        for _ in range(blocks):
            self.send(repeated)
            crc = zlib.crc32(plain, crc)
        self.send(last_block + struct.pack("<II", crc, (blocks * CHUNK) & 0xFFFFFFFF))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None
    handshake_delay = 0.0

    def __init__(self, *args):
        super().__init__(*args)
        self.lock = threading.Lock()
        self.served = {}  # requests so far, by path

    # The handshake happens in the connection's own thread, on its first read.
    def get_request(self):
        connection, address = super().get_request()
        if self.tls:
            connection = self.tls.wrap_socket(connection, server_side=True, do_handshake_on_connect=False)
        return connection, address


def main():
    try:
        with Server(("127.0.0.1", int(sys.argv[1])), Handler) as server:
            if len(sys.argv) > 3:
                server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                server.tls.load_cert_chain(sys.argv[2], sys.argv[3])
            if len(sys.argv) > 4:
                server.handshake_delay = float(sys.argv[4])
            server.serve_forever()
    except (BrokenPipeError, ConnectionResetError, KeyboardInterrupt):
        pass


if __name__ == "__main__":
    main()
