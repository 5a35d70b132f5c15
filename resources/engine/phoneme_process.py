"""The Kokoro helper's phonemes from libespeak-ng in a process of their own.
The library's state grows with what it was given, and some texts after
others overrun its buffers: a crash ends only that process, and the text is
asked again of a fresh one, so the model's helper and its loaded model stay.

The process is the helper's own program run with "--phonemes" (serve()): it
answers one JSON line per request, {"text", "letter"} -> {"words": [...]}
or {"error": why}.

Both sides run in the Kokoro helper's world: PhonemeProcess in the helper's
process, on its request loop; serve() is the phonemes process's one thread."""

import ctypes
import json
import os
import select
import signal
import subprocess
import sys
import time
from typing import Any, Protocol

import child_process

ANSWER_SECONDS = 20.0              # a clause's phonemes take milliseconds
MAX_LINE = 4 << 20
# While an answer is awaited the process works: one stopped (SIGSTOP), or
# whose CPU time stands still this long, has stalled and is started afresh,
# well before the engine, which sees only the helper wait, takes the helper
# itself for stalled (kokoro_stall.STALL_SECONDS).
CHECK_SECONDS = 0.1
STALL_SECONDS = 1.0


def _state(pid: int) -> tuple[str, int] | None:
    """The process's state letter and CPU ticks, from /proc; None when gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            fields = f.read(4096).rsplit(b")", 1)[1].split()
        return fields[0].decode("ascii", "replace"), int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return None


class _Watch:
    """Whether the process asked has stalled while its answer is awaited."""

    def __init__(self, pid: int) -> None:
        self.pid = pid
        self.ticks = -1
        self.since = time.monotonic()

    def stalled(self) -> str | None:
        state = _state(self.pid)
        if state is None:
            return None                    # gone: its pipe tells
        letter, ticks = state
        if letter in ("T", "t"):
            return "was stopped"
        now = time.monotonic()
        if ticks != self.ticks:
            self.ticks, self.since = ticks, now
        elif now - self.since >= STALL_SECONDS:
            return "made no progress for %.0f s" % (now - self.since)
        return None


class PhonemeError(Exception):
    pass


class PhonemeRefused(PhonemeError):
    """The library answered that it cannot: asking again gives the same."""


class Phonemiser(Protocol):
    """What gives a text's phoneme words: the library (kokoro_tokens.Phonemes)
    or its process (PhonemeProcess)."""

    def words(self, text: str, letter: str) -> list[str]: ...


class PhonemeProcess:
    """words(text, letter) as kokoro_tokens.Phonemes has it."""

    def __init__(self, program: str) -> None:
        self.command = [sys.executable, "-B", "-E", "-s", program, "--phonemes"]
        self.proc: subprocess.Popen[bytes] | None = None
        self.cache: dict[tuple[str, str], list[str]] = {}
        self.restarts = 0                  # texts asked again after the process failed

    def start(self) -> None:
        """Starts the process now rather than at the first text: it loads
        (an interpreter and the library, 80 ms) while the model does."""
        if self.proc is None:
            self._start()

    def _start(self) -> None:
        self.proc = subprocess.Popen(self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, close_fds=True)

    def _stop(self) -> None:
        if self.proc is not None:
            child_process.end(self.proc)
        self.proc = None

    def _ask(self, text: str, letter: str) -> Any:
        if self.proc is None or self.proc.poll() is not None:
            self._stop()
            self._start()
        proc = self.proc
        assert proc is not None and proc.stdin is not None and proc.stdout is not None
        try:
            proc.stdin.write(json.dumps({"text": text, "letter": letter}).encode("utf-8") + b"\n")
            proc.stdin.flush()
        except OSError as e:
            raise PhonemeError("the phonemes' process stopped: %s" % e)
        fd, line, deadline = proc.stdout.fileno(), b"", time.monotonic() + ANSWER_SECONDS
        watch = _Watch(proc.pid)
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0:
                raise PhonemeError("the phonemes' process did not answer in time")
            if not select.select([fd], [], [], min(left, CHECK_SECONDS))[0]:
                stalled = watch.stalled()
                if stalled:
                    raise PhonemeError("the phonemes' process %s" % stalled)
                continue
            chunk = os.read(fd, 65536)
            if not chunk:
                raise PhonemeError("the phonemes' process stopped")
            line += chunk
            if len(line) > MAX_LINE:
                raise PhonemeError("the phonemes' process sent too long a line")
        reply = json.loads(line)
        if "error" in reply:
            raise PhonemeRefused(reply["error"])
        return reply["words"]

    def words(self, text: str, letter: str) -> list[str]:
        key = (letter, text)
        if key in self.cache:
            return self.cache[key]
        try:
            words = self._ask(text, letter)
        except PhonemeRefused:
            raise
        except (PhonemeError, ValueError, KeyError, TypeError) as e:
            print("kokoro: %s; asked again of a fresh one" % e, file=sys.stderr, flush=True)
            self._stop()                   # asked again of a fresh process, once
            self.restarts += 1
            try:
                words = self._ask(text, letter)
            except (PhonemeError, ValueError, KeyError, TypeError) as e:
                self._stop()
                raise PhonemeError("no phonemes for %d characters: %s" % (len(text), e))
        if len(self.cache) > 20000:
            self.cache.clear()
        self.cache[key] = words
        return words

    def close(self) -> None:
        self._stop()


def serve(phonemes: Phonemiser, refusals: tuple[type[Exception], ...]) -> int:
    """The process's life: `phonemes` answers, raising one of `refusals` when it cannot."""
    # It ends with the helper, also when stopped (a stopped process never
    # reads the end of its input; SIGKILL ends it all the same).
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)      # PR_SET_PDEATHSIG
    except (AttributeError, OSError):
        pass
    if os.getppid() == 1:
        return 0
    out = sys.stdout.buffer
    for line in sys.stdin.buffer:
        try:
            request = json.loads(line)
            reply: dict[str, object] = {"words": phonemes.words(request["text"], request["letter"])}
        except refusals + (ValueError, KeyError, TypeError) as e:
            reply = {"error": "%s: %s" % (type(e).__name__, e)}
        out.write(json.dumps(reply).encode("utf-8") + b"\n")
        out.flush()
    return 0
