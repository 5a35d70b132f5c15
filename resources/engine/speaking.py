"""Who speaks a voice id's text: its helper voice, that voice's backup, and
espeak-ng last, the first that gives audio.

Runs in the engine: Speech.render on the socket connection threads, each
request on its own; problems() and unload() on the HTTP connection threads;
a warm-up starts a thread of its own; check_voices() (the setup check) runs
a thread per helper voice."""

import logging
import os
import threading
import time
from collections.abc import Iterable, Sequence

import cancelling
import espeak_voice
import helper_voices
import kokoro_voice
import neural_voice
import text_prep
import voice_table
from espeak_process import EspeakProcess
from renderer import Rendering, RenderRequest, RenderResult, VoiceRenderer
from word_types import SaidWord, Word

log = logging.getLogger("tts")


# A long text is spoken a piece at a time, each piece taking its own turn of
# the synthesiser, so a short request waits for one piece at most. festival's
# heap also holds an utterance of no more than about 800 characters. The
# reader's pieces are bounded by it too (the build reads this line into
# EnginePieces.h), so that none is cut again here.
PIECE_CHARS = 240


def piece_spans(text: str, limit: int = PIECE_CHARS) -> list[tuple[int, int]]:
    """[(start, end)] cutting the text into pieces of at most `limit`
    characters, at sentence ends where there are some, else at spaces."""
    spans, at = [], 0
    while len(text) - at > limit:
        window = text[at:at + limit]
        cut = max([window.rfind(p + " ") for p in ".!?;:"] + [window.rfind(p) for p in "\u3002\uff01\uff1f"])
        cut = cut + 1 if cut > 0 else window.rfind(" ")
        if cut <= 0:
            cut = limit
        spans.append((at, at + cut))
        at += cut
    spans.append((at, len(text)))
    return [(a, b) for a, b in spans if text[a:b].strip()]


def pieces(text: str, limit: int = PIECE_CHARS) -> list[str]:
    return [text[a:b] for a, b in piece_spans(text, limit)]


# A test's switch: with QUORLINE_TEST_PIECE_GATE naming a file, a text of many
# pieces waits after its first piece, outside every turn, until that file is
# there, so a test can hold a long text half spoken and ask beside it.
PIECE_GATE_SECONDS = 300.0


def before_a_piece(text: str, index: int) -> None:
    gate = os.environ.get("QUORLINE_TEST_PIECE_GATE")
    if not gate or index != 1:
        return
    log.info("holding %d characters after the first piece", len(text))
    end = time.monotonic() + PIECE_GATE_SECONDS
    while not os.path.exists(gate) and time.monotonic() < end:
        time.sleep(0.05)


class EspeakRenderer(VoiceRenderer):
    """espeak-ng in its helper; it reports where each word starts."""

    def __init__(self, espeak: EspeakProcess) -> None:
        self.espeak = espeak

    def render(self, request: RenderRequest) -> RenderResult:
        speaker, text, spoken, origin, speed = request.speaker, request.text, request.spoken, request.origin, request.speed
        audio, marks = bytearray(), []
        for i, (a, b) in enumerate(piece_spans(spoken)):
            before_a_piece(text, i)
            pcm, piece_marks = self.espeak.speak(spoken[a:b], speaker.name, speed)
            base = len(audio) // 2
            marks += [(pos + a, length, sample + base) for pos, length, sample in piece_marks]
            audio += pcm
        rate = self.espeak.rate
        words = espeak_voice.word_times(spoken, bytes(audio), marks, rate)
        # espeak-ng leaves some words without a mark (Korean names, for one):
        # in text written with spaces every word gets its time; in Japanese or
        # Chinese its marks stand, and the application divides them further.
        if spoken != text or not text_prep.has_unspaced_script(text):
            said: list[SaidWord] = [{"token": i, "text": w["t"], "s": w["s"], "e": w["e"]} for i, w in enumerate(words)]
            words = text_prep.place_words(text, spoken, origin, said, len(audio) / 2.0 / rate)
        return rate, bytes(audio), words


