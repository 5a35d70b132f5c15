"""The Kokoro model's word times: each word's place in the sound, from the
model's own length of each phoneme (the "durations" output setup-kokoro
adds: frames of FRAME samples, 25 ms), fitted to where its sound starts and
ends, and every written word's time for the reply.

Runs on the Kokoro helper's request thread.
"""

from collections.abc import Iterable, Sequence
from typing import Any

import text_prep
from word_types import SaidWord, Word

RATE = 24000
FRAME = 600                        # samples per duration frame
# Word times are fitted to the sound in windows of 5 ms; sound is what lies
# above ONSET of the run's speech level (about -26 dB).
WINDOW = RATE // 200
ONSET = 0.05
MIN_WORD_WINDOWS = 8


def on_sound(wave: Any, times: list[tuple[int, int, int]]) -> list[tuple[int, int, int]]:
    """Each word's (first sample, end, word) moved onto its sound: the model
    gives a phrase's last sound the frames of the pause after it, and a word's
    first frames can start after its onset. A word that ends in silence ends
    where its sound does; one after a pause whose onset comes before its
    frames starts there, and the first one where it is first heard."""
    import numpy as np
    n = len(wave) // WINDOW
    if n == 0 or not times:
        return times
    level = np.sqrt((wave[:n * WINDOW].reshape(n, WINDOW) ** 2).mean(axis=1))
    loudest = float(level.max())
    speech = level[level >= loudest / 1000.0] if loudest > 0 else level
    audible = level > float(np.sqrt((speech ** 2).mean())) * ONSET if loudest > 0 else level > 1.0
    out: list[tuple[int, int, int]] = []
    floor = 0
    for first, last, k in times:
        a, b = min(int(first) // WINDOW, n), min(int(last) // WINDOW, n)
        shortest = a + MIN_WORD_WINDOWS
        while b > shortest and not audible[b - 1]:
            b -= 1
        onset = a
        while onset > floor and audible[onset - 1]:
            onset -= 1
        if not out:
            # The run's first sound fades in over its first frames: the word
            # starts where it is heard, so that what is cut before it is quiet.
            while onset < shortest and onset < b and not audible[onset]:
                onset += 1
            first = onset * WINDOW
        # Sound running on from the word before is theirs to share: the model's own boundary stands.
        elif onset > floor:
            first = min(int(first), onset * WINDOW)
        last = max(first + WINDOW, min(int(last), b * WINDOW))
        out.append((first, last, k))
        floor = b
    return lasting(out, MIN_WORD_WINDOWS * WINDOW, len(wave))


def lasting(times: Sequence[tuple[int, int, int]], least: int, length: int) -> list[tuple[int, int, int]]:
    """Words of a frame or two ("à", "a") last `least` samples, taken from the
    gap after them or from a next word that can spare it: lit for less than
    a tick of the panel's clock they would not be seen at all."""
    out = list(times)
    for i, (first, last, k) in enumerate(out):
        if last - first >= least:
            continue
        want = min(first + least, length)
        if i + 1 < len(out) and want > out[i + 1][0]:
            start, end, word = out[i + 1]
            shift = max(0, min(want - start, end - start - least))
            out[i + 1] = (start + shift, end, word)
            want = min(want, start + shift)
        out[i] = (first, max(last, want), k)
    return out


def words_file(text: str, said: Iterable[SaidWord], duration: float) -> list[Word]:
    """Every written word with its time: the model's where it has one."""
    chunks = text_prep.word_chunks(text)
    spoken: list[SaidWord] = [{"token": w["token"], "text": chunks[w["token"]][2], "s": w["s"], "e": w["e"]}
                              for w in said]
    return text_prep.place_words(text, text, list(range(len(text))), spoken, duration)
