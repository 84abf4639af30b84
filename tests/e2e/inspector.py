"""Reads a page of a running program through the engine's remote inspector.

The program (or any host built on the same engine) is started with
WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT in its environment: the engine then
lists its pages on that port and serves each over a WebSocket. No program
argument and no automation session is involved, so this reads the path users
run. Python standard library only.
"""

import base64
import html
import json
import os
import re
import socket
import struct
import urllib.request

_TARGET = re.compile(r'<div class="targeturl">([^<]*)</div>.*?/socket/(\d+)/(\d+)/WebPage', re.S)


def targets(port, timeout=2.0):
    """[(page address, socket path)] of the inspectable pages, in the engine's order."""
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=timeout) as reply:
        text = reply.read().decode("utf-8", "replace")
    return [(html.unescape(url), f"/socket/{conn}/{target}/WebPage") for url, conn, target in _TARGET.findall(text)]


class _WebSocket:
    """A client WebSocket, text messages only (RFC 6455)."""

    def __init__(self, port, path, timeout):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self._fill()
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise OSError(f"the inspector refused the connection: {head[:80]!r}")

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise OSError("the inspector closed the connection")
        self.buf += chunk

    def _take(self, n):
        while len(self.buf) < n:
            self._fill()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        if n < 126:
            head = struct.pack("!BB", 0x81, 0x80 | n)
        elif n < 65536:
            head = struct.pack("!BBH", 0x81, 0x80 | 126, n)
        else:
            head = struct.pack("!BBQ", 0x81, 0x80 | 127, n)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def recv(self):
        parts = []
        while True:
            b0, b1 = self._take(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack("!H", self._take(2))[0]
            elif n == 127:
                n = struct.unpack("!Q", self._take(8))[0]
            mask = self._take(4) if b1 & 0x80 else None
            payload = self._take(n)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            opcode = b0 & 0x0F
            if opcode == 8:
                raise OSError("the inspector closed the connection")
            if opcode in (9, 10):  # ping, pong
                continue
            parts.append(payload)
            if b0 & 0x80:
                return b"".join(parts).decode("utf-8", "replace")

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Page:
    """One inspected page; `evaluate` runs an expression in it and answers its value."""

    def __init__(self, port, socket_path, timeout=10.0):
        self._ws = _WebSocket(port, socket_path, timeout)
        self._next = 0
        self._target = None
        while self._target is None:  # the page's own target is announced first
            message = json.loads(self._ws.recv())
            if message.get("method") == "Target.targetCreated":
                info = message["params"]["targetInfo"]
                if info.get("type") == "page":
                    self._target = info["targetId"]

    def call(self, method, params=None):
        """One command of the page's own inspector (Runtime.evaluate, Heap.gc, ...): its result."""
        self._next += 1
        inner = {"id": self._next, "method": method, "params": params or {}}
        self._next += 1
        outer_id = self._next
        self._ws.send(json.dumps({"id": outer_id, "method": "Target.sendMessageToTarget",
                                  "params": {"targetId": self._target, "message": json.dumps(inner)}}))
        while True:
            message = json.loads(self._ws.recv())
            if message.get("id") == outer_id and "error" in message:
                raise RuntimeError(f"inspector: {message['error']}")
            if message.get("method") != "Target.dispatchMessageFromTarget":
                continue
            reply = json.loads(message["params"]["message"])
            if reply.get("id") != inner["id"]:
                continue
            if "error" in reply:
                raise RuntimeError(f"inspector: {reply['error']}")
            return reply.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if result.get("wasThrown"):
            raise RuntimeError(f"the page threw: {result['result'].get('description')}")
        return result["result"].get("value")

    def close(self):
        self._ws.close()
