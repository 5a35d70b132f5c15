"""The engine's neural model: Kokoro-82M and its voice styles, from the folder
scripts/setup-kokoro fills (its own Python environment with onnxruntime, the
model with its durations output, one style file per voice).

The model runs in a helper program of its own (kokoro_helper.py, run by the
folder's Python): the engine starts it when the settings' voice is warmed or
on first use, keeps it running, and starts it again for the next request when
it has died. Its speed is measured on what it reads (kokoro_judgement.py):
a machine on which it takes longer than SLOW_RTF of the audio's length to
make it would stutter, so its voices then read with their backups, from the
next reading on, and the language list says why.

What a listener waits for (a request that says nothing of when it plays) is
made on every thread; read-ahead that plays later is made on the helper's
lean session when, at the speed that session has shown (or the helper timed
it at), it is ready with LEAN_MARGIN to spare.

The folder is found in QUORLINE_KOKORO_HOME, else /opt/quorline/kokoro, else
/usr/lib/quorline/kokoro (the release package's); without it `available()`
says why and the voices speak with their backups.

Runs in the engine: speak() on the socket connection threads that render,
load() on the warm-up thread the renderer starts; the pace, the judgement,
the failure and the problem are read and noted under one lock (`_state`).
"""

import glob
import math
import logging
import os
import threading
import time
from typing import Any, Callable

import cancelling
import helper_voices
import kokoro_judgement
import kokoro_stall
from word_types import Spoken

log = logging.getLogger("tts")

HOMES = ["/opt/quorline/kokoro", "/usr/lib/quorline/kokoro"]
MODEL_FILE = os.path.join("model", "kokoro-v1.0.int8.onnx")
HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kokoro_helper.py")
SLOW_RTF = kokoro_judgement.SLOW_RTF
# Pieces shorter than this show the run's fixed cost more than the model's
# speed: they do not count towards the slow-machine rule.
JUDGED_SECONDS = 1.0
# Read-ahead goes to the lean session when it would be made in a
# LEAN_MARGIN-th of the time left before it plays, LEAN_SLACK seconds kept
# besides; until that session has made a piece, or the helper has timed it,
# it is taken to be as slow as real time, its audio as long as
# SECONDS_PER_CHARACTER per character.
LEAN_MARGIN = 2.0
LEAN_SLACK = 0.5
SECONDS_PER_CHARACTER = 0.075
# Read-ahead due within this many seconds (the piece after a reading's
# first, say) is not held up by the read-ahead session's timing: it ends it,
# as what a listener waits for does.
SOON_SECONDS = 6.0
TOO_SLOW = kokoro_judgement.TOO_SLOW
slow_rtf = kokoro_judgement.slow_rtf
# The languages whose phonemes the helper makes (libespeak-ng), by voice letter.
PHONEMISED = set("abefhip")
# The languages that need a phonemiser of their own: what it would take.
EXTRAS = {"j": "kokoro-ja", "z": "kokoro-zh"}
WHY_NOT = {
    "j": "Japanese needs pyopenjtalk-plus with its dictionary, sudachipy and sudachidict_core, "
         "which this installation does not carry",
    "z": "Chinese needs misaki's Chinese phonemiser, whose dictionaries this installation does not carry",
}


def find_home() -> str:
    """The folder QUORLINE_KOKORO_HOME names, else the first that holds the
    model, else the first candidate."""
    named = os.environ.get("QUORLINE_KOKORO_HOME")
    if named:
        return named
    for home in HOMES:
        if os.path.isfile(os.path.join(home, MODEL_FILE)):
            return home
    return HOMES[0]


class KokoroError(Exception):
    pass


class _Held(helper_voices.HelperError):
    """A request that got the helper's turn after a stall: the backups read it."""


