#!/usr/bin/python3
# A fixture application's Connect client: started by its desktop entry
# (with a wake URL) or by a test (without one). It says hello, takes the
# read shortcut when asked and reads a fixed text, and writes every line it
# gets to the log file named by $QUORLINE_NOTES_LOG.
import json
import os
import socket
import sys
import urllib.parse

log_path = os.environ["QUORLINE_NOTES_LOG"]


def log(line):
    with open(log_path, "a", encoding="utf-8") as f:
        f.write(line + "\n")


def main():
    url = sys.argv[1] if len(sys.argv) > 1 else ""
    log("started " + url)
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query) if url else {}
    with open(os.path.join(os.environ["QUORLINE_NOTES_CONNECT_DIR"], "connect.json"), encoding="utf-8") as f:
        discovery = json.load(f)
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(discovery["socket"])
    hello = {
        "type": "hello",
        "protocol": "quorline-connect",
        "versions": [1],
        "client": {"id": "org.example.notes", "name": "Quorline Notes", "version": "1.0"},
        "capabilities": ["hotkey-target"],
    }
    if "requestId" in query:
        hello["wakeRequestId"] = query["requestId"][0]
    sock.sendall((json.dumps(hello) + "\n").encode())
    buffer = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            log("closed")
            return
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            message = json.loads(line)
            log("got " + message.get("type", "?") + " " + json.dumps(message, sort_keys=True))
            if message.get("type") == "readRequest":
                request = message["requestId"]
                for reply in (
                    {"type": "readAccepted", "requestId": request},
                    {"type": "read", "id": "r1", "sessionId": "notes-1", "requestId": request,
                     "text": "Notes from the woken application."},
                ):
                    sock.sendall((json.dumps(reply) + "\n").encode())


main()