class HelperRenderer(VoiceRenderer):
    """festival and flite, each voice in a helper program beside the engine."""

    def __init__(self, helpers: helper_voices.Helpers | None) -> None:
        self.helpers = helpers

    def render(self, request: RenderRequest) -> RenderResult:
        """A rendering, or why there is none (a str, or None when this voice does not apply)."""
        speaker, text, spoken, origin, speed = request.speaker, request.text, request.spoken, request.origin, request.speed
        if speaker.language == "hi" and not text_prep.is_devanagari_text(spoken):
            return None                          # the Hindi voice reads Devanagari only
        helper = self.helpers.get(speaker) if self.helpers else None
        if helper is None:
            return None
        prepared, prepared_origin = text_prep.prepare(spoken, speaker.language)
        if not text_prep.word_chunks(prepared):
            return None
        rate, audio = 0, bytearray()
        said: list[SaidWord] = []
        for i, piece in enumerate(pieces(prepared)):
            before_a_piece(text, i)
            try:
                r, pcm, words = helper.speak(speaker.name, piece, 1.0 / speed)
            except helper_voices.HelperError as e:
                log.warning("%s could not speak: %s", speaker.key, e)
                return str(e)
            if rate and r != rate:
                return "%s changed its sample rate" % speaker.key
            rate = r
            offset = len(audio) / 2.0 / rate if rate else 0.0
            tokens = (said[-1]["token"] + 1) if said else 0
            said += [{"token": w["token"] + tokens, "text": w["text"], "s": w["s"] + offset, "e": w["e"] + offset}
                     for w in words]
            audio += pcm
        if not audio or rate <= 0:
            return None
        duration = len(audio) / 2.0 / rate
        to_text = [origin[j] for j in prepared_origin]
        return rate, bytes(audio), text_prep.place_words(text, prepared, to_text, said, duration)

    def warm(self, speakers: list[voice_table.Speaker]) -> None:
        if self.helpers:
            self.helpers.warm_for(speakers)

    def unload(self) -> None:
        if self.helpers:
            self.helpers.unload()


def placed_on_text(rendering: Rendering, text: str, spoken: str, origin: Sequence[int]) -> Rendering:
    """A model's rendering of the respelled text, its words placed on `text`."""
    rate, audio, words = rendering
    if spoken != text:
        said: list[SaidWord] = [{"token": i, "text": w["t"], "s": w["s"], "e": w["e"]} for i, w in enumerate(words)]
        words = text_prep.place_words(text, spoken, origin, said, len(audio) / 2.0 / rate)
    return rate, audio, words


class NeuralRenderer(VoiceRenderer):
    """The neural voice, its helper started on first use or when warmed."""

    def __init__(self, neural: neural_voice.NeuralVoice) -> None:
        self.neural = neural

    def render(self, request: RenderRequest) -> RenderResult:
        """A rendering, or why there is none (a str, or None when there are no words)."""
        text, spoken, origin, speed = request.text, request.spoken, request.origin, request.speed
        if not text_prep.word_chunks(spoken):
            return None
        try:
            return placed_on_text(self.neural.speak(spoken, speed), text, spoken, origin)
        except neural_voice.NeuralError as e:
            log.warning("%s", e)
            return str(e)

    def warm(self, speakers: list[voice_table.Speaker]) -> None:
        threading.Thread(target=self._load, daemon=True).start()

    def unload(self) -> None:
        self.neural.unload()

    def problems(self) -> dict[str, str]:
        """{speaker key: why} while the neural voice does not speak."""
        problem = self.neural.problem
        return {"neural/" + neural_voice.MODEL: problem} if problem else {}

    def _load(self) -> None:
        try:
            self.neural.load()
        except neural_voice.NeuralError as e:
            log.warning("%s", e)


class KokoroRenderer(VoiceRenderer):
    """The Kokoro model, its helper started when warmed or on first use. A
    long text is made a piece at a time, each piece its own turn of the
    model, so a short request (a reading's first words) waits for one piece
    at most. It is told when the reading plays what it asks for (`ahead`),
    so that read-ahead can be made on fewer threads."""

    def __init__(self, kokoro: kokoro_voice.KokoroVoice) -> None:
        self.kokoro = kokoro
        self._loading = threading.Lock()

    def render(self, request: RenderRequest) -> RenderResult:
        """A rendering, or why there is none (a str, or None when there are no words)."""
        speaker, text, spoken, origin, speed, ahead = (request.speaker, request.text, request.spoken, request.origin,
                                                       request.speed, request.ahead)
        if not text_prep.word_chunks(spoken):
            return None
        rate, audio = 0, bytearray()
        words: list[Word] = []
        asked = time.monotonic()
        for i, piece in enumerate(pieces(spoken)):
            if not text_prep.word_chunks(piece):
                continue
            before_a_piece(text, i)
            cancelling.check(request.gone)
            left = None if ahead is None else ahead - (time.monotonic() - asked)
            try:
                r, pcm, piece_words = self.kokoro.speak(speaker.name, piece, speed, left, request.gone)
            except kokoro_voice.KokoroError as e:
                log.warning("%s", e)
                return str(e)
            if rate and r != rate:
                return "the Kokoro model changed its sample rate"
            rate = r
            offset = len(audio) / 2.0 / rate
            words += [{**w, "s": w["s"] + offset, "e": w["e"] + offset} for w in piece_words]
            audio += pcm
        return placed_on_text((rate, bytes(audio), words), text, spoken, origin)

    def warm(self, speakers: list[voice_table.Speaker]) -> None:
        threading.Thread(target=self._load, args=(speakers[0].name,), name="kokoro", daemon=True).start()

    def unload(self) -> None:
        self.kokoro.close_helper()

    def _load(self, vid: str) -> None:
        with self._loading:
            try:
                self.kokoro.load(vid)
            except kokoro_voice.KokoroError as e:
                log.warning("%s", e)


