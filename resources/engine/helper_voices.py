"""The voice helpers: long-lived festival and flite programs beside this script.

festival has one interpreter per process and its voices leave settings behind,
so every festival voice gets a helper process of its own; all flite voices
share one. The engine starts the helpers of the voice in its settings as it starts
listening (and of a voice the settings name later), the others on first use;
a helper loads its voices as it starts, and one that dies is started again for
the next request. Each speaks one request at a
time; different helpers speak at the same time. A helper that has spoken
nothing for five minutes (QUORLINE_HELPER_IDLE_TIMEOUT seconds) ends, so an
engine left running holds no voice in memory, and starts again on the next
request.

Runs in the engine. A helper is asked on the thread that needs it (a socket
connection's, rendering; a warm-up's, starting it), one at a time: its turn
lock. Each running helper has a thread of its own that ends it when idle.
"""

import json
import logging
import os
import select
import subprocess
import threading
import time
from collections.abc import Iterable
from typing import IO, Any, Callable, Protocol

import cancelling
import child_process
import engine_files
import helper_replies
import levels
import sample_texts
import turns

log = logging.getLogger("tts")

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = {"festival": "quorline-festival", "flite": "quorline-flite"}
LOAD_TIMEOUT = 60.0
MAX_FAILED_STARTS = 3
MAX_REPLY_LINE = 16 << 20           # a reply's header line, its words included
MAX_SAMPLES = 48000 * 3600          # an hour of audio: more is a helper gone wrong
MIN_RATE, MAX_RATE = 8000, 48000    # what every voice speaks at; another rate is a helper gone wrong
# No voice speaks a character for longer than this at its slowest: a reply of
# more audio than its text could take is a helper gone wrong.
SECONDS_PER_CHARACTER = 1.0
SECONDS_PER_REPLY = 10.0
# A helper asked for its progress whose work has not gone on this long has
# stopped; a loaded machine's slow work still moves its CPU time.
STALL_SECONDS = 3.0
CANCEL_FD = "QUORLINE_HELPER_CANCEL_FD"   # as helper_protocol reads it


def _idle_timeout() -> float:
    try:
        value = float(os.environ.get("QUORLINE_HELPER_IDLE_TIMEOUT", "300"))
    except ValueError:
        return 300.0
    return value if value > 0 else 300.0


IDLE_TIMEOUT = _idle_timeout()


class Speaker(Protocol):
    """A voice a helper speaks (voice_table.Speaker, which imports this module)."""
    family: str
    name: str
    language: str

    @property
    def key(self) -> str: ...


class HelperError(Exception):
    pass


class HelperStopped(HelperError):
    """The helper's process ended while it was asked something."""


class HelperTimedOut(HelperError):
    """The helper did not answer within the request's deadline."""


class HelperRefused(HelperError):
    """The helper answered that it cannot speak this: it is working, and asking
    it again (or starting it again) gives the same answer."""


