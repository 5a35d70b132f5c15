"""How sure the model was of each word of a decode made without word times.

Asking faster-whisper for word times changes the decode itself: after a
window whose text ended without a timestamp, it goes on from the last
word and encodes the rest again (for a draft, a second encoder pass over
the quiet after the speech, which the take's own decode never makes). So
the words' probabilities are read afterwards, as word times would give
them (the alignment's, punctuation merged into its word), from the encoder
output each window of the decode made."""
from collections.abc import Iterator
from contextlib import contextmanager
from typing import Any

# faster-whisper's own defaults, as its word times merge them.
PREPENDED = "\"'“¿([{-"
APPENDED = "\"'.。,，!！?？:：”)]}、"


class WordOdds:
    """Keeps, while reading, each window a decode of `model` (a
    faster_whisper.WhisperModel) makes: its encoder output, its tokenizer,
    the text tokens it settled and its length in frames."""

    def __init__(self, model: Any) -> None:
        import faster_whisper.transcribe

        self.model = model
        self._merge = faster_whisper.transcribe.merge_punctuations
        self._encoded: Any = None
        self._windows: list[tuple[Any, Any, list[int], int]] | None = None
        self._unread = False
        encode = model.encode
        split = model._split_segments_by_timestamps

        def keep_encoding(features: Any) -> Any:
            out = encode(features)
            if self._windows is not None:
                self._encoded = out
            return out

        def keep_window(*args: Any, **kwargs: Any) -> Any:
            segments, seek, single = split(*args, **kwargs)
            if self._windows is not None:
                tokenizer, frames = kwargs.get("tokenizer"), kwargs.get("segment_size")
                if tokenizer is None or frames is None or self._encoded is None:
                    self._unread = True
                else:
                    tokens = [t for s in segments for t in s["tokens"] if t < tokenizer.eot]
                    self._windows.append((self._encoded, tokenizer, tokens, int(frames)))
            return segments, seek, single

        model.encode = keep_encoding
        model._split_segments_by_timestamps = keep_window

    @contextmanager
    def reading(self) -> Iterator[None]:
        """Keeps the windows of the decodes made within."""
        self._windows, self._unread = [], False
        try:
            yield
        finally:
            self._windows = None
            self._encoded = None

    def least(self) -> float | None:
        """The lowest probability of a word the decodes so far settled (1.0
        for none); None when a window could not be read."""
        if self._windows is None or self._unread:
            return None
        least = 1.0
        for encoded, tokenizer, tokens, frames in self._windows:
            if not tokens:
                continue
            alignment = self.model.find_alignment(tokenizer, [tokens], encoded, frames)[0]
            self._merge(alignment, PREPENDED, APPENDED)
            least = min([least] + [float(w["probability"]) for w in alignment if w["word"]])
        return least
