"""The engine's loopback HTTP port: settings, the language list and model
requests, for this user's application alone.

The application first has the program on the port answer a challenge with
the secret's proof; then each request proves the secret for itself: the
proof covers its method, path, body, time (refused outside a minute) and a
nonce that is good once. Each reply proves the secret for the request's
nonce and its own body. A request without the proof, or with a Host other
than this port's own loopback names, is refused.

Runs in the engine: the server's loop on a thread of its own, each
connection on a thread of its own (the settings and the language list are
read and written from them).
"""

import hashlib
import hmac
import http.server
import json
import logging
import os
import socket
import stat
import threading
import time
from typing import TYPE_CHECKING, Any, Protocol

from json_input import parse_json
from voice_table import SERVED_CODES, VOICES, language_list, missing_phonemiser

if TYPE_CHECKING:
    from speaking import Speech

MAX_HTTP_BODY = 1 << 20
LISTEN_BACKLOG = 128
SECRET_FILE = "engine.secret"
NONCE_HEADER = "X-Quorline-Nonce"
TIME_HEADER = "X-Quorline-Time"
AUTH_HEADER = "X-Quorline-Auth"
PROOF_HEADER = "X-Quorline-Proof"
CHALLENGE_HEADER = "X-Quorline-Challenge"
PROOF_WINDOW = 60                  # seconds a request's time may differ from ours
MAX_NONCES = 100000                # nonces remembered within the window

log = logging.getLogger("tts")


class ServedEngine(Protocol):
    """What the port asks of the engine (tts_server.Engine)."""
    data_dir: str
    speech: "Speech"

    def touch(self) -> None: ...

    def get_settings(self) -> dict[str, Any]: ...

    def put_settings(self, body: Any) -> str | None: ...

    def warm_settings_voice(self) -> None: ...


class EngineSecret:
    """The secret the application wrote for this engine. Read again whenever
    the file changes, so an application that renews it needs no restart; a
    file that is not this user's own regular 0600 file counts as none."""

    def __init__(self, path: str) -> None:
        self.path = path
        self.lock = threading.Lock()
        self.stamp: tuple[int, int, int] | None = None
        self.key: bytes | None = None

    def current(self) -> bytes | None:
        try:
            fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError:
            return None
        try:
            st = os.fstat(fd)
            if not stat.S_ISREG(st.st_mode) or st.st_uid != os.getuid() or st.st_mode & 0o077:
                return None
            stamp = (st.st_ino, st.st_mtime_ns, st.st_size)
            with self.lock:
                if stamp == self.stamp:
                    return self.key
            data = os.read(fd, 256).strip()
        except OSError:
            return None
        finally:
            os.close(fd)
        if not 32 <= len(data) <= 128 or not is_hex(data):
            return None
        with self.lock:
            self.stamp, self.key = stamp, data
        return data


def is_hex(data: bytes) -> bool:
    return all(c in b"0123456789abcdef" for c in data)


def proof(secret: bytes, *parts: bytes) -> str:
    """The HMAC that shows knowledge of the secret for these parts (the first a
    label, so a request's proof never serves as a reply's or a greeting's)."""
    return hmac.new(secret, b"\n".join(parts), hashlib.sha256).hexdigest()


def digest(body: bytes) -> bytes:
    return hashlib.sha256(body).hexdigest().encode("ascii")


def request_proof(secret: bytes, method: str, target: str, body: bytes, stamp: bytes, nonce: bytes) -> str:
    """A request's proof: bound to its method, its path (with the query), its
    body, its time and its nonce, so it is good for that one request only."""
    return proof(secret, b"request", method.encode("ascii"), target.encode("ascii", "replace"),
                 digest(body), stamp, nonce)


def reply_proof(secret: bytes, nonce: bytes, body: bytes) -> str:
    return proof(secret, b"reply", nonce, digest(body))


def hello_proof(secret: bytes, challenge: bytes) -> str:
    """What the engine shows before the application sends any proof of its own."""
    return proof(secret, b"hello", challenge)