class KokoroVoice:
    def __init__(self, home: str | None = None, stderr_path: str = os.devnull,
                 deadline: Callable[[str, float], float] = kokoro_stall.deadline) -> None:
        self.home = home or find_home()
        self.deadline = deadline      # (text, stretch) -> the seconds a request may take
        self.stalled = kokoro_stall.Hold()
        self.model = os.path.join(self.home, MODEL_FILE)
        self.python = os.path.join(self.home, "venv", "bin", "python3")
        self.stderr_path = stderr_path
        self._helper: helper_voices.Helper | None = None
        self._lock = threading.Lock()
        self._state = threading.Lock()    # the pace, the judgement, the failure and the problems
        self.problem: str | None = None   # why the model does not serve, once known
        self.failure: str | None = None   # why the last request failed, until one succeeds
        self.pace = Pace()
        self.judgement = kokoro_judgement.Judgement()
        self.slow: str | None = None      # the machine's verdict as the last reading started
        self._site: str | None = None  # the environment's packages, once found

    def available(self) -> str | None:
        """None when the model can load, else why not."""
        if self.problem:
            return self.problem
        return self.files_missing()

    def why_not_now(self) -> str | None:
        """Why the backups read the Kokoro voices now (the picker names it), or None."""
        with self._state:
            if self.problem or self.slow:
                return self.problem or self.slow
            return self.failure

    def files_missing(self) -> str | None:
        """Why the model's files are not there (shown in the voice picker
        beside the backup that reads instead), or None."""
        if not os.path.isfile(self.model):
            return "the Kokoro voices are not installed"
        # Asked before every piece: a stat of the folder found once, not a search.
        if self._site is None or not os.path.isdir(self._site):
            found = glob.glob(os.path.join(self.home, "venv", "lib", "python3*", "site-packages"))
            self._site = found[0] if found else None
            if not found:
                return "the Kokoro voices' Python environment is missing"
        return None

    def has_voice(self, vid: str) -> bool:
        return os.path.isfile(os.path.join(self.home, "voices", vid + ".bin"))

    def _the_helper(self, vid: str) -> helper_voices.Helper:
        with self._lock:
            if self._helper is None:
                problem = self.available()
                if problem:
                    raise KokoroError(problem)
                # The environment's own packages, not the user's site or PYTHON* variables.
                self._helper = helper_voices.Helper(
                    "kokoro", [(vid, "Ready.")], self.stderr_path,
                    command=[self.python, "-B", "-E", "-s", HELPER, self.home], cancellable=True)
                # Loading the model takes a second or two: it stays loaded for
                # as long as the engine runs, so no reading waits for it again.
                self._helper.idle_timeout = None
            return self._helper

    def load(self, vid: str) -> None:
        """Starts the helper and loads the model and the voice; KokoroError
        when it cannot load. A reading asked meanwhile waits only for the load."""
        helper = self._the_helper(vid)
        try:
            helper.warm()
            log.info("Kokoro ready: the model and %s loaded", vid)
        except helper_voices.HelperError as e:
            if helper.closed:
                # Put away while it loaded (an unload): the next request starts it again.
                raise KokoroError("the Kokoro helper was put away while it loaded") from e
            self.problem = "the Kokoro model does not load: %s" % e
            raise KokoroError(self.problem) from e

    def speak(self, vid: str, text: str, speed: float, ahead: float | None = None,
              gone: cancelling.Gone | None = None) -> Spoken:
        """(sample rate, 16-bit mono PCM, words) for `text`; KokoroError when it
        cannot. `ahead`: seconds until playback reaches this audio, when known;
        None for what a listener waits for, as a reading starts: only there
        does the machine's verdict change who reads, never inside a reading.
        `gone`: whether the client has gone, which ends the request in the
        helper (cancelling.Cancelled), as it waits for its turn or is made."""
        missing = self.files_missing()
        if missing:
            # Removed under a running helper: it would read on from deleted files.
            self.close_helper()
            with self._state:
                self.failure = missing
            raise KokoroError(missing)
        helper = self._the_helper(vid)
        with self._state:
            if ahead is None:
                self.slow = self.judgement.verdict()
            refused = self.problem or self.slow or (self.failure if self.stalled.holding() else None)
            lean = self.pace.lean(len(text), ahead)
        if refused:
            raise KokoroError(refused)
        stretch = 1.0 / max(speed, 0.1)
        started = time.monotonic()
        # One try: a helper that failed has been ended, and the backup reads
        # this piece; after a stall it reads the ones that follow too.
        try:
            # What a listener waits for is played from its first word: the
            # silence before that word need not be made.
            rate, pcm, words, reply = helper.speak_with_reply(
                vid, text, stretch, self.deadline(text, stretch),
                {"lean": True} if lean else {"waited": True} if ahead is None else
                {"soon": True} if ahead < SOON_SECONDS else None,
                stall=kokoro_stall.STALL_SECONDS, turn=lambda: self._not_held(gone), gone=gone)
            if not pcm:
                raise helper_voices.HelperRefused("the model gave no audio")
        except _Held as e:
            raise KokoroError(str(e)) from e
        except helper_voices.HelperError as e:
            with self._state:
                self.failure = "the Kokoro voices could not speak: %s" % e
                if isinstance(e, helper_voices.HelperTimedOut):
                    self.failure = "the Kokoro voices stopped answering"
                    self.stalled.start()
                failure = self.failure
            raise KokoroError(failure) from e
        late = ahead is not None and time.monotonic() - started > ahead + Pace.LATE_SECONDS
        # The model's own time, as the helper measured it: a request that
        # waited its turn behind another must not count the wait.
        worked = reply.get("seconds")
        if isinstance(worked, bool) or not isinstance(worked, (int, float)) or not 0 <= worked < math.inf:
            worked = time.monotonic() - started
        length = len(pcm) / 2.0 / rate if rate else 0.0
        threads = reply.get("threads")
        log.info("Kokoro piece of %d characters, %s: %.2f s of audio in %.2f s on %s threads", len(text),
                 "a listener waits" if ahead is None else "plays in %.1f s" % ahead, length, worked, threads)
        # Read-ahead asked for while the lean session opens is made by the quick one.
        made_lean = reply.get("lean")
        if not isinstance(made_lean, bool):
            made_lean = lean
        was_busy = kokoro_judgement.busy(reply.get("others"), threads)
        with self._state:
            self.failure = None
            self.pace.timed(reply.get("ahead_rtf"), length, len(text))
            self._judged(threads, made_lean, worked, length, len(text), late, was_busy)
        return rate, pcm, words

    def _not_held(self, gone: cancelling.Gone | None) -> None:
        """Refuses the helper's turn to a request that waited for it while
        the request before stalled, or while its client went."""
        cancelling.check(gone)
        with self._state:
            if self.stalled.holding():
                raise _Held(self.failure or "the Kokoro voices stopped answering")

    def judge(self, threads: Any, lean: bool, elapsed: float, length: float, characters: int,
              late: bool = False, was_busy: bool = False) -> None:
        """Notes a piece's speed (`was_busy`: made while other programs held
        the cores its threads needed); see _judged."""
        with self._state:
            self._judged(threads, lean, elapsed, length, characters, late, was_busy)

    def _judged(self, threads: Any, lean: bool, elapsed: float, length: float, characters: int,
                late: bool, was_busy: bool) -> None:
        """A quick session too slow for real time piece after piece on a
        machine not busy with other work, or read-ahead that came after
        playback reached it, made too slowly, piece after piece: the
        backups read from the next reading on. Under the state lock."""
        self.pace.note(lean, elapsed, length, characters)
        if length < JUDGED_SECONDS:
            return
        if self.pace.late(late and elapsed / length > slow_rtf()):
            # Behind playback on the session measured quicker: the listener
            # would hear silence between sentences from here on.
            verdict = self.judgement.behind(was_busy)
            if verdict:
                log.warning("%s (%d pieces in a row came after playback reached them): the backup voices read "
                            "from the next reading on, for %.0f s", verdict, Pace.BEHIND_PIECES,
                            self.judgement.retry_in())
        if lean:
            return
        log.info("Kokoro made %.2f s of audio in %.2f s on %s threads (real-time factor %.2f%s)",
                 length, elapsed, threads, elapsed / length, ", the machine busy with other work" if was_busy else "")
        verdict = self.judgement.quick(elapsed / length, was_busy)
        if verdict:
            log.warning("%s (real-time factors %s over the last pieces): the backup voices read from the "
                        "next reading on, for %.0f s", verdict,
                        ", ".join("%.2f" % r for r in self.judgement.decided_on), self.judgement.retry_in())

    def close_helper(self) -> None:
        with self._lock:
            helper, self._helper = self._helper, None
        if helper is not None:
            helper.close()

    def close(self) -> None:
        self.close_helper()


