#!/usr/bin/env python3
"""Quorline's speech engine.

Serves one synthesis per connection on the Unix socket "tts.sock" in the data
folder (one JSON request line in, one JSON reply line out) and a small JSON API
on 127.0.0.1 for settings, the language list and model requests. English,
Italian and Hindi are spoken by festival and flite through the voice helpers
beside this script, every other language by the espeak-ng library (through
ctypes); each reports where its words lie, and every voice is levelled to one
loudness. Standard library only.

The HTTP port answers only the application: each request names a fresh
nonce and proves with an HMAC that it knows the secret the application keeps
in "engine.secret" (0600) in the data folder, and each reply proves the same
back; a request without the proof, or with a Host other than this port's own
loopback names, is refused.

Environment: QUORLINE_DATA_DIR (required), QUORLINE_HTTP_PORT, QUORLINE_IDLE_TIMEOUT,
QUORLINE_HTTP_TIMEOUT (seconds a client has to send its whole request).
"""

import fcntl
import hashlib
import hmac
import http.server
import json
import logging
import os
import select
import selectors
import signal
import socket
import socketserver
import stat
import struct
import sys
import tempfile
import threading
import time
import uuid
import wave

from espeak_voice import Espeak, SynthesisError, word_times
from speaking import Speech, check_voices, open_helpers
from voice_table import SERVED_CODES, VOICES, language_list
import text_prep

MAX_REQUEST_BYTES = 1 << 20        # one request line
MAX_TEXT_CHARS = 20000             # longer texts are refused, not cut
MAX_HTTP_BODY = 1 << 20
CLIENT_READ_TIMEOUT = 30.0         # a silent client does not hold a thread
OUTPUT_MAX_AGE = 15 * 60           # audio and words files are removed after this
DEFAULT_IDLE_TIMEOUT = 1800
DEFAULT_HTTP_TIMEOUT = 10          # the whole HTTP request must arrive within this
MAX_JSON_DEPTH = 64                # deeper bodies are refused before parsing
LISTEN_BACKLOG = 128
SECRET_FILE = "engine.secret"
NONCE_HEADER = "X-Quorline-Nonce"
TIME_HEADER = "X-Quorline-Time"
AUTH_HEADER = "X-Quorline-Auth"
PROOF_HEADER = "X-Quorline-Proof"
CHALLENGE_HEADER = "X-Quorline-Challenge"
PROOF_WINDOW = 60                  # seconds a request's time may differ from ours
MAX_NONCES = 100000                # nonces remembered within the window
OUTPUT_MAX_BYTES = 256 << 20       # the output folder's cap; the oldest files go first
PORT_FILE = "tts_server.port"

log = logging.getLogger("tts")

# ---------------------------------------------------------------------------
# Engine state

