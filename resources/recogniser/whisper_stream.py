"""A live stream: audio fed while the key is held and decoded in windows, so
that at the end only the last window is left. When the speech pauses, what
the windows left is decoded too (the draft): a take released in that pause
needs no decode of its own.

The stream asks its recogniser (a `Decoder`) for every decode; it holds no
model of its own, and imports no model library."""
import os
from dataclasses import dataclass, field
from typing import Any, Protocol, TypedDict, cast

from whisper_protocol import RATE, ProtocolError

MAX_STREAM_SAMPLES = RATE * 1800
# A stream decodes its audio once this much is waiting, and keeps the last
# words (those ending within the margin) for the next window.
WINDOW_SECONDS = float(os.environ.get("QUORLINE_WHISPER_WINDOW", "6"))
MARGIN_SECONDS = 1.0
# A window ends on this grid of the stream's own samples, however the audio
# was batched when it came: a loaded machine sends it in larger pieces, and
# windows that fell where the pieces ended made another take of the same
# speech (one ended by saying a sentence again).
WINDOW_GRID_SECONDS = 0.5
# A live hypothesis is decoded again after this much new audio.
HYPOTHESIS_SECONDS = 1.0
# Loudness is judged in 20 ms frames. A frame is quiet below a thirtieth of
# the loudest frame since the last window (-30 dB: under the softest end of
# a word, above a quiet room), or below the floor. The draft starts once the
# speech has been quiet this long (a key let go soon after the last word has
# often recorded little more), and stands at the end only when nothing but
# quiet came after it.
FRAME = RATE // 50
QUIET_RATIO = 1.0 / 30
QUIET_FLOOR = 0.002
DRAFT_AFTER_QUIET_SECONDS = 0.1
# A draft takes at most this many windows' worth of speech.
DRAFTED_WINDOWS = 2


class Segment(TypedDict, total=False):
    """A decoded stretch of speech as the application reads it; "words" only
    when word times were asked for, "looped" only where the text was cut."""
    text: str
    start: float
    end: float
    noSpeech: float
    logprob: float
    tokens: int
    looped: bool
    words: list[dict[str, Any]]


class Decoder(Protocol):
    """What a stream needs of its recogniser."""
    np: Any

    def decode(self, audio: Any, language: str | None, prompt: str | None, word_times: bool, offset: float = 0.0,
               first_pass_only: bool = False, held: bool = False, sure: bool = False,
               catch_up: bool = False) -> list[Segment] | None: ...


def without_words(said: list[Segment]) -> list[Segment]:
    """The segments without their words' times."""
    return [cast(Segment, {k: v for k, v in s.items() if k != "words"}) for s in said]


def loud_limit(levels: list[float]) -> float:
    """The level a frame is heard at, among these frames' levels."""
    return max(QUIET_FLOOR, QUIET_RATIO * max(levels))


def frame_levels(np: Any, audio: Any) -> list[float]:
    """The RMS level of each whole frame of the audio (`np` is numpy)."""
    n = len(audio) // FRAME
    frames = np.asarray(audio[:n * FRAME], dtype=np.float64).reshape(n, FRAME)
    levels: list[float] = np.sqrt((frames * frames).mean(axis=1)).tolist()
    return levels


# The blanks a prompt is trimmed of: Python's own but the four separators
# of files, groups, records and units, which Qt's QString::trimmed keeps.
BLANKS = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a" \
         "\u2028\u2029\u202f\u205f\u3000"


def prompt_after(prompt: str, said: list[Segment]) -> str:
    """The prompt of a decode that goes on after `said`: the stream's own
    prompt, then their words. The application builds the same string for
    the take's decode (WhisperEngine::promptAfter); a draft stands only
    where the two are equal (tests/recognition/stream_prompt_test.cpp)."""
    text = "".join(w["text"] for s in said for w in s.get("words", [s]))
    return (prompt + " " + text.strip(BLANKS)).strip(BLANKS)


