#!/usr/bin/env python3
"""A scripted HTTP/1.1 server on 127.0.0.1 for faults a real server will not stage.

Usage: fault_server.py PORT. Each connection serves requests until it is closed; the path of a
request picks its answer (query strings are ignored):

  /echo               200, the request head as the body (to see what a client sends)
  /empty              200 with Content-Length: 0
  /404                404 with a small HTML page
  /headers-after/S    the response head only after S seconds (then "late")
  /reset              announces 100,000 bytes, sends 1,000, then resets the connection
  /short              announces 100 bytes, sends 50, then closes cleanly
  /gzip               gzip-coded "hello gzip\\n" * 1000, announced coded length
  /gzip-corrupt       gzip coding announced, bytes that are no gzip stream
  /gzip-truncated     the gzip stream of /gzip cut in half, then a clean close
  /redirect/N         302 to /redirect/N-1; /redirect/0 answers "arrived"
  /moved/CODE/TARGET  status CODE with "Location: TARGET" (the rest of the path, may be empty)
                      and the body "CODE body"
  /zeros/N            N zero bytes with Content-Length, streamed in 1 MiB writes
  /zeros-chunked/N    N zero bytes, chunked (no announced length)
  /drip/S             announces 1,000,000 bytes, sends one byte every S seconds
  /hang               reads the request and never answers
  anything else       200 "ok"
"""
import gzip
import socket
import socketserver
import struct
import sys
import time

GZIP_PLAIN = b"hello gzip\n" * 1000
GZIP_CODED = gzip.compress(GZIP_PLAIN, mtime=0)
CHUNK = 1 << 20


def head(status, headers):
    lines = [f"HTTP/1.1 {status}"] + [f"{k}: {v}" for k, v in headers.items()]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def simple(status, body, extra=None):
    headers = {"Content-Length": len(body), **(extra or {})}
    return head(status, headers) + body


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        buffered = b""
        while True:
            while b"\r\n\r\n" not in buffered:
                data = self.request.recv(65536)
                if not data:
                    return
                buffered += data
            request, buffered = buffered.split(b"\r\n\r\n", 1)
            path = request.split(b" ")[1].decode().split("?")[0]
            if not self.answer(path, request + b"\r\n\r\n"):
                return

    def send(self, data):
        self.request.sendall(data)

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
        elif name == "headers-after":
            time.sleep(float(arg))
            self.send(simple("200 OK", b"late"))
        elif name == "reset":
            self.send(head("200 OK", {"Content-Length": 100000}) + b"x" * 1000)
            time.sleep(0.2)
            # A zero linger time makes close send a reset instead of a clean end.
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.request.close()
            return False
        elif name == "short":
            self.send(head("200 OK", {"Content-Length": 100}) + b"y" * 50)
            return False
        elif name == "gzip":
            self.send(simple("200 OK", GZIP_CODED, {"Content-Encoding": "gzip"}))
        elif name == "gzip-corrupt":
            self.send(simple("200 OK", b"\x1f\x8b\x08\x00" + b"\xff" * 60, {"Content-Encoding": "gzip"}))
        elif name == "gzip-truncated":
            self.send(head("200 OK", {"Content-Encoding": "gzip"}) + GZIP_CODED[: len(GZIP_CODED) // 2])
            return False
        elif name == "redirect":
            left = int(arg)
            if left == 0:
                self.send(simple("200 OK", b"arrived"))
            else:
                self.send(simple("302 Found", b"moved", {"Location": f"/redirect/{left - 1}"}))
        elif name == "moved":
            code = parts[1]
            self.send(simple(f"{code} Moved", f"{code} body".encode(), {"Location": "/".join(parts[2:])}))
        elif name in ("zeros", "zeros-chunked"):
            self.zeros(int(arg), chunked=name == "zeros-chunked")
        elif name == "drip":
            self.send(head("200 OK", {"Content-Length": 1000000}))
            while True:
                self.send(b"z")
                time.sleep(float(arg))
        elif name == "hang":
            time.sleep(3600)
        else:
            self.send(simple("200 OK", b"ok"))
        return True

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


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    try:
        with Server(("127.0.0.1", int(sys.argv[1])), Handler) as server:
            server.serve_forever()
    except (BrokenPipeError, ConnectionResetError, KeyboardInterrupt):
        pass


if __name__ == "__main__":
    main()
