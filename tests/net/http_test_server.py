#!/usr/bin/env python3
"""HTTP and HTTPS peers for the connection tests, run inside a test's own network namespace.

Usage: http_test_server.py FOLDER

Makes a CA and three server certificates with openssl in FOLDER (one for 127.0.0.1 signed by the
CA, one for another name signed by the CA, one self-signed for 127.0.0.1), then serves:
  127.0.0.1:80   plain HTTP          127.0.0.1:443  TLS, the CA's certificate for 127.0.0.1
  127.0.0.2:443  TLS, the CA's certificate for another name
  127.0.0.3:443  TLS, a self-signed certificate     127.0.0.4:443  plain HTTP
Every request is recorded as FOLDER/requests/NNNNNN.head (request line, then the head lines in
order) and .body, written head last. Files under FOLDER/files are served at /files/<name> and at
any path ending in <name>, with the type their suffix gives. FOLDER/ready appears when all sockets
listen.
"""
import gzip
import http.server
import mimetypes
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import time

FOLDER = sys.argv[1]
LOG_LOCK = threading.Lock()
COUNT = 0


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, cwd=FOLDER, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certificates():
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "2", "-subj", "/CN=Test CA")
    for name, san in (("local", "IP:127.0.0.1"), ("other", "DNS:other.invalid")):
        with open(os.path.join(FOLDER, name + ".ext"), "w") as ext:
            ext.write("subjectAltName=%s\n" % san)
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                "-subj", "/CN=" + san.split(":")[1])
        openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out", "self.pem",
            "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def record(self, body):
        global COUNT
        head = self.requestline + "\n" + "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
        with LOG_LOCK:
            COUNT += 1
            stem = os.path.join(FOLDER, "requests", "%06d" % COUNT)
        with open(stem + ".body", "wb") as f:
            f.write(body)
        with open(stem + ".head", "w") as f:
            f.write(head)

    def reply(self, status, body, content_type="text/plain", length=True, extra=()):
        self.send_response(status)
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        for key, value in extra:
            self.send_header(key, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if "bodydelay" in self.query:
            # The head goes out at once, the body later.
            self.wfile.flush()
            time.sleep(float(self.query["bodydelay"]))
        self.wfile.write(body)

    def serve(self):
        path = self.path.split("?")[0]
        query = dict(p.split("=", 1) for p in self.path.partition("?")[2].split("&") if "=" in p)
        self.query = query
        if path == "/slowaccept":
            # Takes the head, then neither reads the body nor answers until the client leaves.
            time.sleep(60)
            return
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length else b""
        self.record(body)
        if "delay" in query:
            time.sleep(float(query["delay"]))
        if path == "/404":
            self.reply(404, b"missing")
        elif path == "/type149":
            self.reply(200, b"x", "text/" + "a" * 144)
        elif path == "/type150":
            self.reply(200, b"x", "text/" + "a" * 145)
        elif path == "/notype":
            self.reply(200, b"y", None)
        elif path == "/gzip":
            data = b"0123456789" * 50000
            self.reply(200, gzip.compress(data), extra=[("Content-Encoding", "gzip")])
        elif path == "/nul":
            self.reply(200, b"abc\0def")
        elif path == "/nolength":
            self.reply(200, b"z" * 70000, length=False)
        elif path == "/big":
            # ?n=N: N bytes "x" with their length, made as they are sent.
            count = int(query["n"])
            self.send_response(200)
            self.send_header("Content-Length", str(count))
            self.end_headers()
            block = b"x" * (1 << 20)
            try:
                while count > 0:
                    self.wfile.write(block[:min(count, len(block))])
                    count -= len(block)
            except OSError:
                pass
        elif path == "/trickle":
            # ?n=N: N bytes, 50 ms apart, without a length (default: a minute's worth).
            self.send_response(200)
            self.end_headers()
            try:
                for _ in range(int(query.get("n", "1200"))):
                    self.wfile.write(b".")
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
        elif path.startswith("/files/") or os.path.isfile(os.path.join(FOLDER, "files", os.path.basename(path))):
            name = os.path.basename(path)
            try:
                with open(os.path.join(FOLDER, "files", name), "rb") as f:
                    data = f.read()
            except OSError:
                self.reply(404, b"no file")
                return
            self.reply(200, data, mimetypes.guess_type(name)[0] or "application/octet-stream")
        elif path == "/redirect":
            self.reply(302, b"", extra=[("Location", "/text")])
        elif path == "/tohttp":
            self.reply(302, b"", extra=[("Location", "http://127.0.0.1/text")])
        else:
            self.reply(200, b"hello " + self.command.encode())

    do_GET = serve
    do_POST = serve


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def start(address, certificate=None):
    server = Server(address, Handler)
    if certificate:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(FOLDER, certificate + ".pem"),
                                os.path.join(FOLDER, certificate + ".key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    make_certificates()
    os.makedirs(os.path.join(FOLDER, "files"), exist_ok=True)
    os.makedirs(os.path.join(FOLDER, "requests"), exist_ok=True)
    start(("127.0.0.1", 80))
    start(("127.0.0.1", 443), "local")
    start(("127.0.0.2", 443), "other")
    start(("127.0.0.3", 443), "self")
    start(("127.0.0.4", 443))
    open(os.path.join(FOLDER, "ready"), "w").close()
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
