"""espeak-ng through ctypes: the voice of every language the helper voices do
not speak, and the last resort of those they do. It reports where each word
starts; each of its voices is measured once and given the volume that brings
it to the engine's one loudness. The library runs only in a helper program of
its own (espeak_helper.py): a crash of it never takes the engine down.

Espeak runs in that helper's process, on its one thread; word_times and the
error run in the engine, on the socket connection threads that render."""

import array
import ctypes
import ctypes.util
from typing import Any

import levels
import turns
from espeak_input import defused
from word_types import Word

# A word mark: (character position from 1, length, first sample).
Mark = tuple[int, int, int]

BASE_WPM = 175
AUDIO_OUTPUT_SYNCHRONOUS = 0x02
ESPEAK_INITIALIZE_DONT_EXIT = 0x8000
POS_CHARACTER = 1
ESPEAK_CHARS_UTF8 = 1
ESPEAK_RATE = 1
ESPEAK_VOLUME = 2
CALIBRATION_TEXT = "1 2 3 4 5 6 7 8 9 10"     # read in every language, at its usual level
EVENT_LIST_TERMINATED = 0
EVENT_WORD = 1


class EspeakEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("unique_identifier", ctypes.c_uint),
        ("text_position", ctypes.c_int),
        ("length", ctypes.c_int),
        ("audio_position", ctypes.c_int),
        ("sample", ctypes.c_int),
        ("user_data", ctypes.c_void_p),
        ("id", ctypes.c_char * 8),
    ]


class EspeakVoice(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("languages", ctypes.c_char_p),
        ("identifier", ctypes.c_char_p),
        ("gender", ctypes.c_ubyte),
        ("age", ctypes.c_ubyte),
        ("variant", ctypes.c_ubyte),
        ("xx1", ctypes.c_ubyte),
        ("score", ctypes.c_int),
        ("spare", ctypes.c_void_p),
    ]


SYNTH_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_short), ctypes.c_int,
                                  ctypes.POINTER(EspeakEvent))


class SynthesisError(Exception):
    pass


