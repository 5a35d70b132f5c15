"""The recogniser's tries on the real whisper model: speech in a language it
is not told keeps neither a decode nor a stream busy for long, while English
is still decoded as it is recorded. Skipped where the model is not installed
(scripts/setup installs it)."""
import os
import subprocess
import tempfile
import unittest
import wave

try:
    import numpy
    import faster_whisper  # noqa: F401
except ImportError:
    numpy = None

import whisper_server

MODEL = os.path.join(os.environ.get("QUORLINE_WHISPER_HOME", "/opt/quorline/whisper"), "models", "base")
LIBRIVOX = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-%s.wav"
KOREAN = "오늘은 날씨가 정말 좋습니다. 저는 매일 아침 커피를 마십니다. 내일은 친구와 함께 공원에 갈 거예요."


def read_wav(path):
    with wave.open(path) as w:
        rate, data = w.getframerate(), w.readframes(w.getnframes())
    samples = numpy.frombuffer(data, dtype="<i2").astype(numpy.float32) / 32768.0
    if rate == whisper_server.RATE:
        return samples
    times = numpy.arange(0, len(samples) / rate, 1.0 / whisper_server.RATE)
    return numpy.interp(times, numpy.arange(len(samples)) / rate, samples).astype(numpy.float32)


def korean():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "ko.wav")
        subprocess.run(["espeak-ng", "-v", "ko", "-s", "130", "-w", path, KOREAN], check=True)
        return read_wav(path)


def english():
    return numpy.concatenate([read_wav(LIBRIVOX % "0870"), read_wav(LIBRIVOX % "0890")])


def stream(rec, audio, language):
    """Feeds `audio` in half seconds as the key is held; the stream's end."""
    rec.begin(1, language, "")
    step = whisper_server.RATE // 2
    for at in range(0, len(audio), step):
        rec.feed(1, audio[at:at + step])
    return rec.end(1, False, decode_tail=False)


@unittest.skipIf(numpy is None or not os.path.isdir(MODEL), "the whisper model is not installed")
class RecogniserTries(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rec = whisper_server.Recogniser(MODEL, 4, "int8", 1)
        cls.korean = korean()

    def test_no_try_writes_more_than_speech_of_its_length_holds(self):
        # Korean decoded as English loops on a phrase; every try stops at the cap.
        for seconds in (1.0, 3.0, 6.0):
            audio = self.korean[:int(seconds * whisper_server.RATE)]
            segments = self.rec.decode(audio, "en", "", False)
            for segment in segments:
                self.assertLessEqual(segment["tokens"], whisper_server.token_cap(seconds), (seconds, segment))

    def test_a_stream_stops_its_windows_at_speech_it_cannot_read(self):
        reply = stream(self.rec, self.korean, "en")
        self.assertEqual(reply["committed"], 0, reply)
        self.assertEqual(reply["headSamples"], 0)
        self.assertEqual(reply["samples"], len(self.korean))

    def test_english_is_still_decoded_as_it_is_recorded(self):
        audio = english()
        reply = stream(self.rec, audio, "en")
        self.assertGreaterEqual(reply["committed"], 1, reply)
        self.assertGreater(reply["headSamples"], 4 * whisper_server.RATE)
        said = " ".join(s["text"] for s in reply["segments"]).lower()
        self.assertIn("dashwood", said)


if __name__ == "__main__":
    unittest.main()
