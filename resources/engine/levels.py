"""One loudness for every voice.

The level of a rendering is the RMS of its speech: 20 ms frames within 30 dB
of the loudest frame, so pauses and breaths do not count. The voice helpers
scale each rendering to `TARGET_RMS` themselves; espeak-ng's voices are
measured once each and given the volume that brings them there.

Runs in the espeak-ng helper, measuring each voice once; the engine and the
other helpers read only the target.
"""

import math
import operator
from collections.abc import Sequence

TARGET_RMS = 3000.0             # about -21 dBFS


def speech_rms(samples: Sequence[int], rate: int) -> float:
    """The RMS of the speech frames of 16-bit samples (0 for silence)."""
    n = len(samples)
    if n == 0:
        return 0.0
    squares = list(map(operator.mul, samples, samples))
    step = max(1, rate // 50)
    energies = [(sum(squares[i:i + step]), min(step, n - i)) for i in range(0, n, step)]
    loudest = max(e / c for e, c in energies)
    if loudest <= 0:
        return 0.0
    floor = loudest / 1000.0
    total = count = 0
    for e, c in energies:
        if e / c >= floor:
            total += e
            count += c
    return math.sqrt(total / count) if count else 0.0
