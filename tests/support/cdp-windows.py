#!/usr/bin/env python3
"""Prints "WINDOW URL" for every page of a Chromium, in the browser's target order,
asked over its DevTools WebSocket (a minimal client: no extensions, no fragments).
Usage: cdp-windows.py PORT [SECONDS]: how long the browser may take to answer (30)."""
import base64, json, os, socket, struct, sys, urllib.request

port = int(sys.argv[1])
patience = float(sys.argv[2]) if len(sys.argv) > 2 else 30
version = json.load(urllib.request.urlopen(f"http://127.0.0.1:{port}/json/version", timeout=patience))
path = version["webSocketDebuggerUrl"].split(f":{port}", 1)[1]
sock = socket.create_connection(("127.0.0.1", port), timeout=patience)
key = base64.b64encode(os.urandom(16)).decode()
sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
              f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
reply = b""
while b"\r\n\r\n" not in reply:
    reply += sock.recv(4096)
buffered = reply.split(b"\r\n\r\n", 1)[1]

def read(n):
    global buffered
    while len(buffered) < n:
        chunk = sock.recv(65536)
        if not chunk:
            raise EOFError
        buffered += chunk
    data, buffered = buffered[:n], buffered[n:]
    return data

def send(message):
    payload = json.dumps(message).encode()
    mask = os.urandom(4)
    header = bytes([0x81])
    if len(payload) < 126:
        header += bytes([0x80 | len(payload)])
    elif len(payload) < 65536:
        header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
    else:
        header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
    sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

def receive():
    first, second = read(2)
    length = second & 0x7F
    if length == 126:
        length = struct.unpack(">H", read(2))[0]
    elif length == 127:
        length = struct.unpack(">Q", read(8))[0]
    return json.loads(read(length))

calls = 0
def call(method, params=None):
    global calls
    calls += 1
    send({"id": calls, "method": method, "params": params or {}})
    while True:
        answer = receive()
        if answer.get("id") == calls:
            return answer.get("result")

for info in call("Target.getTargets")["targetInfos"]:
    if info["type"] != "page" or info["url"].startswith("devtools://"):
        continue
    placed = call("Browser.getWindowForTarget", {"targetId": info["targetId"]})
    if placed:
        print(placed["windowId"], info["url"])