class Engine:
    def __init__(self, data_dir, speech):
        self.data_dir = data_dir
        self.speech = speech
        self.out_dir = os.path.join(data_dir, "out")
        os.makedirs(self.out_dir, mode=0o700, exist_ok=True)
        self.settings_path = os.path.join(data_dir, "engine-settings.json")
        self.settings_lock = threading.Lock()
        self.settings = self._load_settings()
        self.last_activity = time.monotonic()

    def touch(self):
        self.last_activity = time.monotonic()

    # settings -------------------------------------------------------------
    def _load_settings(self):
        settings = {"voice": "af_heart", "speed": 1.0, "pronunciations": []}
        try:
            with open(self.settings_path, encoding="utf-8") as f:
                stored = json.load(f)
            checked = validate_settings(stored)
            if isinstance(checked, dict):
                settings.update(checked)
        except (OSError, ValueError):
            pass
        return settings

    def put_settings(self, body):
        checked = validate_settings(body)
        if isinstance(checked, str):
            return checked
        with self.settings_lock:
            changed = checked.get("voice", self.settings.get("voice")) != self.settings.get("voice")
            self.settings.update(checked)
            write_atomically(self.settings_path, json.dumps(self.settings).encode("utf-8"))
        if changed:
            self.warm_settings_voice()
        return None

    def warm_settings_voice(self):
        voice = VOICES.get(self.get_settings().get("voice"))
        if voice is not None:
            self.speech.warm(voice)

    def get_settings(self):
        with self.settings_lock:
            return dict(self.settings)

    # synthesis ------------------------------------------------------------
    def synthesize(self, request):
        """Returns the reply object for one request; never raises on bad input."""
        if not isinstance(request, dict):
            return error_reply("the request must be a JSON object")
        text = request.get("text")
        vid = request.get("voice")
        if not isinstance(text, str) or not text.strip():
            return error_reply("text must be a non-empty string")
        if len(text) > MAX_TEXT_CHARS:
            return error_reply("text is longer than %d characters" % MAX_TEXT_CHARS)
        if not isinstance(vid, str) or vid not in VOICES:
            return error_reply("unknown voice")
        speed = request.get("speed", "1.00")
        try:
            speed = float(speed)
        except (TypeError, ValueError):
            return error_reply("speed must be a number")
        if not (0.25 <= speed <= 4.0):
            return error_reply("speed must lie between 0.25 and 4")
        hint = request.get("romanize")
        if hint is not None and not isinstance(hint, str):
            return error_reply("romanize must be a string")
        voice = VOICES[vid]
        clean = text.replace("\x00", " ")
        respellings = text_prep.respellings_for(self.get_settings().get("pronunciations"), voice.code)
        log.info("speaking %d characters with %s", len(text), vid)
        try:
            rate, pcm, words, speaker = self.speech.render(voice, clean, speed, respellings)
        except SynthesisError as e:
            log.warning("synthesis failed for %s: %s", vid, e)
            return error_reply(str(e))
        if not pcm:
            return error_reply("no audio was produced")
        self.remove_old_output()
        stem = os.path.join(self.out_dir, "tts-" + uuid.uuid4().hex)
        audio_path, words_path = stem + ".wav", stem + ".words.json"
        try:
            write_wav(audio_path, pcm, rate)
            write_atomically(words_path, json.dumps(words, ensure_ascii=False).encode("utf-8"))
        except OSError as e:
            log.warning("could not write the output: %s", e)
            return error_reply("could not write the audio file")
        log.info("spoke %d characters with %s (%s): %.2f s, %d words", len(text), vid, speaker,
                 len(pcm) / 2 / rate, len(words))
        return {"status": "ok", "audio_file": audio_path, "words_file": words_path}

    def remove_old_output(self, max_age=OUTPUT_MAX_AGE, max_bytes=OUTPUT_MAX_BYTES):
        """Keeps the output folder within its age and size: files older than
        the age go, then the oldest until the rest fit the size."""
        cutoff = time.time() - max_age
        try:
            names = os.listdir(self.out_dir)
        except OSError:
            return
        kept = []
        for name in names:
            if not name.startswith("tts-"):
                continue
            path = os.path.join(self.out_dir, name)
            try:
                st = os.lstat(path)
                if st.st_mtime < cutoff:
                    os.unlink(path)
                else:
                    kept.append((st.st_mtime, st.st_size, path))
            except OSError:
                pass
        total = sum(size for _, size, _ in kept)
        for _, size, path in sorted(kept):
            if total <= max_bytes:
                break
            try:
                os.unlink(path)
                total -= size
            except OSError:
                pass


def nesting_depth(raw):
    """The deepest nesting of arrays and objects in a JSON text (strings
    skipped); counted without recursion, so any input is safe."""
    depth = deepest = 0
    in_string = escaped = False
    for b in raw:
        if in_string:
            if escaped:
                escaped = False
            elif b == 0x5C:
                escaped = True
            elif b == 0x22:
                in_string = False
        elif b == 0x22:
            in_string = True
        elif b in (0x5B, 0x7B):
            depth += 1
            deepest = max(deepest, depth)
        elif b in (0x5D, 0x7D):
            depth -= 1
    return deepest


def parse_json(raw, what):
    """(the parsed value, None) or (None, why `what` was refused)."""
    if nesting_depth(raw) > MAX_JSON_DEPTH:
        return None, what + " is nested too deeply"
    try:
        return json.loads(raw.decode("utf-8")), None
    except (UnicodeDecodeError, ValueError, RecursionError):
        return None, what + " is not valid JSON"


def error_reply(message):
    return {"status": "error", "message": message}


