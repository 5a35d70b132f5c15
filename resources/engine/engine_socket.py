"""The engine's socket, "tts.sock" in its data folder: one synthesis per
connection, from the user's own processes only (one JSON request line in,
one JSON reply line out), and the loop that serves it and the HTTP port
until the engine stops.

Threads: serve_until runs on a thread of its own for each server; every
connection is handled on a thread of its own (SynthesisHandler.handle),
which calls the engine's synthesize.
"""

import json
import logging
import os
import select
import selectors
import socket
import socketserver
import struct
import time
from typing import Any, ContextManager, Protocol

import cancelling
from json_input import parse_json

MAX_REQUEST_BYTES = 1 << 20        # one request line
CLIENT_REPLY_TIMEOUT = 30.0        # a client that does not read its reply does not hold a thread
LISTEN_BACKLOG = 128

log = logging.getLogger("tts")


class Served(Protocol):
    """What the socket asks of the engine."""

    def touch(self) -> None: ...

    def serving(self) -> ContextManager[None]: ...

    def synthesize(self, request: Any, gone: cancelling.Gone | None = None) -> dict[str, Any]: ...


def error_reply(message: str) -> dict[str, Any]:
    return {"status": "error", "message": message}


def peer_uid(sock: socket.socket) -> int:
    creds = sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    return struct.unpack("3i", creds)[1]


def client_gone(sock: socket.socket) -> bool:
    """Whether the client closed its end after its request (a reading
    stopped): the socket reads as ended, or has failed."""
    try:
        if not select.select([sock], [], [], 0)[0]:
            return False
        return sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


class SynthesisHandler(socketserver.BaseRequestHandler):
    server: "SynthesisServer"

    def handle(self) -> None:
        sock = self.request
        try:
            if peer_uid(sock) != os.getuid():
                log.warning("refused a connection from another user")
                return
        except OSError:
            return
        # The whole request line must arrive within the time-out: a client
        # sending a byte now and then is cut as a silent one is.
        deadline = time.monotonic() + self.server.client_timeout
        line = bytearray()
        try:
            while b"\n" not in line:
                left = deadline - time.monotonic()
                if left <= 0:
                    return
                sock.settimeout(left)
                chunk = sock.recv(65536)
                if not chunk:
                    break
                line += chunk
                if len(line) > MAX_REQUEST_BYTES:
                    self.reply(error_reply("the request is too large"))
                    return
        except (socket.timeout, OSError):
            return
        if not line.strip():
            return                                  # a probe: connect and close
        engine = self.server.engine
        raw = bytes(line).split(b"\n", 1)[0]
        request, err = parse_json(raw, "the request")
        if err:
            engine.touch()
            self.reply(error_reply(err))
            return
        with engine.serving():
            try:
                reply = engine.synthesize(request, lambda: client_gone(sock))
            except Exception as e:                  # keep serving whatever happened
                log.exception("synthesis crashed")
                reply = error_reply("internal error: %s" % type(e).__name__)
        self.reply(reply)

    def reply(self, obj: dict[str, Any]) -> None:
        try:
            self.request.settimeout(CLIENT_REPLY_TIMEOUT)
            self.request.sendall(json.dumps(obj).encode("utf-8") + b"\n")
        except OSError:
            pass


class SynthesisServer(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True
    request_queue_size = LISTEN_BACKLOG

    def __init__(self, path: str, engine: Served, client_timeout: float) -> None:
        self.engine = engine
        self.client_timeout = client_timeout
        socketserver.UnixStreamServer.__init__(self, path, SynthesisHandler)


def serve_until(server: socketserver.TCPServer, stop_fd: int) -> None:
    """Serves the server's connections until `stop_fd` turns readable."""
    with selectors.DefaultSelector() as sel:
        sel.register(server, selectors.EVENT_READ)
        sel.register(stop_fd, selectors.EVENT_READ)
        while True:
            for key, _ in sel.select():
                if key.fileobj == stop_fd:
                    return
                # The step serve_forever takes for a ready connection; the
                # stubs leave the private method out.
                server._handle_request_noblock()  # type: ignore[attr-defined]


def socket_answers(path: str) -> bool:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.settimeout(1.0)
        s.connect(path)
        return True
    except OSError:
        return False
    finally:
        s.close()
