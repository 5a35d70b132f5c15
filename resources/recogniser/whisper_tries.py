"""A window's tries: the temperatures tried while the decode has time and
token budget left, the cap on a try's length, and where a text starts to
loop."""
import time
from collections.abc import Callable, Iterable, Iterator
from typing import Any

# (speech runs at 5 to 9 tokens a second, dense scripts a little more), and
# never more than the model itself writes: half its 448-token context.
TOKENS_PER_SECOND = 12
TOKENS_AT_LEAST = 16
MODEL_TOKENS = 224


class BoundedTemperatures(list):
    """The temperatures to try, the first always, the others only before the
    deadline and while the window's tries so far have written under their
    budget of tokens (`written` reads how many all tries have)."""

    def __init__(self, temperatures: Iterable[float], deadline: float,
                 written: Callable[[], int] = lambda: 0, budget: int | None = None) -> None:
        super().__init__(temperatures)
        self.deadline = deadline
        self.written = written
        self.budget = budget

    def __iter__(self) -> Iterator[float]:
        # Each window of the audio iterates anew: its own tries count.
        before = self.written()
        for i, t in enumerate(list.__iter__(self)):
            if i > 0 and time.monotonic() >= self.deadline:
                return
            if i > 0 and self.budget is not None and self.written() - before >= self.budget:
                return
            yield t


# When the recogniser decodes a window again at a higher temperature: its
# text too repetitive, or too unsure for anything but silence.
COMPRESSION_RATIO_LIMIT = 2.4
LOGPROB_LIMIT = -1.0
NO_SPEECH_LIMIT = 0.6


def needs_fallback(segment: Any) -> bool:
    """Whether the recogniser would decode this segment's window again."""
    repetitive = segment.compression_ratio > COMPRESSION_RATIO_LIMIT
    unsure = segment.avg_logprob < LOGPROB_LIMIT
    silence = segment.no_speech_prob > NO_SPEECH_LIMIT and unsure
    return (repetitive or unsure) and not silence


def token_cap(seconds: float) -> int:
    """The most tokens a try may write for a window of `seconds` of audio."""
    return min(MODEL_TOKENS, int(TOKENS_AT_LEAST + TOKENS_PER_SECOND * min(seconds, 30.0)))


def _units(text: str) -> list[tuple[str, int, int]]:
    """The words of `text` (pieces between blanks) with their end offsets,
    compared by their letters and digits alone, case aside."""
    out, at = [], 0
    for piece in text.split():
        start = text.index(piece, at)
        at = start + len(piece)
        key = "".join(c for c in piece.lower() if c.isalnum())
        if key:
            out.append((key, start, at))
    return out


def _run_of(items: list[str], i: int, n: int) -> int:
    """How many times the n items from i repeat back to back."""
    times = 1
    while items[i + times * n:i + (times + 1) * n] == items[i:i + n]:
        times += 1
    return times


def loop_start(text: str, strict: bool) -> int | None:
    """Where `text` starts to loop, or None. A loop is a word or a few
    letters said again and again (five times, a pair of words three), or,
    when `strict` (the text failed the recogniser's own rules), a phrase of
    three words or more said twice back to back, or a pair of words twice.
    The loop starts where its first round does."""
    words = _units(text)
    keys = [k for k, _, _ in words]
    for i in range(len(keys)):
        # Phrases of up to eight words: a cut here takes every round, the
        # first saying too, with no audio to tell a sentence said again from
        # one written again. A longer one is left to the application, which
        # hears the take and keeps the first saying.
        for n in range(1, 9):
            if i + n > len(keys):
                break
            times = _run_of(keys, i, n)
            if times >= (5 if n == 1 else 3) or (strict and times >= 2 and n >= 2):
                return words[i][1]
        # Within a word: speech without blanks, or a syllable stuck.
        letters = [c for c in text[words[i][1]:words[i][2]]]
        for j in range(len(letters)):
            if not letters[j].isalpha():
                continue
            for n in range(1, 13):
                if j + n > len(letters):
                    break
                if _run_of(letters, j, n) >= (5 if n == 1 else 4 if n < 4 else 3):
                    return words[i][1] + j
    return None


class CappedGenerator:
    """The model, with every try's length held to the cap of the audio being
    decoded (none while nothing is)."""

    def __init__(self, model: Any) -> None:
        self._model = model
        self.cap: int | None = None
        # The tokens the tries of the decode under way have written.
        self.written = 0

    def __getattr__(self, name: str) -> Any:
        return getattr(self._model, name)

    def run_on(self, model: Any) -> Any:
        """Runs the next decodes on this model (the same weights, other
        threads); the one it ran on."""
        before, self._model = self._model, model
        return before

    def hold(self, cap: int) -> None:
        self.cap = cap
        self.written = 0

    def generate(self, features: Any, prompts: list[list[int]], *args: Any, **kwargs: Any) -> Any:
        if self.cap is not None and "max_length" in kwargs:
            # The model writes at most max_length less the prompt, and at most
            # half of max_length.
            longest = max((len(p) for p in prompts), default=0)
            kwargs["max_length"] = min(kwargs["max_length"], max(longest + self.cap, 2 * self.cap))
        results = self._model.generate(features, prompts, *args, **kwargs)
        if isinstance(results, list):
            for r in results:
                self.written += sum(len(ids) for ids in getattr(r, "sequences_ids", []))
        return results