class NonceRecord:
    """The nonces of the proofs accepted within the time window: a proof is
    good once."""

    def __init__(self, window: float = PROOF_WINDOW, limit: int = MAX_NONCES) -> None:
        self.window = window
        self.limit = limit
        self.lock = threading.Lock()
        self.seen: dict[bytes, float] = {}      # nonce -> when it stops mattering

    def first_use(self, nonce: bytes, now: float | None = None) -> bool:
        now = time.time() if now is None else now
        with self.lock:
            if nonce in self.seen and self.seen[nonce] > now:
                return False
            if len(self.seen) >= self.limit:
                self.seen = {n: t for n, t in self.seen.items() if t > now}
                if len(self.seen) >= self.limit:
                    return False        # refused rather than forgotten early
            self.seen[nonce] = now + 2 * self.window + 1
            return True


class ApiHandler(http.server.BaseHTTPRequestHandler):
    server_version = "QuorlineEngine/1"
    protocol_version = "HTTP/1.0"
    server: "ApiServer"

    def setup(self) -> None:
        # Each read waits at most the time-out, and the whole exchange gets
        # no longer either: a client sending a byte now and then is cut too.
        self.request.settimeout(self.server.client_timeout)
        self.secret: bytes | None = None
        self.nonce: bytes | None = None
        self.greeting: str | None = None
        http.server.BaseHTTPRequestHandler.setup(self)
        self.cutter = threading.Timer(self.server.client_timeout, self.cut_off)
        self.cutter.daemon = True
        self.cutter.start()

    def cut_off(self) -> None:
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def finish(self) -> None:
        self.cutter.cancel()
        try:
            http.server.BaseHTTPRequestHandler.finish(self)
        except OSError:
            pass

    def log_message(self, fmt: str, *args: Any) -> None:
        log.info("http: " + fmt, *args)

    def send_json(self, status: int, obj: dict[str, Any]) -> None:
        body = json.dumps(obj).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        if self.greeting:
            self.send_header(PROOF_HEADER, self.greeting)
        elif self.secret and self.nonce:
            self.send_header(PROOF_HEADER, reply_proof(self.secret, self.nonce, body))
        self.end_headers()
        self.wfile.write(body)

    def header_bytes(self, name: str) -> bytes:
        return self.headers.get(name, "").encode("ascii", "replace")

    def refusal(self, method: str, raw: bytes) -> str | None:
        """Why this request may not be served, or None; keeps what the reply's
        proof needs."""
        port = self.server.server_address[1]
        # A page whose name was rebound to 127.0.0.1 sends its own name here.
        if self.headers.get("Host", "") not in ("127.0.0.1:%d" % port, "localhost:%d" % port):
            return "its Host is not this port's"
        secret = self.server.secret.current()
        if secret is None:
            return "there is no usable secret"
        challenge = self.header_bytes(CHALLENGE_HEADER)
        if method == "GET" and self.path == "/hello" and challenge and AUTH_HEADER not in self.headers:
            if not 32 <= len(challenge) <= 128 or not is_hex(challenge):
                return "its challenge is not a nonce"
            self.greeting = hello_proof(secret, challenge)
            return None
        nonce = self.header_bytes(NONCE_HEADER)
        if not 32 <= len(nonce) <= 128 or not is_hex(nonce):
            return "it has no nonce"
        stamp = self.header_bytes(TIME_HEADER)
        if not stamp.isdigit() or len(stamp) > 12:
            return "it has no time"
        if abs(time.time() - int(stamp)) > PROOF_WINDOW:
            return "its time is outside the window"
        given = self.header_bytes(AUTH_HEADER)
        expected = request_proof(secret, method, self.path, raw, stamp, nonce).encode("ascii")
        if not hmac.compare_digest(expected, given):
            return "it does not prove the secret for this request"
        if not self.server.nonces.first_use(nonce):
            return "its nonce was used before"
        self.secret, self.nonce = secret, nonce
        return None

    def read_raw_body(self) -> tuple[bytes, str | None]:
        """(the body's bytes, error text or None)."""
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            return b"", "bad Content-Length"
        if length < 0 or length > MAX_HTTP_BODY:
            return b"", "the body is too large"
        raw = self.rfile.read(length) if length else b""
        if len(raw) < length:
            return b"", "the body is incomplete"
        return raw, None

    def read_body(self) -> tuple[Any, str | None]:
        """(parsed JSON or None when empty, error text or None)."""
        if not self.raw.strip():
            return None, None
        return parse_json(self.raw, "the body")

    def route(self, method: str) -> None:
        engine = self.server.engine
        path = self.path.split("?", 1)[0]
        try:
            self.raw, err = self.read_raw_body()
            if err:
                return self.send_json(400, {"message": err})
            why = self.refusal(method, self.raw)
            if why:
                self.server.note_refusal("%s %s: %s" % (method, path[:80], why))
                return self.send_json(403, {"message": "Forbidden"})
            if self.greeting:                               # the engine proves itself first
                return self.send_json(200, {"engine": "quorline"})
            if method == "GET" and path == "/hello":        # a readiness probe: not activity
                return self.send_json(200, {"engine": "quorline", "pid": os.getpid()})
            engine.touch()
            if method == "GET" and path == "/languages":
                return self.send_json(200, {"languages": language_list(engine.speech.problems())})
            if method == "GET" and path == "/settings":
                return self.send_json(200, {"settings": engine.get_settings()})
            if method == "PUT" and path == "/settings":
                body, err = self.read_body()
                if err:
                    return self.send_json(400, {"message": err})
                err = engine.put_settings(body)
                if err:
                    return self.send_json(400, {"message": err})
                return self.send_json(200, {"ok": True, "settings": engine.get_settings()})
            if method == "POST" and path.startswith("/languages/") and path.endswith("/install"):
                code = path[len("/languages/"):-len("/install")]
                self.read_body()
                if code not in SERVED_CODES:
                    return self.send_json(404, {"message": "Unknown language: " + code})
                missing = missing_phonemiser(code)
                if missing:
                    return self.send_json(501, {"message": missing})
                return self.send_json(200, {"ok": True, "code": code, "installed": True})
            if method == "POST" and path == "/models/unload":
                # The application has quit: the engine stays for its next
                # launch, the models' memory does not.
                self.read_body()
                engine.speech.unload()
                return self.send_json(200, {"ok": True})
            if method == "POST" and path == "/models/warm":
                # A launch that finds the engine running (its models put away
                # at the last Quit) loads the voice as the engine's start does.
                self.read_body()
                engine.warm_settings_voice()
                return self.send_json(200, {"ok": True, "voice": engine.get_settings().get("voice")})
            if method == "POST" and path == "/models/supertonic/prefetch":
                self.read_body()
                return self.send_json(200, {"ok": True, "status": "ready"})
            if method == "POST" and path == "/models/kokoro/voices/prefetch":
                body, err = self.read_body()
                ids = body.get("voices") if isinstance(body, dict) else None
                if err or not isinstance(ids, list) or not all(isinstance(i, str) for i in ids):
                    return self.send_json(400, {"message": err or "voices must be an array of strings",
                                                "fetched": []})
                fetched = [i for i in ids if i in VOICES and VOICES[i].provider == "kokoro"]
                return self.send_json(200, {"fetched": fetched,
                                            "unknown": [i for i in ids if i not in fetched]})
            return self.send_json(404, {"message": "Not found"})
        except OSError:
            self.close_connection = True            # the client went, or was cut

    def do_GET(self) -> None:
        self.route("GET")

    def do_PUT(self) -> None:
        self.route("PUT")

    def do_POST(self) -> None:
        self.route("POST")

    def do_DELETE(self) -> None:
        self.route("DELETE")


class ApiServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = LISTEN_BACKLOG

    def __init__(self, port: int, engine: ServedEngine, client_timeout: float) -> None:
        self.engine = engine
        self.secret = EngineSecret(os.path.join(engine.data_dir, SECRET_FILE))
        self.nonces = NonceRecord()
        self.client_timeout = client_timeout
        self.refusals_lock = threading.Lock()
        self.last_refusal_logged: float | None = None
        self.refusals_unlogged = 0
        http.server.ThreadingHTTPServer.__init__(self, ("127.0.0.1", port), ApiHandler)


    def note_refusal(self, what: str) -> None:
        # One line every few seconds at most: a caller refused in a loop
        # must not fill the disk with the log.
        with self.refusals_lock:
            now = time.monotonic()
            if self.last_refusal_logged is not None and now - self.last_refusal_logged < 10:
                self.refusals_unlogged += 1
                return
            more, self.refusals_unlogged = self.refusals_unlogged, 0
            self.last_refusal_logged = now
        log.warning("http: refused %s%s", what, " (and %d more unlogged)" % more if more else "")
