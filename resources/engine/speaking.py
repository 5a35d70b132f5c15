"""Who speaks a voice id's text: its helper voice, that voice's backup, and
espeak-ng last, the first that gives audio."""

import logging
import os
import threading

import espeak_voice
import helper_voices
import neural_voice
import text_prep
import voice_table

log = logging.getLogger("tts")


PIECE_CHARS = 800       # festival's heap holds an utterance of about this much text


def pieces(text, limit=PIECE_CHARS):
    """The text cut into pieces of at most `limit` characters, at sentence ends
    where there are some, else at spaces."""
    out = []
    while len(text) > limit:
        window = text[:limit]
        cut = max(window.rfind(p + " ") for p in ".!?;:")
        cut = cut + 1 if cut > 0 else window.rfind(" ")
        if cut <= 0:
            cut = limit
        out.append(text[:cut])
        text = text[cut:]
    out.append(text)
    return [p for p in out if p.strip()]


class Speech:
    def __init__(self, espeak, helpers, neural=None):
        self.espeak = espeak
        self.helpers = helpers
        self.neural = neural if neural is not None else neural_voice.NeuralVoice()

    def render(self, voice, text, speed):
        """(sample rate, 16-bit mono PCM, words, who spoke) for `text` in `voice`;
        SynthesisError when nothing speaks."""
        problem = None
        for speaker in voice.speakers():
            if speaker.family == "espeak":
                pcm, marks = self.espeak.speak(text, speaker.name, speed)
                return self.espeak.rate, pcm, espeak_voice.word_times(text, pcm, marks, self.espeak.rate), speaker.key
            if speaker.family == "neural":
                rendering = self._neural_render(text, speed)
            else:
                rendering = self._helper_render(speaker, text, speed)
            if isinstance(rendering, tuple):
                return rendering + (speaker.key,)
            problem = rendering or problem
        raise espeak_voice.SynthesisError(problem or "no voice could speak the text")

    def warm(self, voice):
        first = voice.speakers()[:1]
        if first and first[0].family == "neural":
            threading.Thread(target=self._warm_neural, daemon=True).start()
        elif self.helpers:
            self.helpers.warm_for(first)

    def _warm_neural(self):
        try:
            self.neural.load()
        except neural_voice.NeuralError as e:
            log.warning("%s", e)

    def _neural_render(self, text, speed):
        """A rendering, or why there is none (a str, or None when there are no words)."""
        if not text_prep.word_chunks(text):
            return None
        try:
            return self.neural.speak(text, speed)
        except neural_voice.NeuralError as e:
            log.warning("%s", e)
            return str(e)

    def _helper_render(self, speaker, text, speed):
        """A rendering, or why there is none (a str, or None when this voice does not apply)."""
        if speaker.language == "hi" and not text_prep.is_devanagari_text(text):
            return None                          # the Hindi voice reads Devanagari only
        helper = self.helpers.get(speaker) if self.helpers else None
        if helper is None:
            return None
        prepared, origin = text_prep.prepare(text, speaker.language)
        if not text_prep.word_chunks(prepared):
            return None
        rate, audio, spoken = 0, bytearray(), []
        for piece in pieces(prepared):
            try:
                r, pcm, words = helper.speak(speaker.name, piece, 1.0 / speed)
            except helper_voices.HelperError as e:
                log.warning("%s could not speak: %s", speaker.key, e)
                return str(e)
            if rate and r != rate:
                return "%s changed its sample rate" % speaker.key
            rate = r
            offset = len(audio) / 2.0 / rate if rate else 0.0
            tokens = (spoken[-1]["token"] + 1) if spoken else 0
            spoken += [{"token": w["token"] + tokens, "text": w["text"], "s": w["s"] + offset, "e": w["e"] + offset}
                       for w in words]
            audio += pcm
        if not audio or rate <= 0:
            return None
        duration = len(audio) / 2.0 / rate
        return rate, bytes(audio), text_prep.place_words(text, prepared, origin, spoken, duration)


def open_helpers(stderr_path):
    return helper_voices.Helpers(voice_table.helper_speakers(), stderr_path)


def check_voices(helpers):
    """[(voice, what to install, reason)] for every helper voice that does not
    speak. The helpers are tried side by side: festival takes seconds to start."""
    problems = []

    def check(speaker):
        helper = helpers.get(speaker)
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
