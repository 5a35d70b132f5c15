"""The Kokoro model's read-ahead session: opened on as few threads as keep
a reading ahead of playback (kokoro_threads.py), opened again on a thread
more when it falls behind, with the session it replaces let go first, and
timed so that the engine knows its speed.

Runs in the Kokoro helper: open_lean on a thread of its own ("lean"), started
after the load (open_lean_after_first) and again when the session needs a thread more; note_lean on
the request thread. The model (kokoro_model.Model) is a ReadAhead.
"""

import threading
import time
import weakref
from typing import Any

import helper_protocol
from kokoro_threads import give_back, lean_threads, more_lean_threads
from kokoro_tokens import SPACE
from kokoro_words import RATE

log = helper_protocol.logger("kokoro_helper")

# Once opened, the read-ahead session times itself on these phonemes (two
# seconds of audio) in the first moment no piece is being made: until the
# engine knows its speed it takes it to be as slow as real time and leaves a
# reading's read-ahead to the quick session's threads, at twice the CPU, and
# a reading has no quiet moment. Read-ahead asked for meanwhile waits for the
# timing, which alone on the machine's cores measures what the session makes
# alone (the helper makes one piece at a time; beside the quick session it
# came out slow enough to have it opened again on threads it did not need).
# A piece a listener waits for, or one on the read-ahead session itself,
# ends the timing, which is not counted.
TIMED_PHONEMES = "ðə lˈɔŋ tˈɛkst ɪz ɹˈɛd əlˈaʊd, wˈʌn wˈɜːd ɐt ɐ tˈaɪm."
TIMING_TRIES = 3
# The session opens once the first piece asked for after the load is out,
# or this many seconds after the load when none is asked: its opening holds
# a core and the interpreter for about a second, and a reading asked just
# after a launch that found the engine running (the voice loading as it
# came) had its first piece, what the listener waits for, made that much later.
FIRST_PIECE_WAIT = 2.0


