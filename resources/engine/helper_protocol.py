"""What the voice helpers written in Python (espeak_helper.py,
neural_helper.py, kokoro_helper.py) share: their start (the model's folder,
the log) and their side of the voice helpers' protocol. One JSON request
line in; one JSON reply line out, followed by the samples it announces.
Standard library only: each helper runs it with its own folder's Python.

Runs in a helper's process, on its one request loop (the main thread)."""

import dataclasses
import json
import os
import sys
import threading
import time
from typing import Any, BinaryIO, Callable, NoReturn, Protocol

import json_input
import levels

MAX_REQUEST_BYTES = 1 << 20        # one request line, as the engine takes them
MAX_TEXT_CHARS = 20000


def home(variable: str, default: str) -> str:
    """The model's folder: the helper's argument (the engine names the folder
    it found), else the environment's `variable`, else `default`."""
    return sys.argv[1] if len(sys.argv) > 1 else os.environ.get(variable, default)


def logger(name: str) -> Callable[[str], None]:
    """A helper's log: lines on standard error, which the engine keeps in
    voices.log; standard output carries only replies."""
    def log(message: str) -> None:
        print("%s: %s" % (name, message), file=sys.stderr, flush=True)
    return log


class Replies:
    def __init__(self, out: BinaryIO) -> None:
        self.out = out
        self.writing = threading.Lock()        # a reply and a heartbeat's line never interleave

    def reply(self, head: dict[str, Any], pcm: bytes | bytearray = b"") -> None:
        with self.writing:
            self.out.write(json.dumps(head).encode("utf-8") + b"\n")
            if pcm:
                self.out.write(pcm)
            self.out.flush()

    def fail(self, message: str) -> None:
        self.reply({"ok": False, "message": message})


# While a request asked with "progress" is worked on, a line {"progress":
# the process's CPU seconds} every HEARTBEAT_SECONDS before its reply: the
# engine tells a helper that works slowly (on a loaded machine) from one that
# has stopped (a stopped process sends nothing; a hung run's CPU stands still).
HEARTBEAT_SECONDS = 0.5


class Heartbeat:
    """The progress lines of one request, from a thread of their own; stop()
    before the reply, after which no line is written."""

    def __init__(self, replies: Replies, seconds: float = HEARTBEAT_SECONDS) -> None:
        self.replies = replies
        self.seconds = seconds
        self.done = threading.Event()
        threading.Thread(target=self._beat, name="heartbeat", daemon=True).start()

    def _beat(self) -> None:
        while not self.done.wait(self.seconds):
            with self.replies.writing:
                if self.done.is_set():
                    return
                self.replies.out.write(b'{"progress": %.3f}\n' % time.process_time())
                self.replies.out.flush()

    def stop(self) -> None:
        with self.replies.writing:
            self.done.set()


# The descriptor on which the engine names, a number a line, requests to end.
CANCEL_FD = "QUORLINE_HELPER_CANCEL_FD"


def cancels(cancel: Callable[[int], None]) -> None:
    """Reads the cancel pipe the engine gave, on a thread of its own, and
    hands each number named to `cancel`; nothing without one."""
    try:
        fd = int(os.environ.get(CANCEL_FD, ""))
        pipe = os.fdopen(fd, "rb", buffering=0)
    except (ValueError, OSError):
        return

    def read() -> None:
        for line in pipe:
            try:
                cancel(int(line))
            except ValueError:
                pass

    threading.Thread(target=read, name="cancels", daemon=True).start()


class Server(Protocol):
    """A helper's server: Replies, and what it does with one request line."""

    def serve(self, line: bytes) -> None: ...

    def fail(self, message: str) -> None: ...


def parse_request(line: bytes) -> tuple[Any, str | None]:
    """(request dict, None) or (None, why it was refused): a JSON object whose
    text, when there is one, is a string of at most MAX_TEXT_CHARS."""
    request, problem = json_input.parse_json(line, "the request")
    if problem:
        return None, problem
    if not isinstance(request, dict):
        return None, "the request is not a JSON object"
    text = request.get("text")
    if text is not None and not isinstance(text, str):
        return None, "text must be a string"
    if text is not None and len(text) > MAX_TEXT_CHARS:
        return None, "text is longer than %d characters" % MAX_TEXT_CHARS
    return request, None


@dataclasses.dataclass
class Asked:
    """A request line a helper serves: a load ("load" in `request`) or a
    speaking request, its voice, text and options checked."""
    request: dict[str, Any]
    voice: Any = None
    text: str = ""                              # a load's may be left out
    stretch: float = 1.0
    level: float = levels.TARGET_RMS

    @property
    def load(self) -> bool:
        return "load" in self.request


def asked(line: bytes, voice_problem: Callable[[Any, str | None], str | None]) -> Asked | str:
    """The request on `line`, or why it was refused: the helpers' shared
    checks, and `voice_problem(voice, text)`, what the helper finds wrong in
    a speaking request's voice and text (None when nothing is)."""
    request, problem = parse_request(line)
    if problem:
        return problem
    text = request.get("text")
    if "load" in request:
        return Asked(request, text=text or "")
    voice = request.get("voice")
    problem = voice_problem(voice, text)
    if problem:
        return problem
    options, problem = speaking_options(request)
    if problem:
        return problem
    stretch, level = options
    return Asked(request, voice, text, stretch, level)


def speaking_options(request: dict[str, Any]) -> tuple[Any, str | None]:
    """((stretch, level), None) or (None, why they were refused)."""
    stretch = request.get("stretch", 1.0)
    if isinstance(stretch, bool) or not isinstance(stretch, (int, float)) or not 0.2 <= stretch <= 10.0:
        return None, "stretch must lie between 0.2 and 10"
    level = request.get("level", levels.TARGET_RMS)
    if isinstance(level, bool) or not isinstance(level, (int, float)) or not 0 < level <= 32767:
        return None, "level must lie between 0 and 32767"
    return (float(stretch), float(level)), None


def run(make_server: Callable[[BinaryIO], Server]) -> NoReturn:
    """A helper program's whole life: serves until its input closes, and ends
    quietly when the engine goes away mid-reply or it is interrupted."""
    try:
        code = serve(make_server)
    except (BrokenPipeError, KeyboardInterrupt):
        code = 0
    # Ends at once: a thread still inside a library (the model's read-ahead
    # session as it opens) aborted the process as the interpreter went down.
    sys.stderr.flush()
    os._exit(code)


def serve(make_server: Callable[[BinaryIO], Server]) -> int:
    """Reads request lines from standard input until it closes, handing each
    to the server `make_server(out)` builds. Replies get their own descriptor;
    anything the libraries print on standard output goes to standard error."""
    out = os.fdopen(os.dup(1), "wb")
    os.dup2(2, 1)
    sys.stdout = sys.stderr
    server = make_server(out)
    inp = sys.stdin.buffer
    while True:
        line = inp.readline(MAX_REQUEST_BYTES + 1)
        if not line:
            return 0
        if len(line) > MAX_REQUEST_BYTES and not line.endswith(b"\n"):
            # The rest of an over-long line is read and dropped, not parsed.
            while line and not line.endswith(b"\n"):
                line = inp.readline(MAX_REQUEST_BYTES)
            server.fail("the request is longer than %d bytes" % MAX_REQUEST_BYTES)
            continue
        if line.strip():
            server.serve(line.strip())