def validate_settings(body):
    """The checked settings (a dict) or the reason they were refused (a str)."""
    if not isinstance(body, dict):
        return "settings must be a JSON object"
    out = {}
    if "voice" in body:
        if not isinstance(body["voice"], str) or not body["voice"]:
            return "voice must be a non-empty string"
        out["voice"] = body["voice"]
    if "speed" in body:
        s = body["speed"]
        if isinstance(s, bool) or not isinstance(s, (int, float)) or not (0.25 <= s <= 4.0):
            return "speed must be a number between 0.25 and 4"
        out["speed"] = float(s)
    if "pronunciations" in body:
        p = body["pronunciations"]
        if not isinstance(p, list):
            return "pronunciations must be an array"
        entries = []
        for e in p:
            if not isinstance(e, dict) or not all(isinstance(e.get(k), str) for k in ("term", "say", "lang")):
                return "each pronunciation needs the strings term, say and lang"
            entries.append({"term": e["term"], "say": e["say"], "lang": e["lang"]})
        out["pronunciations"] = entries
    return out


def write_atomically(path, data):
    folder = os.path.dirname(path)
    fd, tmp = tempfile.mkstemp(prefix=".tmp-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def write_wav(path, pcm, rate):
    tmp = path + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm)
    os.replace(tmp, path)


# ---------------------------------------------------------------------------
# The socket

def peer_uid(sock):
    creds = sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    return struct.unpack("3i", creds)[1]


class SynthesisHandler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        try:
            if peer_uid(sock) != os.getuid():
                log.warning("refused a connection from another user")
                return
        except OSError:
            return
        sock.settimeout(CLIENT_READ_TIMEOUT)
        line = bytearray()
        try:
            while b"\n" not in line:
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
        engine.touch()
        raw = bytes(line).split(b"\n", 1)[0]
        request, err = parse_json(raw, "the request")
        if err:
            self.reply(error_reply(err))
            return
        try:
            reply = engine.synthesize(request)
        except Exception as e:                      # keep serving whatever happened
            log.exception("synthesis crashed")
            reply = error_reply("internal error: %s" % type(e).__name__)
        engine.touch()
        self.reply(reply)

    def reply(self, obj):
        try:
            self.request.sendall(json.dumps(obj).encode("utf-8") + b"\n")
        except OSError:
            pass


