"""The shapes words take on their way from a synthesiser to the words file.
Types only; imported by the engine (any of its threads) and by the helpers."""

from typing import TypedDict


class Word(TypedDict):
    """One entry of the words file: a written word and its sound's span, in seconds."""
    t: str
    s: float
    e: float


class SaidWord(TypedDict):
    """A word as a synthesiser said it: the ordinal and text of the written
    token it stands for (text None where the helper does not know it), and
    its sound's span in seconds."""
    token: int
    text: str | None
    s: float
    e: float


# What a voice gives for a text: (sample rate, 16-bit mono PCM, its words).
Spoken = tuple[int, bytes, list[Word]]
