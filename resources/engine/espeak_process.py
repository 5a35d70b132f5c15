"""The engine's side of espeak-ng: its helper program (espeak_helper.py),
asked as the other voice helpers are, its word marks checked before they are
used. A helper that crashed is started again for the next request. Runs in
the engine, on the socket connection threads that render (one at a time:
the helper's turn); `--self-test` runs it on the main thread."""

import os
import sys
from typing import Any

import helper_voices
from espeak_voice import Mark, SynthesisError

PROGRAM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "espeak_helper.py")
RATE = 22050                       # the library's; each reply says its own


def checked_marks(marks: Any, text: str, samples: int) -> list[Mark] | None:
    """The marks as (position, length, sample) tuples, or None when they are not
    marks of this text and audio (the library ends with a mark at 0)."""
    if not isinstance(marks, list):
        return None
    out: list[Mark] = []
    for m in marks:
        if (not isinstance(m, list) or len(m) != 3
                or any(isinstance(v, bool) or not isinstance(v, int) for v in m)):
            return None
        pos, length, sample = m
        if not (0 <= pos <= len(text) + 1 and 0 <= length <= len(text) + 1 and 0 <= sample <= samples):
            return None
        out.append((pos, length, sample))
    return out


class EspeakProcess:
    """speak() as the library's: (16-bit mono PCM, [(position from 1, length, sample)])."""

    def __init__(self, stderr_path: str = os.devnull) -> None:
        self.rate = RATE
        # The engine's own Python, without the user's site folder.
        self.helper = helper_voices.Helper("espeak", [], stderr_path, command=[sys.executable, "-B", "-s", PROGRAM])
        self.helper.why_not_words = lambda *_: None      # its words are marks, checked below

    def speak(self, text: str, voice_name: str, speed: float) -> tuple[bytes, list[Mark]]:
        try:
            # The library's state grows with what it spoke: a text that crashed
            # it after others is asked again of a fresh process, once.
            rate, pcm, sent = self.helper.speak_or_restart(voice_name, text, 1.0 / speed, None, "espeak-ng's helper")
        except helper_voices.HelperError as e:
            raise SynthesisError("espeak-ng could not speak: %s" % e)
        marks = checked_marks(sent, text, len(pcm) // 2)
        if marks is None:
            raise SynthesisError("espeak-ng's helper sent word marks that do not fit its text")
        self.rate = rate
        return pcm, marks

    def close(self) -> None:
        self.helper.close()
