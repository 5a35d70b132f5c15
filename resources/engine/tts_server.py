#!/usr/bin/env python3
"""Quorline's speech engine.

Serves one synthesis per connection on the Unix socket "tts.sock" in the data
folder (one JSON request line in; one JSON reply line out, naming the audio
and words files it wrote into "out"; engine_socket.py) and a small JSON API on 127.0.0.1 for
settings, the language list and model requests. Who speaks a voice id is in
voice_table.py and speaking.py: the Kokoro-82M voices, which read by default,
and piper's neural voice, each in a helper program run with the Python of
its model's folder (kokoro_helper.py, neural_helper.py); English, Italian and
Hindi by festival and flite through the voice helpers beside this script;
every other language, and the last resort of the others, by espeak-ng,
whose library runs in a helper of its own (espeak_helper.py). Each reports
where its words lie, and every voice is levelled to one loudness. The engine
itself needs the standard library only; CONTRIBUTING.md maps this folder's
programs and the modules each loads.

The HTTP port answers only the application, which proves for each request
that it knows the secret it keeps in "engine.secret" (0600) in the data
folder (engine_http.py). The port the engine listens on is written to
"tts_server.port" beside the pid file; port 0 lets the system pick a free one.
A long text is spoken a piece at a time, so a short request never waits for
all of it.

Environment: QUORLINE_DATA_DIR (required), QUORLINE_HTTP_PORT, QUORLINE_IDLE_TIMEOUT,
QUORLINE_HTTP_TIMEOUT (seconds a client has to send its whole request, on the port
and on the socket); the voices' folders QUORLINE_KOKORO_HOME and QUORLINE_PIPER_HOME
and the helpers' QUORLINE_HELPER_IDLE_TIMEOUT are read by their modules.

Threads: the main thread starts the engine and then waits for a signal or
the idle time-out; the socket and the HTTP port each serve on a thread of
their own, every connection on its own thread (Engine.synthesize runs on
the socket's). `--self-test` and `--check-voices` run on the main thread.
"""

import sys

# Run from the installed folder, by hand or by any program: no byte code is
# written beside it, whatever the command line or the environment says (the
# engine's folder is the package's, and its purge leaves nothing behind).
sys.dont_write_bytecode = True

import contextlib
import fcntl
import json
import logging
import logging.handlers
import os
import re
import select
import tempfile
import threading
import time
import uuid
import wave
from collections.abc import Iterator
from typing import Any

import cancelling
from espeak_process import EspeakProcess
from espeak_voice import SynthesisError, word_times
from speaking import Speech, check_voices, open_helpers
from engine_http import ApiServer
from engine_socket import SynthesisServer, error_reply, serve_until, socket_answers
import engine_end
import engine_files
from voice_table import VOICES
import text_prep
import voice_table

MAX_TEXT_CHARS = 20000             # longer texts are refused, not cut
OUTPUT_MAX_AGE = 15 * 60           # audio and words files are removed after this
DEFAULT_IDLE_TIMEOUT = 1800
DEFAULT_HTTP_TIMEOUT = 10          # the whole HTTP request must arrive within this
OUTPUT_MAX_BYTES = 256 << 20       # the output folder's cap; the oldest files go first
PORT_FILE = "tts_server.port"

LONE_SURROGATE = re.compile("[\ud800-\udfff]")

log = logging.getLogger("tts")

# ---------------------------------------------------------------------------
# Engine state