class Speech:
    """Who speaks a voice: one renderer per synthesiser family; another
    synthesiser joins by adding its renderer under its family's name."""

    renderers: dict[str, VoiceRenderer]
    _unloads = 0

    def __init__(self, espeak: EspeakProcess, helpers: helper_voices.Helpers | None,
                 neural: neural_voice.NeuralVoice | None = None, kokoro: kokoro_voice.KokoroVoice | None = None) -> None:
        helper = HelperRenderer(helpers)
        self.renderers = {"espeak": EspeakRenderer(espeak), "festival": helper, "flite": helper,
                          "neural": NeuralRenderer(neural if neural is not None else neural_voice.NeuralVoice(
                              stderr_path=getattr(helpers, "stderr_path", os.devnull))),
                          "kokoro": KokoroRenderer(kokoro if kokoro is not None else voice_table.KOKORO)}

    def render(self, voice: voice_table.Voice, text: str, speed: float, respellings: Iterable[tuple[str, str]] = (),
               ahead: float | None = None, gone: cancelling.Gone | None = None) -> tuple[int, bytes, list[Word], str, str]:
        """(sample rate, 16-bit mono PCM, words, who spoke, the name the picker
        gives who spoke) for `text` in `voice`, its vocabulary terms read as
        their spoken forms; SynthesisError when nothing speaks. `ahead`:
        seconds until the reading plays it, when known; `gone`: whether the
        client has gone (cancelling.Cancelled ends the work)."""
        spoken, origin = text_prep.respell(text, respellings)
        problem = None
        # Voices put away meanwhile (the application quit): what is left of
        # the request is dropped, not handed to a backup whose helper would
        # then start and stay.
        unloads = self._unloads

        def dropped() -> bool:
            return self._unloads != unloads or (gone is not None and gone())

        for speaker in voice.speakers():
            renderer = self.renderers.get(speaker.family)
            if renderer is None:
                continue
            cancelling.check(dropped)
            rendering = renderer.render(RenderRequest(speaker, text, spoken, origin, speed, ahead, dropped))
            if isinstance(rendering, tuple):
                return rendering + (speaker.key, voice.named_as(speaker, problem))
            problem = rendering or problem
        raise espeak_voice.SynthesisError(problem or "no voice could speak the text")

    def problems(self) -> dict[str, str]:
        """{speaker key: why it does not speak} for the voices failing now."""
        found: dict[str, str] = {}
        for renderer in self.renderers.values():
            found.update(renderer.problems())
        return found

    def unload(self) -> None:
        """Ends every voice helper, and the memory its model holds; each starts
        again on its next request (the application has quit)."""
        self._unloads += 1
        for renderer in self.renderers.values():
            renderer.unload()

    def warm(self, voice: voice_table.Voice) -> None:
        speakers = voice.speakers()[:1]
        renderer = self.renderers.get(speakers[0].family)
        if renderer is not None:
            renderer.warm(speakers)


def open_helpers(stderr_path: str) -> helper_voices.Helpers:
    return helper_voices.Helpers(voice_table.helper_speakers(), stderr_path)


def check_voices(helpers: helper_voices.Helpers) -> list[tuple[str, list[str], str]]:
    """[(voice, what to install, reason)] for every helper voice that does not
    speak. The helpers are tried side by side: festival takes seconds to start."""
    problems: list[tuple[str, list[str], str]] = []

    def check(speaker: voice_table.Speaker) -> None:
        helper = helpers.get(speaker)
        assert helper is not None               # every helper voice has its helper
        packages = voice_table.PACKAGES.get(speaker.key, [])
        absent = [p for p in packages if p in voice_table.PACKAGE_FILES
                  and not os.path.exists(voice_table.PACKAGE_FILES[p])]
        if not os.access(helper.program, os.X_OK):
            problems.append((speaker.name, [os.path.basename(helper.program)], "its helper program is missing"))
            return
        try:
            _, pcm, words = helper.speak(speaker.name, voice_table.SAMPLE_TEXT[speaker.language], 1.0)
            if not pcm or not words:
                raise helper_voices.HelperError("no audio or no words")
        except helper_voices.HelperError as e:
            problems.append((speaker.name, absent or packages, str(e)))

    threads = [threading.Thread(target=check, args=(s,)) for s in voice_table.helper_speakers()]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return problems
