"""Whether this machine can read with the Kokoro voices: a judgement of the
machine, not of one piece. It rests on the last PIECES pieces the quick
session made of a second or more, leaving out the slow ones made while other
programs held the cores the model's threads needed (a build beside the
reading is not the machine), unless too slow for that to explain. A verdict stands for a while and is then
judged afresh; and it takes effect where a reading starts, never in the
middle of one (see kokoro_voice.KokoroVoice.speak).

Runs in the engine, on the socket connection threads that render with
Kokoro, under the Kokoro voice's lock."""

import os
import statistics
import time
from typing import Callable

SLOW_RTF = 0.7
PIECES = 3
# A verdict of a slow machine is judged again after RETRY_SECONDS, then after
# twice as long each time it is found again (up to LONGEST_RETRY): a machine
# that is slow for good costs one stuttering reading an hour at most. A busy
# one is tried again after BUSY_RETRY, as what kept it busy may have ended.
RETRY_SECONDS = 120.0
LONGEST_RETRY = 3600.0
BUSY_RETRY = 60.0

# Other programs holding the cores make a piece slower, but not by more than
# this: a piece slower still is the machine's.
BUSY_ALLOWANCE = 3.0

TOO_SLOW = "this computer is too slow for the Kokoro voices"
TOO_BUSY = "this computer is too busy for the Kokoro voices just now"


def slow_rtf() -> float:
    """The real-time factor above which the model is too slow here;
    QUORLINE_KOKORO_SLOW_RTF sets another (a test on a loaded machine)."""
    try:
        return float(os.environ.get("QUORLINE_KOKORO_SLOW_RTF", ""))
    except ValueError:
        return SLOW_RTF


def machine_cores() -> int:
    return os.cpu_count() or 1


def busy(others: object, threads: object, cores: int | None = None) -> bool:
    """Whether a piece made on `threads` threads while other programs kept
    `others` cores busy (as the helper measured it) was short of cores."""
    if isinstance(others, bool) or not isinstance(others, (int, float)) or others != others:
        return False
    count = threads if isinstance(threads, int) and not isinstance(threads, bool) and threads > 0 else 1
    return float(others) + count > (cores or machine_cores())


class Judgement:
    def __init__(self, clock: Callable[[], float] = time.monotonic) -> None:
        self.clock = clock
        self.rtfs: list[float] = []        # the quick session's, on the pieces that count
        self.decided_on: list[float] = []  # those the last verdict rested on
        self.problem: str | None = None
        self._until = 0.0
        self._retry = RETRY_SECONDS

    def quick(self, rtf: float, was_busy: bool) -> str | None:
        """Notes a quick-session piece of a second or more made at real-time
        factor `rtf`; the verdict when this piece decided it."""
        if was_busy and slow_rtf() < rtf <= slow_rtf() * BUSY_ALLOWANCE:
            return None                     # the other programs' doing, not the model's
        self.rtfs = (self.rtfs + [rtf])[-PIECES:]
        if len(self.rtfs) == PIECES and statistics.median(self.rtfs) > slow_rtf():
            return self._decide(TOO_SLOW)
        return None

    def behind(self, was_busy: bool) -> str | None:
        """Read-ahead fell behind playback piece after piece, for being made
        too slowly: the verdict, when this decided it."""
        return self._decide(TOO_BUSY if was_busy else TOO_SLOW)

    def _decide(self, why: str) -> str | None:
        if self.verdict() is not None:
            return None
        self.problem = why
        if why == TOO_BUSY:
            self._until = self.clock() + BUSY_RETRY
        else:
            self._until = self.clock() + self._retry
            self._retry = min(LONGEST_RETRY, self._retry * 2)
        self.decided_on, self.rtfs = self.rtfs, []
        return why

    def verdict(self) -> str | None:
        """Why the backups read now, or None; a verdict whose time is up is
        dropped, and the next pieces judge the machine again."""
        if self.problem is not None and self.clock() >= self._until:
            self.problem = None
        return self.problem

    def retry_in(self) -> float:
        """Seconds until the standing verdict is judged again (0 without one)."""
        return max(0.0, self._until - self.clock()) if self.problem else 0.0