class Engine:
    def __init__(self, data_dir: str, speech: Speech) -> None:
        self.data_dir = data_dir
        self.speech = speech
        self.out_dir = os.path.join(data_dir, "out")
        if not engine_files.make_folder(self.out_dir):
            raise OSError("there is no output folder at %s" % self.out_dir)
        self.settings_path = os.path.join(data_dir, "engine-settings.json")
        self.settings_lock = threading.Lock()
        self.settings = self._load_settings()
        self.last_activity = time.monotonic()
        self._serving = 0                       # requests being spoken: no idle time runs meanwhile
        self._serving_lock = threading.Lock()

    def touch(self) -> None:
        self.last_activity = time.monotonic()

    @contextlib.contextmanager
    def serving(self) -> Iterator[None]:
        """A request at work: however long it takes on a busy machine, the
        engine is not idle until it has been answered."""
        with self._serving_lock:
            self._serving += 1
        self.touch()
        try:
            yield
        finally:
            self.touch()
            with self._serving_lock:
                self._serving -= 1

    def idle_for(self) -> float:
        """Seconds since the last request ended; 0 while one is at work."""
        with self._serving_lock:
            return 0.0 if self._serving else time.monotonic() - self.last_activity

    # settings -------------------------------------------------------------
    def _load_settings(self) -> dict[str, Any]:
        settings: dict[str, Any] = {"voice": "af_heart", "speed": 1.0, "pronunciations": []}
        settings.update(engine_files.load_settings(self.settings_path, validate_settings))
        return settings

    def put_settings(self, body: Any) -> str | None:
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

    def warm_settings_voice(self) -> None:
        voice = VOICES.get(self.get_settings().get("voice", ""))
        if voice is not None:
            self.speech.warm(voice)

    def get_settings(self) -> dict[str, Any]:
        with self.settings_lock:
            return dict(self.settings)

    # synthesis ------------------------------------------------------------
    def synthesize(self, request: Any, gone: cancelling.Gone | None = None) -> dict[str, Any]:
        """Returns the reply object for one request; never raises on bad input.
        `gone`: whether the client has gone, which ends the work on it."""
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
        # Seconds until the reading plays this audio: what a listener waits
        # for says nothing, and is made on every core.
        ahead = request.get("ahead")
        if isinstance(ahead, bool) or not isinstance(ahead, (int, float)) or not 0 <= ahead < 1e6:
            ahead = None
        voice = VOICES[vid]
        clean = LONE_SURROGATE.sub(" ", text.replace("\x00", " "))   # no voice can encode one
        respellings = text_prep.respellings_for(self.get_settings().get("pronunciations"), voice.code)
        log.info("speaking %d characters%s with %s", len(text),
                 "" if ahead is None else ", to play in %.1f s," % ahead, vid)
        try:
            rate, pcm, words, speaker, named = self.speech.render(voice, clean, speed, respellings, ahead, gone)
        except cancelling.Cancelled:
            log.info("dropped %d characters with %s: the client has gone", len(text), vid)
            return error_reply("the request was cancelled")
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
        # Who read it, as the voice picker names them: the application names
        # a backup, and why it reads, where the voice is named.
        return {"status": "ok", "audio_file": audio_path, "words_file": words_path, "spoken_by": named}

    def remove_old_output(self, max_age: float = OUTPUT_MAX_AGE, max_bytes: int = OUTPUT_MAX_BYTES) -> None:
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


def validate_settings(body: Any) -> dict[str, Any] | str:
    """The checked settings (a dict) or the reason they were refused (a str)."""
    if not isinstance(body, dict):
        return "settings must be a JSON object"
    out: dict[str, Any] = {}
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


def write_atomically(path: str, data: bytes) -> None:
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


def write_wav(path: str, pcm: bytes, rate: int) -> None:
    tmp = path + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm)
    os.replace(tmp, path)


def read_int(name: str, default: int) -> int:
    try:
        return int(os.environ.get(name, ""))
    except ValueError:
        return default


