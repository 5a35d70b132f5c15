"""What speaking.Speech asks of a synthesiser family and gets back: the one
interface every voice renderer implements. Runs where Speech.render is
called: the engine's socket connection threads (a warm-up starts a thread of
its own)."""

import abc
from dataclasses import dataclass

import cancelling

from voice_table import Speaker
from word_types import Word

# A rendering of a text: (sample rate, 16-bit mono PCM, the words file).
Rendering = tuple[int, bytes, list[Word]]
# A rendering, else why there is none: a str, or None when the voice does
# not apply (the next speaker is asked either way).
RenderResult = Rendering | str | None


@dataclass(frozen=True)
class RenderRequest:
    """One speaker asked for one text. `spoken` is the text with its
    vocabulary terms respelled, `origin[i]` the index in `text` of
    spoken[i]; `ahead`: seconds until the reading plays it, None when a
    listener waits for it; `gone`: whether the client has gone (a renderer
    may end its work with cancelling.Cancelled)."""
    speaker: Speaker
    text: str
    spoken: str
    origin: list[int]
    speed: float
    ahead: float | None = None
    gone: cancelling.Gone | None = None


class VoiceRenderer(abc.ABC):
    """One synthesiser family's side of Speech."""

    @abc.abstractmethod
    def render(self, request: RenderRequest) -> RenderResult:
        """The text spoken with its words placed on `request.text`."""

    def warm(self, speakers: list[Speaker]) -> None:
        """Starts loading what these speakers need, in the background."""

    def unload(self) -> None:
        """Ends the helpers and the memory they hold; the next request starts them again."""

    def problems(self) -> dict[str, str]:
        """{speaker key: why it does not speak} while this family fails."""
        return {}