class Pace:
    """How fast each of the helper's sessions has made audio while reading
    (seconds of work per second of audio and per character, smoothed), and
    so which one a piece can be left to."""

    SMOOTHING = 0.3
    # Read-ahead that has fallen behind goes to the quicker of the two as
    # measured (on a machine busy with other work, threads that spin are
    # slower than a few that sleep); every this many such pieces the other
    # one is measured again.
    REMEASURE = 8
    # A piece is late when playback reaches it LATE_SECONDS before it is
    # made; BEHIND_PIECES late in a row, each made too slowly (not merely
    # asked for late), and the machine cannot keep up with the model.
    LATE_SECONDS = 0.3
    BEHIND_PIECES = 2

    def __init__(self) -> None:
        self.rtf: dict[bool, float] = {}            # lean? -> real-time factor
        self.per_character: dict[bool, float] = {}  # lean? -> seconds of work per character
        self.behind = 0               # pieces of read-ahead that had fallen behind
        self.late_in_a_row = 0

    def late(self, behind: bool) -> bool:
        """Notes whether a piece came late for being made too slowly; True
        once the reading has fallen behind for good."""
        self.late_in_a_row = self.late_in_a_row + 1 if behind else 0
        return self.late_in_a_row >= self.BEHIND_PIECES

    def note(self, lean: bool, elapsed: float, length: float, characters: int) -> None:
        if length <= 0 or characters <= 0:
            return
        for table, value in ((self.rtf, elapsed / length), (self.per_character, elapsed / characters)):
            old = table.get(lean)
            table[lean] = value if old is None else old + self.SMOOTHING * (value - old)

    def timed(self, rtf: Any, length: float, characters: int) -> None:
        """Takes the lean session's real-time factor as the helper timed it,
        its audio as long per character as a piece of `length` seconds and
        `characters`, until that session has made a piece of a reading."""
        if True in self.per_character or isinstance(rtf, bool) or not isinstance(rtf, (int, float)) \
                or not 0 < rtf < math.inf or length <= 0 or characters <= 0:
            return
        self.rtf[True] = float(rtf)
        self.per_character[True] = float(rtf) * length / characters

    def lean(self, characters: int, ahead: float | None) -> bool:
        """Whether a piece of `characters` that plays in `ahead` seconds goes
        to the lean session; what a listener waits for (None) never does."""
        if ahead is None:
            return False
        work = self.per_character.get(True, SECONDS_PER_CHARACTER) * characters
        if ahead >= LEAN_MARGIN * work + LEAN_SLACK:
            return True
        if False not in self.per_character:
            return False
        quick = self.per_character[False] * characters
        if ahead >= quick:
            return False                      # the quick one keeps ahead; the lean one might not
        if True not in self.per_character:
            return work < quick               # behind on every thread: the one taken to be quicker
        self.behind += 1
        quicker = self.per_character[True] < self.per_character[False]
        return quicker != (self.behind % self.REMEASURE == 0)