def self_test() -> int:
    espeak = EspeakProcess()
    text = "Ready to read."
    try:
        pcm, marks = espeak.speak(text, "en-us+f3", 1.0)
    finally:
        espeak.close()
    words = word_times(text, pcm, marks, espeak.rate)
    if not pcm or [w["t"] for w in words] != ["Ready", "to", "read"]:
        print("self-test: unexpected output: %d samples, words %r" % (len(pcm) // 2, words))
        return 1
    print("self-test: ok (%d Hz)" % espeak.rate)
    return 0


def report_voices() -> int:
    """Prints one line per helper voice that does not speak and, last, what to
    install or build for all of them."""
    helpers = open_helpers(os.devnull)
    try:
        problems = check_voices(helpers)
    finally:
        helpers.close()
    packages: list[str] = []
    programs: list[str] = []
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


def main(argv: list[str]) -> int:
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
    # What is said before the log is open waits for it.
    early = logging.handlers.MemoryHandler(capacity=10000, flushLevel=logging.CRITICAL + 1)
    logging.getLogger().addHandler(early)
    logging.getLogger().setLevel(logging.INFO)

    sock_path = os.path.join(data_dir, "tts.sock")
    pid_path = os.path.join(data_dir, "tts_server.pid")

    # One engine per data folder: the lock is held for the life of the process.
    lock_fd = engine_files.open_regular(os.path.join(data_dir, "tts_server.lock"), os.O_RDWR | os.O_CREAT)
    if lock_fd is None:
        open_log(data_dir, early, aside=False)
        log.error("cannot open the engine's lock")
        return 1
    try:
        fcntl.flock(lock_fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        # The other engine's folder: nothing in it is moved.
        open_log(data_dir, early, aside=False)
        log.info("another engine holds the lock; this one exits")
        return 0
    ending = engine_end.Ending()
    open_log(data_dir, early, aside=True)
    if os.path.lexists(sock_path) and socket_answers(sock_path):
        log.info("another engine answers on the socket; this one exits")
        return 0
    if not engine_files.clear_socket_path(sock_path):
        return 1
    port_path = os.path.join(data_dir, PORT_FILE)
    voices_log = os.path.join(data_dir, "voices.log")
    voices_fd = engine_files.open_log(voices_log)
    if voices_fd is not None:
        os.close(voices_fd)
    if not (engine_files.clear_for_replace(pid_path) and engine_files.clear_for_replace(port_path)):
        return 1

    # espeak-ng runs in a helper of its own, started on first use: its crash never ends the engine.
    espeak = EspeakProcess(voices_log)
    # festival takes a second or more to start: the helpers load while the
    # engine already answers, and a sentence for one still loading waits.
    helpers = open_helpers(voices_log)
    voice_table.KOKORO.stderr_path = voices_log
    if voice_table.KOKORO.available():
        log.warning("%s (%s): their backups read", voice_table.KOKORO.available(), voice_table.KOKORO.home)
    engine = Engine(data_dir, Speech(espeak, helpers))
    engine.warm_settings_voice()
    engine.remove_old_output()
    try:
        api = ApiServer(port, engine, client_timeout)
    except OSError as e:
        log.error("cannot listen on 127.0.0.1:%d: %s", port, e)
        return 1
    try:
        synth = SynthesisServer(sock_path, engine, client_timeout)
    except OSError as e:
        log.error("cannot listen on %s: %s", sock_path, e)
        api.server_close()
        return 1
    os.chmod(sock_path, 0o600)
    port = api.server_address[1]
    # Beside the pid file: the port this engine answers on, which is not the
    # usual one when another user's engine holds that.
    write_atomically(port_path, ("%d\n" % port).encode("ascii"))
    write_atomically(pid_path, ("%d\n" % os.getpid()).encode("ascii"))
    sock_inode = os.stat(sock_path).st_ino

    # Nothing here wakes on a timer: the servers sleep in select until a
    # client or the stop pipe wakes them, and the main thread until a signal
    # arrives or the idle time-out can have run out.
    servers_r, servers_w = os.pipe()
    loops = [threading.Thread(target=serve_until, args=(server, servers_r), daemon=True) for server in (synth, api)]
    for loop in loops:
        loop.start()
    log.info("engine %d ready: socket %s, http 127.0.0.1:%d, idle time-out %s s",
             os.getpid(), sock_path, port, idle if idle > 0 else "none")

    while not ending.stop.is_set():
        left = idle - engine.idle_for() if idle > 0 else None
        if left is not None and left <= 0:
            log.info("idle for %d s; stopping", idle)
            break
        select.select([ending.wake_r], [], [], left)
        ending.drain()

    # Bounded from here on: what is still held up is ended (engine_end).
    ending.arm("the idle time-out" if not ending.stop.is_set() else "the stop")
    until = time.monotonic() + engine_end.END_SECONDS / 2
    os.write(servers_w, b"x")
    for loop in loops:
        loop.join(max(0.0, until - time.monotonic()))
    synth.server_close()
    api.server_close()
    mine = str(os.getpid())
    if (engine_files.read_small(port_path) or "").strip() == str(port) \
            and (engine_files.read_small(pid_path) or "").strip() == mine:
        try:
            os.unlink(port_path)
        except OSError:
            pass
    try:
        if os.stat(sock_path).st_ino == sock_inode:
            os.unlink(sock_path)
    except OSError:
        pass
    if (engine_files.read_small(pid_path) or "").strip() == mine:
        try:
            os.unlink(pid_path)
        except OSError:
            pass
    helpers.close()
    espeak.close()
    voice_table.KOKORO.close()
    log.info("engine %d stopped", os.getpid())
    return 0


def open_log(data_dir: str, early: logging.handlers.MemoryHandler, aside: bool) -> None:
    """tts.log in the folder takes the log, with what was said before it;
    without one (nothing usable there) the log goes nowhere."""
    fd = engine_files.open_log(os.path.join(data_dir, "tts.log"), aside=aside)
    handler: logging.Handler
    if fd is None:
        handler = logging.NullHandler()
    else:
        handler = logging.StreamHandler(os.fdopen(fd, "a", encoding="utf-8", errors="replace"))
    handler.setFormatter(logging.Formatter("%(asctime)s [%(process)d] %(message)s"))
    early.setTarget(handler)
    early.flush()
    logging.getLogger().removeHandler(early)
    logging.getLogger().addHandler(handler)


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except Exception as e:
        # The last line of this engine's in the log says why it went; the
        # application shows it.
        log.error("the engine stopped: %s: %s", type(e).__name__, e, exc_info=True)
        sys.exit(1)