@dataclass(frozen=True)
class Draft:
    """What the windows left, decoded in a pause: from `start` (where the
    windows had got to) to `end` (all the stream had then), with `prompt`.
    `segments` is None where the decode would not stand for the take's."""
    start: int
    end: int
    prompt: str
    segments: list[Segment] | None


@dataclass
class Stream:
    """One take's stream. The windows have committed `committed`, which
    cover the samples before `windows_end`; all times are samples from the
    stream's start."""
    language: str | None
    prompt: str
    chunks: list[Any] = field(default_factory=list)
    length: int = 0
    windows_end: int = 0
    # Where a window that committed nothing ended: the next ends after it.
    tried: int | None = None
    committed: list[Segment] = field(default_factory=list)
    hypothesis: str = ""
    hypothesis_at: int = 0
    draft: Draft | None = None
    # Each whole frame's level, and the samples of the last frame so far.
    levels: list[float] = field(default_factory=list)
    carry: Any = None

    def pending(self, np: Any) -> Any:
        """The audio after the windows."""
        joined = np.concatenate(self.chunks) if self.chunks else np.zeros(0, np.float32)
        self.chunks = [joined]
        return joined[self.windows_end:]

    def next_prompt(self) -> str:
        return prompt_after(self.prompt, self.committed)

    def _measure(self, np: Any, audio: Any) -> None:
        """Adds the RMS level of each whole frame the audio completes."""
        carry = self.carry if self.carry is not None else np.zeros(0, np.float32)
        data = np.concatenate([carry, audio]) if len(carry) else audio
        self.levels.extend(frame_levels(np, data))
        self.carry = data[len(data) // FRAME * FRAME:]

    def _spoken_to(self) -> int | None:
        """Where the last loud frame after the windows ends, in samples from
        the stream's start; None when all of it is quiet."""
        levels = self.levels[self.windows_end // FRAME:]
        if not levels:
            return None
        limit = loud_limit(levels)
        for i in range(len(levels) - 1, -1, -1):
            if levels[i] >= limit:
                return (self.windows_end // FRAME + i + 1) * FRAME
        return None

    def _paused(self) -> bool:
        """Whether the speech since the windows has paused, with little
        enough of it for the draft to take."""
        if self.length - self.windows_end >= DRAFTED_WINDOWS * WINDOW_SECONDS * RATE:
            return False
        spoken = self._spoken_to()
        return spoken is not None and self.length - spoken >= DRAFT_AFTER_QUIET_SECONDS * RATE

    def _make_draft(self, dec: Decoder) -> None:
        """Decodes what the windows left once its speech has paused, unless
        the draft there already holds all of that speech."""
        spoken = self._spoken_to()
        if spoken is None or self.length - spoken < DRAFT_AFTER_QUIET_SECONDS * RATE:
            return
        draft = self.draft
        if draft and draft.start == self.windows_end and draft.end >= spoken:
            return
        prompt = self.next_prompt()
        # A draft is the take's own decode only while its first pass stands:
        # speech the recogniser would decode again (another language, say),
        # or a word it doubts, gets no draft, and the take is decoded instead.
        # The draft is what a take let go in this pause waits for.
        segs = dec.decode(self.pending(dec.np), self.language, prompt, False, self.windows_end / RATE,
                          first_pass_only=True, sure=True, catch_up=True)
        self.draft = Draft(self.windows_end, self.length, prompt, segs)

    def standing_draft(self) -> Draft | None:
        """The draft when it starts where the windows ended and only quiet
        came after it."""
        draft = self.draft
        if not draft or draft.start != self.windows_end or draft.segments is None:
            return None
        spoken = self._spoken_to()
        return draft if spoken is not None and spoken <= draft.end else None

    def feed(self, dec: Decoder, audio: Any) -> None:
        if self.length + len(audio) > MAX_STREAM_SAMPLES:
            raise ProtocolError("the stream is too long")
        self.chunks.append(audio)
        self.length += len(audio)
        self._measure(dec.np, audio)
        # The windows fall where they would without drafts: a window decoded
        # later, in a pause, commits other words and reads worse. In a pause
        # the window waits (the same audio, decoded later if the speech goes
        # on): the draft decodes all the speech since the last window in one,
        # and a take let go in the pause needs nothing more.
        while not self._paused():
            end = self._window_end()
            if end > self.length:
                break
            self._window(dec, end)
        if self.length - self.windows_end < DRAFTED_WINDOWS * WINDOW_SECONDS * RATE:
            self._make_draft(dec)

    def _window_end(self) -> int:
        """Where the next window ends: the first point of the grid a whole
        window after the committed words, or the next one after a window that
        committed nothing."""
        grid = int(WINDOW_GRID_SECONDS * RATE)
        if self.tried is not None:
            return self.tried + grid
        return -(-(self.windows_end + int(WINDOW_SECONDS * RATE)) // grid) * grid

    def _window(self, dec: Decoder, end: int) -> None:
        pending = self.pending(dec.np)[:end - self.windows_end]
        offset = self.windows_end / RATE
        # A window the first pass is unsure of is decoded again with its
        # tries while the key is held, and the windows go on: a take of any
        # length is decoded as it is recorded, at the recogniser's pace. The
        # tries are bounded (time and tokens), and a loop they leave is cut
        # where it starts, its audio decoded again by the next window.
        # A window with another whole one waiting after it is behind.
        behind = self.length - end >= WINDOW_SECONDS * RATE
        segs = dec.decode(pending, self.language, self.next_prompt(), True, offset, catch_up=behind) or []
        words = [w for s in segs for w in s.get("words", [])]
        keep_after = (end / RATE) - MARGIN_SECONDS
        done = [w for w in words if w["end"] <= keep_after]
        # Words that end where the committed ones did (a word timed to no
        # length at the window's start) move nothing: the next window goes
        # on, as after one that committed nothing, or this one comes again.
        if not done or int(round(done[-1]["end"] * RATE)) <= self.windows_end:
            self.tried = end
            return
        self.tried = None
        # The window's settled words become one committed segment.
        logprob = sum(s["logprob"] for s in segs) / max(1, len(segs))
        self.committed.append({
            "text": "".join(w["text"] for w in done), "start": done[0]["start"], "end": done[-1]["end"],
            "noSpeech": max(s["noSpeech"] for s in segs), "logprob": logprob,
            "tokens": max(1, round(sum(s["tokens"] for s in segs) * len(done) / max(1, len(words)))),
            "words": done})
        self.windows_end = min(end, int(round(done[-1]["end"] * RATE)))
        self.hypothesis = "".join(w["text"] for w in words[len(done):])
        self.hypothesis_at = self.length

    def text(self, dec: Decoder) -> str:
        if self.length - self.hypothesis_at >= HYPOTHESIS_SECONDS * RATE and self.length > self.windows_end:
            segs = dec.decode(self.pending(dec.np), self.language, self.next_prompt(), False, held=True) or []
            self.hypothesis = "".join(s["text"] for s in segs)
            self.hypothesis_at = self.length
        said = "".join(s["text"] for s in self.committed)
        return (said + self.hypothesis).strip()

    def end(self, dec: Decoder, word_times: bool, decode_tail: bool = True) -> dict[str, Any]:
        tail: list[Segment] = []
        draft = None if word_times else self.standing_draft()
        if decode_tail and draft:
            tail = draft.segments or []
        elif decode_tail and self.length - self.windows_end >= RATE // 10:
            tail = dec.decode(self.pending(dec.np), self.language, self.next_prompt(), word_times,
                              self.windows_end / RATE, catch_up=True) or []
        head = self.committed if word_times else without_words(self.committed)
        reply: dict[str, Any] = {"segments": head + tail, "committed": len(head), "headSamples": self.windows_end,
                                 "samples": self.length}
        if draft:
            # The rest of the stream, decoded with this prompt: the take's own
            # decode of it, when it would be given the same prompt.
            reply["draft"] = {"segments": draft.segments, "prompt": draft.prompt}
        return reply