class ReadAhead:
    """The read-ahead session and its timing, held by the model beside its
    quick session."""

    session: Any                               # the quick session
    threads: dict[Any, int]                    # each session's thread count
    vocab: dict[str, int]

    def init_read_ahead(self) -> None:
        self.lean: Any = None
        self.lean_ready = threading.Event()
        self.lean_rtf: float | None = None
        self.reopening = False
        self.requests = 0                          # the speaking requests served so far
        self.quiet = threading.Event()             # set while none is
        self.quiet.set()
        self.served = threading.Event()            # set once a speaking request's reply is out (answered())
        self.timing: Any = None                    # the read-ahead timing's run, while it runs
        self.timing_session = threading.Lock()     # held while a timing holds its session
        self.held_by_timing = 0.0                  # what the last request waited for a timing

    # The model's own: how it opens and runs a session.
    def open_session(self, count: int, spin: bool, path: str | None = None) -> Any:
        raise NotImplementedError

    def run_options(self) -> Any:
        raise NotImplementedError

    def run_on(self, session: Any, run: list[int], style: Any, speed: float,
               lead: int | None = None, run_options: Any = None) -> tuple[Any, Any]:
        raise NotImplementedError

    def answered(self) -> None:
        """A speaking request's reply is out. Its samples, once made, still
        had to be levelled and written: the session's opening, begun then,
        held the interpreter from them, and a relaunch's first sound came
        tens of milliseconds late."""
        if self.requests:
            self.served.set()

    def open_lean_after_first(self, warm_style: Any) -> None:
        """open_lean once the first piece after the load is out (or none
        came in FIRST_PIECE_WAIT s), at a moment no piece is being made."""
        self.served.wait(FIRST_PIECE_WAIT)
        self.moment_to_time()
        self.open_lean(warm_style)

    def open_lean(self, warm_style: Any, count: int | None = None) -> None:
        """Opens the read-ahead session on `count` threads (in the background,
        after the quick one serves), in place of the one before, and times
        it; until it is there the quick one, or the one before, makes it."""
        opened = self.opened_lean(warm_style, count or lean_threads())
        if opened is not None:
            self.time_lean(opened, warm_style)

    def opened_lean(self, warm_style: Any, count: int) -> Any:
        """The read-ahead session opened on `count` threads, held weakly."""
        try:
            if count < self.threads[self.session]:
                # The session it replaces goes first, and the quick one makes
                # read-ahead meanwhile: opening one holds twice its 120 MB for
                # a moment, and the two side by side, with a run on the old
                # one, took the helper 360 MB above its usual.
                timing = self.timing
                if timing is not None:             # a timing of the old one ends, and lets it go
                    timing.terminate = True
                with self.timing_session:
                    old, self.lean, self.lean_rtf = self.lean, None, None
                    self.threads.pop(old, None)
                del old
                give_back()
                lean = self.open_session(count, False)
                self.threads[lean] = count
                self.run_on(lean, [self.vocab[SPACE]], warm_style, 1.0)
                self.lean = lean
                give_back()                        # and what the opening took, at once
                log("read-ahead session ready on %d thread%s" % (count, "" if count == 1 else "s"))
                return weakref.ref(lean)
        except Exception as e:                     # the quick session still serves
            log("no read-ahead session on %d threads: %r" % (count, e))
        finally:
            self.lean_ready.set()
            self.reopening = False
        return None

    def time_lean(self, opened: Any, style: Any) -> None:
        """Notes the read-ahead session's speed on TIMED_PHONEMES, made at the
        first moment it may be (moment_to_time), unless a reading has shown
        it already; a timing ended by a request is tried again. `opened` (a
        weak reference) holds the session only while it is timed: the session
        it replaces meanwhile, held by a timing that waits, kept its 120 MB."""
        tokens = [self.vocab[c] for c in TIMED_PHONEMES if c in self.vocab]
        tries = 0
        while tries < TIMING_TRIES:
            begun = self.moment_to_time()
            with self.timing_session:
                done = self.timed(opened(), tokens, style, begun)
            if done:
                return
            if done is False:                      # begun, and ended by a request
                tries += 1

    def timed(self, session: Any, tokens: list[int], style: Any, begun: int) -> bool | None:
        """One timing of `session` once `begun` requests were served: whether
        it is done with (timed, replaced, or timed by a reading); None when a
        request came before it began."""
        if session is None or session is not self.lean or self.lean_rtf is not None:
            return True
        timing = self.timing = self.run_options()
        started = time.monotonic()
        try:
            # Set before this is asked: a request that comes after sees the run.
            if self.requests != begun or not self.quiet.is_set():
                return None
            log("timing the read-ahead session")
            wave, _ = self.run_on(session, tokens, style, 1.0, run_options=timing)
        except Exception as e:                     # ended by a request, or a reading will time it
            if timing.terminate:
                log("read-ahead timing ended %s" % ("by a request" if session is self.lean else "as it was opened again"))
                return False
            log("read-ahead not timed: %r" % e)
            return True
        finally:
            self.timing = None
        seconds, audio = time.monotonic() - started, len(wave) / RATE
        if not timing.terminate and session is self.lean:
            log("read-ahead timed at real-time factor %.2f" % (seconds / audio))
            self.note_lean(seconds, audio, style)
            return True
        return False

    def ends_timing(self, waited: bool, lean: bool) -> bool:
        """Whether a request (`waited`: a listener waits for it; `lean`: on
        the read-ahead session) ends the timing that runs as it comes; other
        read-ahead waits for it (after_timing)."""
        return waited or lean

    def after_timing(self) -> float:
        """Waits for a timing that runs to end; the seconds waited."""
        started = time.monotonic()
        with self.timing_session:
            return time.monotonic() - started

    def moment_to_time(self) -> int:
        """Waits for a moment no piece is being made; the count of requests
        served by then."""
        self.quiet.wait()
        return self.requests

    def note_lean(self, seconds: float, audio: float, style: Any) -> None:
        """Notes a read-ahead run's speed; one too slow to keep ahead with a
        margin has the session opened again on a thread more."""
        if audio < 1.0 or self.lean is None:
            return
        rtf = seconds / audio
        self.lean_rtf = rtf if self.lean_rtf is None else self.lean_rtf + 0.5 * (rtf - self.lean_rtf)
        more = more_lean_threads(self.threads[self.lean], self.lean_rtf)
        if more is not None and not self.reopening:
            self.reopening = True
            log("read-ahead at real-time factor %.2f on %d thread%s: opening it on %d" % (
                self.lean_rtf, self.threads[self.lean], "" if self.threads[self.lean] == 1 else "s", more))
            threading.Thread(target=self.open_lean, args=(style, more), name="lean", daemon=True).start()