class Helper:
    def __init__(self, family: str, voices: Iterable[tuple[str, str]], stderr_path: str,
                 command: list[str] | None = None, cancellable: bool = False) -> None:
        self.family = family
        self.voices = list(voices)              # (name, sample text), loaded at start in this order
        self.command = list(command or [os.path.join(HERE, PROGRAMS[family])])
        self.program = self.command[0]
        self.stderr_path = stderr_path
        self.lock = turns.TurnLock()
        self.proc: subprocess.Popen[bytes] | None = None
        # A helper that reads a cancel pipe (helper_protocol.cancels): the
        # request it is making is ended when its client has gone.
        self.cancellable = cancellable
        self._cancels: int | None = None        # the pipe's end the engine writes
        self._number = 0                        # the last request's number
        self.failed_starts = 0
        self._pcm = b""                         # the samples of the last reply
        self.idle_timeout: float | None = IDLE_TIMEOUT   # None: kept running while the engine runs
        self.last_used = time.monotonic()
        self._watching = False                  # a thread ends the process when idle
        self.closed = False                     # the engine is stopping: no start from here on
        # The check of a reply's words: (words, text, seconds, tokened) -> why not, or None.
        self.why_not_words: Callable[[Any, str, float, bool], str | None] = helper_replies.why_not_words

    # The lock is held by the callers of everything below.
    def _start(self) -> None:
        if self.closed:
            raise HelperStopped("%s is closed" % self.family)
        if self.failed_starts >= MAX_FAILED_STARTS:
            raise HelperError("%s gave up after %d failed starts" % (self.family, self.failed_starts))
        # voices.log as any engine file: a FIFO or a link there is moved aside, never waited on.
        log_fd = engine_files.open_log(self.stderr_path) if self.stderr_path != os.devnull else None
        err = log_fd if log_fd is not None else subprocess.DEVNULL
        cancels = os.pipe() if self.cancellable else None
        try:
            env = dict(os.environ, **{CANCEL_FD: str(cancels[0])}) if cancels else None
            self.proc = subprocess.Popen(self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=err, close_fds=True, pass_fds=cancels[:1] if cancels else (),
                                         env=env)
        except OSError as e:
            self.failed_starts += 1
            if cancels:
                os.close(cancels[1])
            raise HelperError("cannot start %s: %s" % (self.program, e))
        finally:
            if log_fd is not None:
                os.close(log_fd)
            if cancels:
                os.close(cancels[0])
        if cancels:
            self._cancels = cancels[1]
        if self.closed:                         # close() came while it started and saw no process
            self._stop()
            raise HelperStopped("%s is closed" % self.family)
        try:
            for voice, sample in self.voices:
                reply = self._ask({"load": voice, "text": sample}, LOAD_TIMEOUT)
                if not reply.get("ok"):
                    raise HelperError(reply.get("message") or "cannot load " + voice)
        except HelperError:
            self.failed_starts += 1
            self._stop()
            raise
        self.failed_starts = 0
        self.last_used = time.monotonic()
        log.info("voice helper %s %d ready%s", self.family, self.proc.pid,
                 " with " + ", ".join(v for v, _ in self.voices) if self.voices else "")
        if not self._watching and self.idle_timeout is not None:
            self._watching = True
            threading.Thread(target=self._end_when_idle, name="idle-" + self.family, daemon=True).start()

    def _end_when_idle(self) -> None:
        """Ends the process once it has been idle for the timeout; the thread
        ends with it (the next start watches again)."""
        while True:
            timeout = self.idle_timeout
            assert timeout is not None          # watched only while it has one
            time.sleep(
max(0.05, self.last_used + timeout - time.monotonic()))
            with self.lock:
                if self.proc is None:
                    self._watching = False
                    return
                idle = time.monotonic() - self.last_used
                if idle >= timeout:
                    log.info("voice helper %s %d idle for %.0f s: ended until the next request",
                             self.family, self.proc.pid, idle)
                    self._stop()
                    self._watching = False
                    return

    def _stop(self) -> None:
        if self._cancels is not None:
            os.close(self._cancels)
            self._cancels = None
        if self.proc is None:
            return
        child_process.end(self.proc)
        self.proc = None

    def _read(self, size: int, deadline: float, line: bool = False, given: bytes = b"") -> bytes:
        """`size` bytes, or with `line` up to and with a newline (`given`: those read already)."""
        fd = self._pipes()[1].fileno()
        data = bytearray(given)
        while (b"\n" not in data) if line else (len(data) < size):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise HelperTimedOut("%s did not answer in time" % self.family)
            if line and len(data) > MAX_REPLY_LINE:
                raise HelperError("%s sent a reply line longer than %d bytes" % (self.family, MAX_REPLY_LINE))
            chunk = os.read(fd, 65536 if line else min(size - len(data), 1 << 20))
            if not chunk:
                raise HelperStopped("%s stopped" % self.family)
            data += chunk
        return bytes(data)

    def _pipes(self) -> tuple[IO[bytes], IO[bytes]]:
        """The running process's standard input and output."""
        assert self.proc is not None and self.proc.stdin is not None and self.proc.stdout is not None
        return self.proc.stdin, self.proc.stdout

    def _ask(self, request: dict[str, Any], timeout: float, stretch: float = 1.0,
             stall: float | None = None, gone: cancelling.Gone | None = None) -> dict[str, Any]:
        """One request; the reply header (and, when speaking, the samples in self._pcm).
        The samples are bounded by the length of the request's text. `stall`:
        the helper is asked for its progress, and taken to have stopped when
        its work has not gone on for that many seconds; `gone`, asked at each
        progress line, has a cancellable helper end the request
        (cancelling.Cancelled)."""
        deadline = time.monotonic() + timeout
        stdin = self._pipes()[0]
        if stall is not None:
            request = dict(request, progress=True)
        self._number += 1
        number, cancelled = self._number, False
        if self._cancels is not None:
            request = dict(request, n=number)
        try:
            stdin.write(json.dumps(request).encode("utf-8") + b"\n")
            stdin.flush()
        except OSError as e:
            raise HelperStopped("%s stopped: %s" % (self.family, e))
        rest, progress, moved = b"", None, time.monotonic()
        while True:
            # The header line may arrive together with the first samples.
            bound = deadline if stall is None else min(deadline, moved + stall)
            raw = rest if b"\n" in rest else self._read(0, bound, line=True, given=rest)
            head, rest = raw.split(b"\n", 1)
            try:
                reply = json.loads(head.decode("utf-8"))
            except ValueError:
                raise HelperError("%s answered something that is not JSON" % self.family)
            if not isinstance(reply, dict):
                raise HelperError("%s answered something that is not a JSON object" % self.family)
            if stall is None or set(reply) != {"progress"}:
                break
            # The helper's CPU time: a run that hangs sends it unchanged.
            if reply["progress"] != progress:
                progress, moved = reply["progress"], time.monotonic()
            if not cancelled and self._cancels is not None and gone is not None and gone():
                cancelled = True
                os.write(self._cancels, b"%d\n" % number)
        if reply.get("cancelled") is True and not reply.get("ok"):
            raise cancelling.Cancelled("%s ended the request: its client has gone" % self.family)
        samples = reply.get("samples", 0) if reply.get("ok") else 0
        if isinstance(samples, bool) or not isinstance(samples, int) or not 0 <= samples <= MAX_SAMPLES:
            raise HelperError("%s announced %r samples" % (self.family, samples))
        rate = reply.get("rate")
        rate = rate if isinstance(rate, int) and not isinstance(rate, bool) and MIN_RATE <= rate <= MAX_RATE else MAX_RATE
        longest = SECONDS_PER_REPLY + len(request.get("text") or "") * SECONDS_PER_CHARACTER * max(stretch, 1.0)
        if samples > longest * rate:
            raise HelperError("%s announced %.0f s of audio for %d characters"
                              % (self.family, samples / rate, len(request.get("text") or "")))
        want = samples * 2
        self._pcm = rest + (self._read(want - len(rest), deadline) if want > len(rest) else b"")
        if len(self._pcm) != want:
            raise HelperError("%s sent %d bytes of audio, not %d" % (self.family, len(self._pcm), want))
        return reply

    def warm(self) -> None:
        with self.lock:
            if self.proc is None:
                self._start()
            self.last_used = time.monotonic()

    def speak_or_restart(self, voice: str, text: str, stretch: float, timeout: float | None, who: str,
                         extra: dict[str, Any] | None = None,
                         stall: float | None = None) -> tuple[int, bytes, list[Any]]:
        """speak(), and once more after a failure: a helper that died (even
        just before the request: a killed process takes a moment to end), did
        not answer in time or answered nonsense was ended, and starts afresh.
        A refusal is an answer: it is not asked again."""
        try:
            return self.speak(voice, text, stretch, timeout, extra, stall)
        except HelperRefused:
            raise
        except HelperError as e:
            log.warning("%s failed (%s): starting it again", who, e)
            return self.speak(voice, text, stretch, timeout, extra, stall)

    def speak(self, voice: str, text: str, stretch: float, timeout: float | None = None,
              extra: dict[str, Any] | None = None, stall: float | None = None) -> tuple[int, bytes, list[Any]]:
        """(rate, PCM bytes levelled to the target, spoken words); HelperError on
        failure. `timeout`: the seconds the request may take once the helper runs;
        `extra`: more keys of the request. The words are as the family gives
        them (word_types.Word from the model helpers, SaidWord from festival
        and flite), checked by `why_not_words`."""
        rate, pcm, words, _ = self.speak_with_reply(voice, text, stretch, timeout, extra, stall)
        return rate, pcm, words

    def speak_with_reply(self, voice: str, text: str, stretch: float, timeout: float | None = None,
                         extra: dict[str, Any] | None = None, stall: float | None = None,
                         turn: Callable[[], None] | None = None,
                         gone: cancelling.Gone | None = None) -> tuple[int, bytes, list[Any], dict[str, Any]]:
        """speak(), with the reply's header that came with this audio: two
        readings at once each get their own (the model's time, its threads).
        `stall`, `gone`: see _ask; `turn`, called once this request has the
        helper's turn, may refuse it (HelperError, cancelling.Cancelled) for
        what happened meanwhile."""
        with self.lock:
            if turn is not None:
                turn()
            if self.proc is None or self.proc.poll() is not None:
                self._stop()
                self._start()
            if timeout is None:
                timeout = LOAD_TIMEOUT + len(text) * 0.05 * stretch
            try:
                reply = self._ask(dict({"voice": voice, "text": text, "stretch": stretch,
                                        "level": levels.TARGET_RMS}, **(extra or {})), timeout, stretch, stall,
                                  gone)
            except HelperError:
                self._stop()                    # started afresh on the next request
                raise
            finally:
                self.last_used = time.monotonic()
            if not reply.get("ok"):
                message = reply.get("message")
                raise HelperRefused(message if isinstance(message, str) and message else "%s failed" % self.family)
            pcm, self._pcm = self._pcm, b""
            rate = reply.get("rate")
            if isinstance(rate, bool) or not isinstance(rate, int) or not MIN_RATE <= rate <= MAX_RATE:
                raise HelperError("%s gave the sample rate %r" % (self.family, rate))
            words = reply.get("words")
            why = self.why_not_words(words, text, len(pcm) / 2.0 / rate, self.family in PROGRAMS)
            if why:
                raise HelperError("%s answered nonsense: %s" % (self.family, why))
            return rate, pcm, words or [], reply

    def close(self) -> None:
        """Ends the helper at once. The turn may be held for a minute (a model
        loading and warming up, a long piece): killing the process first ends
        what holds it, so the engine's stop never waits for work it drops."""
        self.closed = True
        self.unload()

    def unload(self) -> None:
        """Ends the helper's process, and its memory with it, as close() does;
        the next request starts it again."""
        proc = self.proc
        if proc is not None:
            try:
                proc.kill()
            except OSError:
                pass
        with self.lock:
            self._stop()