class Espeak:
    """The library keeps global state: every call goes through one lock."""

    def __init__(self) -> None:
        name = ctypes.util.find_library("espeak-ng") or "libespeak-ng.so.1"
        self.lib = ctypes.CDLL(name)
        self.lib.espeak_Initialize.restype = ctypes.c_int
        self.lib.espeak_Initialize.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        self.lib.espeak_SetVoiceByName.argtypes = [ctypes.c_char_p]
        self.lib.espeak_SetParameter.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int]
        self.lib.espeak_ListVoices.restype = ctypes.POINTER(ctypes.POINTER(EspeakVoice))
        self.lib.espeak_ListVoices.argtypes = [ctypes.POINTER(EspeakVoice)]
        self.lib.espeak_Synth.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint, ctypes.c_int,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_void_p, ctypes.c_void_p]
        self.rate = self.lib.espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, None, ESPEAK_INITIALIZE_DONT_EXIT)
        if self.rate <= 0:
            raise SynthesisError("espeak-ng could not be initialised")
        self.lock = turns.TurnLock()
        self._pcm = bytearray()
        self._marks: list[Mark] = []
        self._callback = SYNTH_CALLBACK(self._on_audio)
        self.lib.espeak_SetSynthCallback(self._callback)
        self._volumes: dict[str, int] = {}
        self._named: dict[str, str] = {}

    def _on_audio(self, wav: Any, count: int, events: Any) -> int:
        if wav and count > 0:
            self._pcm += ctypes.string_at(wav, count * 2)
        i = 0
        while events[i].type != EVENT_LIST_TERMINATED:
            ev = events[i]
            if ev.type == EVENT_WORD:
                self._marks.append((ev.text_position, ev.length, ev.sample))
            i += 1
        return 0

    def speak(self, text: str, voice_name: str, speed: float) -> tuple[bytes, list[Mark]]:
        """Returns (16-bit mono PCM bytes, [(char position from 1, length, start sample)])."""
        with self.lock:
            if not self._select(voice_name):
                raise SynthesisError("espeak-ng has no voice " + voice_name)
            if voice_name not in self._volumes:
                self._volumes[voice_name] = self._measure_volume()
            self.lib.espeak_SetParameter(ESPEAK_VOLUME, self._volumes[voice_name], 0)
            self.lib.espeak_SetParameter(ESPEAK_RATE, max(80, min(450, int(round(BASE_WPM * speed)))), 0)
            return self._synth(text)

    def _select(self, voice_name: str) -> bool:
        """Selects "voice[+variant]". The library finds a voice by its file
        or its name, and a language only where a file is named for it
        ("en-us"): one such as "fr-fr" is its voice's identifier ("roa/fr")
        before the variant is added."""
        if voice_name not in self._named:
            base, plus, variant = voice_name.partition("+")
            self._named[voice_name] = voice_name
            if self.lib.espeak_SetVoiceByName(voice_name.encode("ascii")) != 0:
                identifier = self._identifier(base)
                if identifier:
                    self._named[voice_name] = identifier + plus + variant
        return self.lib.espeak_SetVoiceByName(self._named[voice_name].encode("ascii")) == 0

    def _identifier(self, language: str) -> str | None:
        """The identifier of the library's best voice for the language: its
        own voices, never an mbrola one (its data may be missing) or a variant."""
        spec = EspeakVoice(languages=language.encode("ascii"))
        found = self.lib.espeak_ListVoices(ctypes.byref(spec))
        i = 0
        while found and found[i]:
            identifier = (found[i].contents.identifier or b"").decode("ascii", "replace")
            if identifier and not identifier.startswith(("mb/", "!v/")):
                return identifier
            i += 1
        return None

    def _synth(self, text: str) -> tuple[bytes, list[Mark]]:
        data = defused(text).encode("utf-8", "replace")
        self._pcm = bytearray()
        self._marks = []
        buf = ctypes.create_string_buffer(data)
        if self.lib.espeak_Synth(buf, len(data) + 1, 0, POS_CHARACTER, 0, ESPEAK_CHARS_UTF8, None, None) != 0:
            raise SynthesisError("espeak-ng synthesis failed")
        return bytes(self._pcm), list(self._marks)

    def _measure_volume(self) -> int:
        """The volume (espeak-ng's 0-200, linear) that brings the selected voice to the target level."""
        self.lib.espeak_SetParameter(ESPEAK_VOLUME, 100, 0)
        self.lib.espeak_SetParameter(ESPEAK_RATE, BASE_WPM, 0)
        pcm, _ = self._synth(CALIBRATION_TEXT)
        samples = array.array("h")
        samples.frombytes(pcm[:len(pcm) // 2 * 2])
        rms = levels.speech_rms(samples, self.rate)
        return max(10, min(200, int(round(100 * levels.TARGET_RMS / rms)))) if rms > 0 else 100


def word_times(text: str, pcm: bytes, marks: list[Mark], rate: int) -> list[Word]:
    """Turns espeak's word marks into [{"t","s","e"}]: a word ends where its sound
    stops before the next word begins (or where the audio's sound ends)."""
    total = len(pcm) // 2
    samples = memoryview(pcm).cast("h") if total else None

    def last_sound_before(samples: memoryview, end: int, begin: int) -> int:
        # Walks back over the silence (in 5 ms steps) that precedes `end`.
        step = max(1, rate // 200)
        i = end
        while i - step > begin:
            window = samples[i - step:i]
            if max(abs(min(window)), abs(max(window))) > 300:
                return i
            i -= step
        return end

    merged: list[Mark] = []
    for pos, length, sample in marks:
        if merged and merged[-1][0] == pos:
            continue                      # one written word read as several
        merged.append((pos, length, sample))
    words: list[Word] = []
    for k, (pos, length, sample) in enumerate(merged):
        t = text[pos - 1:pos - 1 + length].strip()
        if not t:
            continue
        start = min(sample, total)
        nxt = merged[k + 1][2] if k + 1 < len(merged) else total
        nxt = max(start, min(nxt, total))
        end = last_sound_before(samples, nxt, start) if samples is not None else nxt
        end = max(end, min(start + rate // 100, nxt))
        words.append({"t": t, "s": round(start / rate, 3), "e": round(end / rate, 3)})
    for k in range(1, len(words)):
        if words[k]["s"] < words[k - 1]["e"]:
            words[k - 1]["e"] = words[k]["s"]
    return words