class SynthesisServer(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True
    request_queue_size = LISTEN_BACKLOG

    def __init__(self, path, engine):
        self.engine = engine
        socketserver.UnixStreamServer.__init__(self, path, SynthesisHandler)


# ---------------------------------------------------------------------------
# Loopback HTTP

class EngineSecret:
    """The secret the application wrote for this engine. Read again whenever
    the file changes, so an application that renews it needs no restart; a
    file that is not this user's own regular 0600 file counts as none."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.stamp = None
        self.key = None

    def current(self):
        try:
            fd = os.open(self.path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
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


def is_hex(data):
    return all(c in b"0123456789abcdef" for c in data)


def proof(secret, *parts):
    """The HMAC that shows knowledge of the secret for these parts (the first a
    label, so a request's proof never serves as a reply's or a greeting's)."""
    return hmac.new(secret, b"\n".join(parts), hashlib.sha256).hexdigest()


def digest(body):
    return hashlib.sha256(body).hexdigest().encode("ascii")


def request_proof(secret, method, target, body, stamp, nonce):
    """A request's proof: bound to its method, its path (with the query), its
    body, its time and its nonce, so it is good for that one request only."""
    return proof(secret, b"request", method.encode("ascii"), target.encode("ascii", "replace"),
                 digest(body), stamp, nonce)


def reply_proof(secret, nonce, body):
    return proof(secret, b"reply", nonce, digest(body))


def hello_proof(secret, challenge):
    """What the engine shows before the application sends any proof of its own."""
    return proof(secret, b"hello", challenge)


class NonceRecord:
    """The nonces of the proofs accepted within the time window: a proof is
    good once."""

    def __init__(self, window=PROOF_WINDOW, limit=MAX_NONCES):
        self.window = window
        self.limit = limit
        self.lock = threading.Lock()
        self.seen = {}                  # nonce -> when it stops mattering

    def first_use(self, nonce, now=None):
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

    def setup(self):
        # Each read waits at most the time-out, and the whole exchange gets
        # no longer either: a client sending a byte now and then is cut too.
        self.timeout = self.server.client_timeout
        self.secret = None
        self.nonce = None
        self.greeting = None
        http.server.BaseHTTPRequestHandler.setup(self)
        self.cutter = threading.Timer(self.server.client_timeout, self.cut_off)
        self.cutter.daemon = True
        self.cutter.start()

    def cut_off(self):
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def finish(self):
        self.cutter.cancel()
        try:
            http.server.BaseHTTPRequestHandler.finish(self)
        except OSError:
            pass

    def log_message(self, fmt, *args):
        log.info("http: " + fmt, *args)

    def send_json(self, status, obj):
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

    def header_bytes(self, name):
        return self.headers.get(name, "").encode("ascii", "replace")

    def refusal(self, method, raw):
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

    def read_raw_body(self):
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

    def read_body(self):
        """(parsed JSON or None when empty, error text or None)."""
        if not self.raw.strip():
            return None, None
        return parse_json(self.raw, "the body")

    def route(self, method):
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
                return self.send_json(200, {"languages": language_list()})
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
                return self.send_json(200, {"ok": True, "code": code, "installed": True})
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

    def do_GET(self):
        self.route("GET")

    def do_PUT(self):
        self.route("PUT")

    def do_POST(self):
        self.route("POST")

    def do_DELETE(self):
        self.route("DELETE")


class ApiServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = LISTEN_BACKLOG

    def __init__(self, port, engine, client_timeout):
        self.engine = engine
        self.secret = EngineSecret(os.path.join(engine.data_dir, SECRET_FILE))
        self.nonces = NonceRecord()
        self.client_timeout = client_timeout
        self.refusals_lock = threading.Lock()
        self.last_refusal_logged = None
        self.refusals_unlogged = 0
        http.server.ThreadingHTTPServer.__init__(self, ("127.0.0.1", port), ApiHandler)


    def note_refusal(self, what):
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


# ---------------------------------------------------------------------------
# Process

def serve_until(server, stop_fd):
    """Serves the server's connections until `stop_fd` turns readable."""
    with selectors.DefaultSelector() as sel:
        sel.register(server, selectors.EVENT_READ)
        sel.register(stop_fd, selectors.EVENT_READ)
        while True:
            for key, _ in sel.select():
                if key.fileobj == stop_fd:
                    return
                server._handle_request_noblock()


def socket_answers(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.settimeout(1.0)
        s.connect(path)
        return True
    except OSError:
        return False
    finally:
        s.close()


def read_int(name, default):
    try:
        return int(os.environ.get(name, ""))
    except ValueError:
        return default


def self_test():
    espeak = Espeak()
    text = "Ready to read."
    pcm, marks = espeak.speak(text, "en-us+f3", 1.0)
    words = word_times(text, pcm, marks, espeak.rate)
    if not pcm or [w["t"] for w in words] != ["Ready", "to", "read"]:
        print("self-test: unexpected output: %d samples, words %r" % (len(pcm) // 2, words))
        return 1
    print("self-test: ok (%d Hz)" % espeak.rate)
    return 0


def report_voices():
    """Prints one line per helper voice that does not speak and, last, what to
    install or build for all of them."""
    helpers = open_helpers(os.devnull)
    try:
        problems = check_voices(helpers)
    finally:
        helpers.close()
    packages, programs = [], []
    for voice, needs, reason in problems:
        print("voice %s does not speak (%s): needs %s" % (voice, reason, " ".join(needs)))
        for n in needs:
            bucket = programs if n.startswith("quorline-") else packages
            if n not in bucket:
                bucket.append(n)
    if not problems:
        return 0
    parts = []
    if packages:
        parts.append("install the Debian package%s %s" % ("s" if len(packages) > 1 else "", " ".join(packages)))
    if programs:
        parts.append("the voice helper%s %s %s not beside the engine (build Quorline)"
                     % ("s" if len(programs) > 1 else "", " and ".join(programs), "are" if len(programs) > 1 else "is"))
    print("; ".join(parts))
    return 1


def main(argv):
    if "--check-voices" in argv[1:]:
        return report_voices()
    if "--self-test" in argv[1:]:
        try:
            return self_test()
        except (OSError, SynthesisError) as e:
            print("self-test: " + str(e))
            return 1

    data_dir = os.environ.get("QUORLINE_DATA_DIR", "")
    if not data_dir:
        print("tts_server: QUORLINE_DATA_DIR is not set", file=sys.stderr)
        return 2
    port = read_int("QUORLINE_HTTP_PORT", 8787)
    idle = read_int("QUORLINE_IDLE_TIMEOUT", DEFAULT_IDLE_TIMEOUT)
    client_timeout = max(1, read_int("QUORLINE_HTTP_TIMEOUT", DEFAULT_HTTP_TIMEOUT))
    os.umask(0o077)
    os.makedirs(data_dir, exist_ok=True)
    logging.basicConfig(filename=os.path.join(data_dir, "tts.log"), level=logging.INFO,
                        format="%(asctime)s [%(process)d] %(message)s")

    sock_path = os.path.join(data_dir, "tts.sock")
    pid_path = os.path.join(data_dir, "tts_server.pid")

    # One engine per data folder: the lock is held for the life of the process.
    lock_file = open(os.path.join(data_dir, "tts_server.lock"), "w")
    try:
        fcntl.flock(lock_file, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        log.info("another engine holds the lock; this one exits")
        return 0
    if os.path.exists(sock_path):
        if socket_answers(sock_path):
            log.info("another engine answers on the socket; this one exits")
            return 0
        os.unlink(sock_path)

    try:
        espeak = Espeak()
    except (OSError, SynthesisError) as e:
        log.error("espeak-ng is not usable: %s", e)
        return 1
    # festival takes a second or more to start: the helpers load while the
    # engine already answers, and a sentence for one still loading waits.
    helpers = open_helpers(os.path.join(data_dir, "voices.log"))
    engine = Engine(data_dir, Speech(espeak, helpers))
    engine.warm_settings_voice()
    engine.remove_old_output()
    try:
        api = ApiServer(port, engine, client_timeout)
    except OSError as e:
        log.error("cannot listen on 127.0.0.1:%d: %s", port, e)
        return 1
    try:
        synth = SynthesisServer(sock_path, engine)
    except OSError as e:
        log.error("cannot listen on %s: %s", sock_path, e)
        api.server_close()
        return 1
    os.chmod(sock_path, 0o600)
    port = api.server_address[1]
    # Beside the pid file: the port this engine answers on, which is not the
    # usual one when another user's engine holds that.
    port_path = os.path.join(data_dir, PORT_FILE)
    write_atomically(port_path, ("%d\n" % port).encode("ascii"))
    write_atomically(pid_path, ("%d\n" % os.getpid()).encode("ascii"))
    sock_inode = os.stat(sock_path).st_ino

    # Nothing here wakes on a timer: the servers sleep in select until a
    # client or the stop pipe wakes them, and the main thread until a signal
    # arrives or the idle time-out can have run out.
    stop = threading.Event()
    signal_r, signal_w = os.pipe()
    os.set_blocking(signal_r, False)
    os.set_blocking(signal_w, False)
    signal.set_wakeup_fd(signal_w)
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    servers_r, servers_w = os.pipe()
    loops = [threading.Thread(target=serve_until, args=(server, servers_r), daemon=True) for server in (synth, api)]
    for loop in loops:
        loop.start()
    log.info("engine %d ready: socket %s, http 127.0.0.1:%d, idle time-out %s s",
             os.getpid(), sock_path, port, idle if idle > 0 else "none")

    while not stop.is_set():
        left = idle - (time.monotonic() - engine.last_activity) if idle > 0 else None
        if left is not None and left <= 0:
            log.info("idle for %d s; stopping", idle)
            break
        select.select([signal_r], [], [], left)
        try:
            os.read(signal_r, 512)
        except BlockingIOError:
            pass
        except OSError:
            pass

    os.write(servers_w, b"x")
    for loop in loops:
        loop.join(5)
    synth.server_close()
    api.server_close()
    try:
        with open(port_path, encoding="ascii") as f:
            if f.read().strip() == str(port) and os.path.exists(pid_path):
                with open(pid_path, encoding="ascii") as g:
                    if g.read().strip() == str(os.getpid()):
                        os.unlink(port_path)
    except OSError:
        pass
    try:
        if os.stat(sock_path).st_ino == sock_inode:
            os.unlink(sock_path)
    except OSError:
        pass
    try:
        with open(pid_path, encoding="ascii") as f:
            if f.read().strip() == str(os.getpid()):
                os.unlink(pid_path)
    except OSError:
        pass
    helpers.close()
    log.info("engine %d stopped", os.getpid())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