class Helpers:
    """Every helper the voice table needs, keyed by speaker."""

    def __init__(self, speakers: Iterable[Speaker], stderr_path: str) -> None:
        self.stderr_path = stderr_path
        self.by_key: dict[str, Helper] = {}
        self.order: list[Helper] = []
        flite: Helper | None = None
        for s in speakers:
            if s.family == "flite":
                if flite is None:
                    flite = Helper("flite", [], stderr_path)
                    self.order.append(flite)
                flite.voices.append((s.name, sample_texts.SAMPLE_TEXT.get(s.language, "")))
                self.by_key[s.key] = flite
            elif s.family == "festival":
                h = Helper("festival", [(s.name, sample_texts.SAMPLE_TEXT.get(s.language, ""))], stderr_path)
                self.by_key[s.key] = h
                self.order.append(h)

    def get(self, speaker: Speaker) -> Helper | None:
        return self.by_key.get(speaker.key)

    def warm_for(self, speakers: Iterable[Speaker]) -> None:
        """Starts, in the background, the helpers of these speakers that are not
        running yet, so the first sentence in them does not wait for a voice to
        load. The others start on first use: each festival voice costs a
        process of its own."""
        wanted = []
        for s in speakers:
            h = self.by_key.get(s.key)
            if h is not None and h not in wanted:
                wanted.append(h)

        def warm() -> None:
            started = time.monotonic()
            for h in wanted:
                try:
                    h.warm()
                except HelperError as e:
                    log.warning("voice helper %s not ready: %s", h.family, e)
            log.info("voice helpers ready after %.2f s", time.monotonic() - started)

        threading.Thread(target=warm, name="voices", daemon=True).start()

    def close(self) -> None:
        for h in self.order:
            h.close()

    def unload(self) -> None:
        for h in self.order:
            h.unload()
