"""The recogniser's tries. The rules (which windows a stream commits, when it
stops its windows, which temperatures are tried, how long a try may write)
are tested on replies made by hand, so that no outcome rests on what a
sampled decode or this processor's arithmetic gives. One stream runs the real
model on clear English, which it always commits; skipped where the model is
not installed (scripts/setup installs it)."""
import contextlib
import os
import time
import signal
import threading
import types
import unittest
import unittest.mock
import wave

try:
    import numpy
except ImportError:
    numpy = None
try:
    import faster_whisper  # noqa: F401
except ImportError:
    faster_whisper = None

import whisper_server
import whisper_stream
import whisper_tries

RATE = whisper_server.RATE
MODEL = os.path.join(os.environ.get("QUORLINE_WHISPER_HOME", "/opt/quorline/whisper"), "models", "base")
LIBRIVOX = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-%s.wav"

SURE = dict(avg_logprob=-0.3, compression_ratio=1.4, no_speech_prob=0.01)
UNSURE = dict(avg_logprob=-1.2, compression_ratio=1.4, no_speech_prob=0.01)
REPETITIVE = dict(avg_logprob=-0.3, compression_ratio=2.6, no_speech_prob=0.01)
SILENT = dict(avg_logprob=-1.5, compression_ratio=1.0, no_speech_prob=0.9)


class ScriptedModel:
    """Stands in for faster-whisper's model: each transcribe answers with the
    next reply of the script (then sure ones), one segment whose words cover
    the audio a word a second (none in silence; "last": the probability of
    its last word, the others 0.9), and records the
    temperatures it was allowed to try."""

    def __init__(self, script):
        self.script = list(script)
        self.tries = []
        self.lengths = []

    def transcribe(self, audio, temperature, **_):
        self.tries.append(list(temperature))
        self.lengths.append(len(audio))
        quality = dict(self.script.pop(0) if self.script else SURE)
        said = quality.pop("text", None)
        last = quality.pop("last", 0.9)
        seconds = len(audio) / RATE
        if said is not None:
            split = said.split()
            words = [types.SimpleNamespace(word=" " + w, start=float(i), end=i + 0.8,
                                           probability=last if i == len(split) - 1 else 0.9)
                     for i, w in enumerate(split)]
        else:
            words = [types.SimpleNamespace(word=" w%d" % i, start=float(i), end=i + 0.8, probability=0.9)
                     for i in range(int(seconds) if quality["no_speech_prob"] < 0.5 else 0)]
        segment = types.SimpleNamespace(text="".join(w.word for w in words), start=0.0, end=seconds,
                                        tokens=list(range(len(words) + 1)), words=words, **quality)
        self.words = words
        return iter([segment]), None


class ScriptedOdds:
    """Reads the probabilities the scripted model gave the words of its last
    reply, as the recogniser reads the real model's after a decode."""

    def __init__(self, model):
        self.model = model

    def reading(self):
        return contextlib.nullcontext()

    def least(self):
        return min((w.probability for w in self.model.words), default=1.0)


def recogniser(script):
    """A recogniser whose model answers by `script`."""
    rec = whisper_server.Recogniser.__new__(whisper_server.Recogniser)
    rec.np = numpy
    rec.model = ScriptedModel(script)
    rec.odds = ScriptedOdds(rec.model)
    rec.generator = whisper_tries.CappedGenerator(None)
    rec.beam = 1
    rec.streams = {}
    return rec


def stream(rec, audio, language="en", decode_tail=False):
    """Feeds `audio` in half seconds as the key is held; the stream's end."""
    rec.begin(1, language, "")
    step = RATE // 2
    for at in range(0, len(audio), step):
        rec.feed(1, audio[at:at + step])
    return rec.end(1, False, decode_tail=decode_tail)


def speech(seconds):
    """Noise at a speaking level: every frame counts as heard."""
    return (numpy.random.default_rng(1).standard_normal(int(seconds * RATE)) * 0.1).astype(numpy.float32)


@unittest.skipIf(numpy is None, "numpy is not installed (the recogniser's environment has it)")
class StreamRules(unittest.TestCase):
    def test_a_stream_commits_every_window_and_tries_again_where_the_first_pass_is_unsure(self):
        # A take of any length is decoded while held: a window the first pass
        # is unsure of (another language, a mumble) is decoded with its tries
        # then and there, and the windows go on after it.
        window = whisper_stream.WINDOW_SECONDS
        audio = speech(3 * window + 1)
        for script in [[SURE, SURE, SURE], [UNSURE], [REPETITIVE], [SURE, UNSURE], [SILENT],
                       [dict(SURE, avg_logprob=whisper_tries.LOGPROB_LIMIT)]]:
            with self.subTest(script=script):
                rec = recogniser(script)
                reply = stream(rec, audio)
                self.assertEqual(reply["committed"], 3, reply)
                self.assertEqual(reply["samples"], len(audio))
                self.assertEqual(rec.model.tries[0], list(whisper_server.FALLBACK_TEMPERATURES))

    def test_a_window_whose_words_end_where_the_committed_ones_did_moves_on(self):
        # A word timed to no length at the window's start commits nothing new.
        class NoLengthWords(ScriptedModel):
            def transcribe(self, audio, temperature, **_):
                segments, info = super().transcribe(audio, temperature)
                for segment in segments:
                    segment.words = [types.SimpleNamespace(word=" w", start=0.0, end=0.0, probability=0.9)]
                    return iter([segment]), info
                return iter([]), info

        rec = recogniser([])
        rec.model = NoLengthWords([])
        signal.signal(signal.SIGALRM, lambda *_: self.fail("the stream's windows never moved on"))
        self.addCleanup(signal.alarm, 0)
        signal.alarm(60)
        reply = stream(rec, speech(3 * whisper_stream.WINDOW_SECONDS + 1))
        self.assertEqual(reply["committed"], 0, reply)

    def test_the_windows_fall_where_they_would_however_the_audio_was_batched(self):
        # A loaded machine sends the audio in larger pieces.
        audio = speech(3 * whisper_stream.WINDOW_SECONDS + 1)

        def fed(seconds):
            rec = recogniser([])
            rec.begin(1, "en", "")
            at = i = 0
            while at < len(audio):
                n = int(seconds[i % len(seconds)] * RATE)
                rec.feed(1, audio[at:at + n])
                at, i = at + n, i + 1
            return rec.end(1, False, decode_tail=False), rec.model.lengths

        halves = fed([0.5])
        self.assertGreaterEqual(halves[0]["committed"], 2)
        for seconds in ([0.1], [2.0], [0.3, 4.0, 1.1], [7.0]):
            self.assertEqual(fed(seconds), halves, seconds)

    def test_what_the_user_waits_for_runs_on_the_copy_with_more_threads_once_it_is_there(self):
        copy = object()

        class Copies(ScriptedModel):
            def __init__(self, rec):
                super().__init__([])
                self.rec, self.on = rec, []

            def transcribe(self, audio, temperature, **kw):
                self.on.append(self.rec.generator._model is copy)
                return super().transcribe(audio, temperature, **kw)

        window = whisper_stream.WINDOW_SECONDS
        for loaded in (False, True):
            with self.subTest(loaded=loaded):
                rec = recogniser([])
                rec.model = Copies(rec)
                rec.odds = ScriptedOdds(rec.model)
                rec.catch_up_model = copy if loaded else None
                # Windows in time, then a pause: the draft.
                rec.begin(1, "en", "")
                for at in range(0, int(2 * window * RATE), RATE // 2):
                    rec.feed(1, speech(0.5))
                in_time = len(rec.model.on)
                rec.feed(1, numpy.zeros(RATE, numpy.float32))
                self.assertEqual(rec.model.on[:in_time], [False] * in_time)
                self.assertEqual(rec.model.on[in_time:], [loaded])
                # A take's own decode, after the release.
                answered = whisper_server.answer(rec, whisper_server.parse_request(
                    {"op": "decode", "language": "en"}, speech(2).tobytes()))
                self.assertTrue(answered["segments"])
                self.assertEqual(rec.model.on[-1], loaded)
                self.assertIsNone(rec.generator._model)

    def test_a_recogniser_started_for_a_waiting_take_is_ready_only_with_its_copy_loaded(self):
        # Its first decode is that take's: on the copy with more threads.
        # Any other start says it is ready first and loads the copy beside.
        events = []

        class Started(whisper_server.Recogniser):
            def __init__(self, model_dir, threads, compute_type, beam, catch_up_threads):
                self.model_dir, self.compute_type = model_dir, compute_type
                self.threads, self.catch_up_threads = threads, catch_up_threads

            def languages(self):
                return ["en"]

        class Copy:
            def __init__(self, *args, **kw):
                events.append("copy")

        class Pipe:
            def __init__(self):
                self.buffer = self

            def read(self, n):
                return b""

            def write(self, data):
                events.append("ready")

            def flush(self):
                pass

        ct2 = types.SimpleNamespace(models=types.SimpleNamespace(Whisper=Copy))
        for first in (True, False):
            with self.subTest(copy_first=first):
                events.clear()
                pipe = Pipe()
                with unittest.mock.patch.object(whisper_server, "Recogniser", Started), \
                        unittest.mock.patch.dict("sys.modules", {"ctranslate2": ct2}), \
                        unittest.mock.patch.multiple("sys", stdin=pipe, stdout=pipe):
                    args = ["--model", "m", "--threads", "2", "--catch-up-threads", "8"]
                    self.assertEqual(whisper_server.main(["server"] + args + (["--copy-first"] if first else [])), 0)
                    for t in threading.enumerate():
                        if t.name == "catch-up copy":
                            t.join()
                self.assertEqual(events, ["copy", "ready"] if first else ["ready", "copy"])

    def test_a_draft_stands_at_the_end_as_the_model_wrote_it(self):
        # Drafts are made in the full window, as the take's own decode: one
        # that ends without an end mark is what that decode writes too.
        audio = numpy.concatenate([speech(3), numpy.zeros(RATE, numpy.float32)])
        for said in ["He left.", "Is it?", "He left"]:
            with self.subTest(said=said):
                rec = recogniser([dict(SURE, text=said)])
                rec.begin(1, "en", "")
                for at in range(0, len(audio), RATE // 10):
                    rec.feed(1, audio[at:at + RATE // 10])
                made = len(rec.model.tries)
                reply = rec.end(1, False)
                self.assertIn("draft", reply)
                self.assertEqual("".join(s["text"] for s in reply["segments"]).strip(), said)
                self.assertEqual(len(rec.model.tries), made, "the end decodes nothing again")

    def test_a_draft_the_model_was_unsure_of_a_word_of_is_decoded_again_at_the_end(self):
        # The take's own decode sees more of the quiet than the draft did;
        # where the draft scarcely believed a word, that decode can write
        # another.
        audio = numpy.concatenate([speech(3), numpy.zeros(RATE, numpy.float32)])
        for last, stands in [(0.9, True), (whisper_server.DRAFT_WORD_LEAST - 0.05, False)]:
            with self.subTest(last=last):
                rec = recogniser([dict(SURE, text="is to be able to boast.", last=last),
                                  dict(SURE, text="is to be ill-disposed.")])
                rec.begin(1, "en", "")
                for at in range(0, len(audio), RATE // 10):
                    rec.feed(1, audio[at:at + RATE // 10])
                self.assertEqual(len(rec.model.tries), 1, "one draft, made in the pause")
                reply = rec.end(1, False)
                self.assertEqual("draft" in reply, stands)
                self.assertEqual("".join(s["text"] for s in reply["segments"]).strip(),
                                 "is to be able to boast." if stands else "is to be ill-disposed.")

    def test_only_a_decode_of_speech_the_key_cut_takes_the_shorter_window(self):
        # Speech cut mid-word has no end for the full window to mark, and the
        # release waits for its decode; a take let go in a pause, alignments,
        # and the windows and drafts made while the key is held keep the
        # window the model was trained on.
        seen = []

        class Windows(ScriptedModel):
            def transcribe(self, audio, temperature, **kw):
                seen.append(rec.short_window)
                return super().transcribe(audio, temperature, **kw)

        quiet = numpy.zeros(RATE // 2, numpy.float32)
        cut, paused = speech(5), numpy.concatenate([speech(5), quiet])
        for audio, options, short in [
            (cut, {}, True),
            (paused, {}, False),
            (numpy.zeros(5 * RATE, numpy.float32), {}, False),
            (cut, dict(word_times=True), False),
            (cut, dict(first_pass_only=True), False),
        ]:
            with self.subTest(seconds=len(audio) / RATE, options=options):
                seen.clear()
                rec = recogniser([])
                rec.model = Windows([])
                rec.decode(audio, "en", None, options.get("word_times", False),
                           first_pass_only=options.get("first_pass_only", False))
                self.assertEqual(seen, [short])
                self.assertFalse(rec.short_window, "the window is the full one again after the decode")

    def test_only_a_brief_clip_is_told_its_language_in_the_shorter_window(self):
        seen = []

        class Detects(ScriptedModel):
            def detect_language(self, audio):
                seen.append(rec.short_window)
                return "en", 0.9, [("en", 0.9), ("de", 0.1)]

        for brief in (True, False):
            with self.subTest(brief=brief):
                seen.clear()
                rec = recogniser([])
                rec.model = Detects([])
                self.assertEqual(rec.detect(speech(2), brief), {"en": 0.9, "de": 0.1})
                self.assertEqual(seen, [brief])
                self.assertFalse(rec.short_window)

    def test_each_feed_says_how_far_the_windows_got_and_how_long_decodes_take_a_second_of_audio(self):
        clock = [0.0]

        class ThreeSecondsASecond(ScriptedModel):
            def transcribe(self, audio, temperature, **kw):
                clock[0] += 3 * len(audio) / RATE
                return super().transcribe(audio, temperature, **kw)

        with unittest.mock.patch.object(whisper_server.time, "monotonic", lambda: clock[0]):
            # A stream that commits, and one whose window heard only silence.
            for script, moved in [([SURE, SURE], True), ([SILENT] * 30, False)]:
                with self.subTest(script=script):
                    rec = recogniser([])
                    rec.model = ThreeSecondsASecond(script)
                    rec.begin(1, "en", "")
                    for at in range(0, int(2 * whisper_stream.WINDOW_SECONDS * RATE), RATE // 2):
                        reply = rec.feed(1, speech(0.5))
                    self.assertEqual(reply["headSamples"] > 0, moved, reply)
                    self.assertEqual(reply["headSamples"], rec.end(1, False, decode_tail=False)["headSamples"])
                    self.assertAlmostEqual(reply["pace"], 3.0)

    @unittest.mock.patch.object(whisper_server, "FALLBACK_SECONDS", 3600)
    def test_the_end_decodes_only_what_the_windows_left_after_an_unsure_one(self):
        rec = recogniser([UNSURE])
        rec.begin(1, "en", "")
        for at in range(0, 10 * RATE, RATE // 2):
            rec.feed(1, speech(0.5))
        windows = len(rec.model.tries)
        reply = rec.end(1, False)
        self.assertGreater(reply["committed"], 0)
        self.assertEqual(len(rec.model.tries), windows + 1)
        self.assertEqual(rec.model.lengths[-1], reply["samples"] - reply["headSamples"])


class TryBounds(unittest.TestCase):
    def test_tries_after_the_first_start_only_before_the_deadline(self):
        temperatures = whisper_server.FALLBACK_TEMPERATURES
        for deadline, tried in [(time.monotonic() - 1, temperatures[:1]),
                                (time.monotonic() + 3600, temperatures)]:
            self.assertEqual(tuple(whisper_tries.BoundedTemperatures(temperatures, deadline)), tried)

    def test_tries_after_the_first_start_only_while_the_window_has_tokens_left(self):
        temperatures = whisper_server.FALLBACK_TEMPERATURES
        later = time.monotonic() + 3600
        # (tokens each try writes, budget, tries made)
        for each, budget, tries in [(100, 200, 2), (99, 200, 3), (0, 200, len(temperatures)), (300, 200, 1)]:
            written = [500]  # what earlier windows wrote counts for them alone
            bounded = whisper_tries.BoundedTemperatures(temperatures, later, lambda: written[0], budget)
            made = 0
            for _ in bounded:
                made += 1
                written[0] += each
            self.assertEqual(made, tries, (each, budget))

    def test_no_try_is_allowed_more_than_the_model_writes(self):
        self.assertEqual(whisper_tries.token_cap(30.0), whisper_tries.MODEL_TOKENS)
        self.assertEqual(whisper_tries.token_cap(60.0), whisper_tries.MODEL_TOKENS)
        # The undeclared Korean take of 11.6 s is held below the model's own limit.
        self.assertLess(whisper_tries.token_cap(11.6), whisper_tries.MODEL_TOKENS)


class Loops(unittest.TestCase):
    def test_where_a_text_starts_to_loop(self):
        # (text, failed the rules, what stands)
        for text, strict, kept in [
            (" The The The The The The The The", False, ""),
            (" O Nuhunhausika, chonmausususususu", False, " O Nuhunhausika, chonma"),
            (" I am the one who is the one who is the one who is the o", False, " I am"),
            (" 쭈쭈쭈쭈쭈", False, ""),
            (" He said it and the one who is the one who is gone.", True, " He said it and"),
            # Speech says a word or a phrase again now and then.
            (" He was not an ill-disposed young man.", True, None),
            (" No, no, no. That is not it.", False, None),
            (" ha ha ha ha", False, None),
            (" Yes, yes. I said yes.", True, None),
            (" 私の名前は田中です。東京に住んでいます。", True, None),
            (" It cost 10000 pounds.", True, None),
            # A longer sentence written again is left to the application,
            # which hears the take and keeps the first saying.
            (" The man was so busy that he was not at work." * 3, False, None),
        ]:
            with self.subTest(text=text):
                cut = whisper_tries.loop_start(text, strict)
                self.assertEqual(None if cut is None else text[:cut].rstrip(), kept)

    @unittest.skipIf(numpy is None, "numpy is not installed (the recogniser's environment has it)")
    def test_a_decode_lands_what_came_before_its_loop_and_a_first_pass_that_loops_is_decoded_again(self):
        audio = speech(4)
        looping = dict(REPETITIVE, text="I am the one who is the one who is the one who is the")
        # Every try looped: the best of them stands up to its loop.
        segs = recogniser([looping] * 6).decode(audio, "en", "", True)
        self.assertEqual([s["text"] for s in segs], [" I am"])
        self.assertTrue(segs[0]["looped"])
        self.assertEqual([w["text"] for w in segs[0]["words"]], [" I", " am"])
        # A loop whose text the rules pass (short ones compress little) is a
        # try to make again, while the key is held too.
        stuck = dict(SURE, text="The The The The The The")
        self.assertIsNone(recogniser([stuck]).decode(audio, "en", "", False, first_pass_only=True))
        self.assertEqual(recogniser([stuck]).decode(audio, "en", "", False)[0]["text"], "")

    def test_each_try_is_held_to_the_cap_of_its_audio(self):
        class Model:
            def generate(self, features, prompts, **kwargs):
                return kwargs.get("max_length")

        generator = whisper_tries.CappedGenerator(Model())
        self.assertEqual(generator.generate(None, [[0] * 10], max_length=448), 448, "no cap while nothing decodes")
        one_second = whisper_tries.token_cap(1.0)
        # (prompt length, the model's own limit, limit the try gets)
        for prompt, given, held in [(0, 448, 2 * one_second), (10, 448, 2 * one_second),
                                    (100, 448, 100 + one_second), (100, 120, 120)]:
            generator.cap = one_second
            self.assertEqual(generator.generate(None, [[0] * prompt], max_length=given), held, (prompt, given))
        self.assertLess(whisper_tries.token_cap(1.0), whisper_tries.token_cap(6.0))
        self.assertEqual(whisper_tries.token_cap(60.0), whisper_tries.token_cap(30.0))


def read_wav(path):
    with wave.open(path) as w:
        rate, data = w.getframerate(), w.readframes(w.getnframes())
    samples = numpy.frombuffer(data, dtype="<i2").astype(numpy.float32) / 32768.0
    if rate == RATE:
        return samples
    times = numpy.arange(0, len(samples) / rate, 1.0 / RATE)
    return numpy.interp(times, numpy.arange(len(samples)) / rate, samples).astype(numpy.float32)


@unittest.skipIf(numpy is None or faster_whisper is None or not os.path.isdir(MODEL),
                 "the whisper model is not installed")
class RealModel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rec = whisper_server.Recogniser(MODEL, 2, "int8", 1)

    def test_clear_english_is_committed_as_it_is_recorded(self):
        audio = numpy.concatenate([read_wav(LIBRIVOX % "0870"), read_wav(LIBRIVOX % "0890")])
        reply = stream(self.rec, audio)
        self.assertGreaterEqual(reply["committed"], 1, reply)
        self.assertGreater(reply["headSamples"], 4 * RATE)
        said = " ".join(s["text"] for s in reply["segments"]).lower()
        self.assertIn("dashwood", said)

    def test_a_take_ends_with_the_mark_the_model_itself_writes_there(self):
        # Short takes and long ones, the key let go at once or after a pause.
        for path in ["/usr/share/sounds/alsa/Front_Left.wav", "/usr/share/sounds/alsa/Rear_Center.wav",
                     LIBRIVOX % "0890"]:
            for quiet in (0.0, 0.5, 1.0):
                with self.subTest(path=path, quiet=quiet):
                    audio = numpy.concatenate([numpy.zeros(RATE // 4, numpy.float32), read_wav(path),
                                               numpy.zeros(int(quiet * RATE), numpy.float32)])
                    own, _ = self.rec.model.transcribe(audio, language="en", beam_size=1)
                    own = "".join(s.text for s in own).strip()
                    ours = "".join(s["text"] for s in self.rec.decode(audio, "en", "", False)).strip()
                    self.assertEqual(ours[-1:], own[-1:], (ours, own))

    def test_a_draft_makes_only_the_passes_the_take_s_own_decode_makes(self):
        # With a prompt of several languages the model can end a short clip's
        # text without a timestamp; decoded with word times, faster-whisper
        # then encodes what follows the last word again, a second pass the
        # take's own decode never makes.
        prompt = ("Glossary: GitHub, Slack, Figma, Notion, Jira, Zoom, Google Docs, API, PR, CI, QA, iOS, URL. "
                  "오늘 미팅에서 프로젝트 스케줄 얘기했는데, iOS 테스트 이슈는 Jira에 올리고 URL은 Notion에 "
                  "정리할게요. Let's sync tomorrow morning. And Mr. John Dashwood had then leisure to consider "
                  "how much there might be prudently in his power to do for them. He was not an ill-disposed "
                  "young man, unless to be rather cold-hearted and rather selfish is to be ill disposed. Had "
                  "he married a more amiable woman, he might have been made still more")
        end = read_wav(LIBRIVOX % "0930")[-int(1.6 * RATE):]
        clip = numpy.concatenate([end, numpy.zeros(RATE // 10, numpy.float32)])
        calls = len(self.generated(lambda: self.rec.decode(clip, "en", prompt, False, first_pass_only=True)))
        if len(self.generated(lambda: self.rec.decode(clip, "en", prompt, True, first_pass_only=True))) <= calls:
            self.skipTest("the model ended this clip with a timestamp here: word times make no second pass")
        self.assertEqual(len(self.generated(
            lambda: self.rec.decode(clip, "en", prompt, False, first_pass_only=True, sure=True))), calls)

    def test_a_draft_s_words_are_judged_by_the_odds_word_times_give(self):
        for name in ("0870", "0890"):
            with self.subTest(recording=name):
                audio = numpy.concatenate([read_wav(LIBRIVOX % name), numpy.zeros(RATE // 5, numpy.float32)])
                timed, _ = self.rec.model.transcribe(audio, language="en", beam_size=1, word_timestamps=True)
                timed = list(timed)
                if any(s.seek != 0 for s in timed):
                    self.skipTest("word times went on from a last word: another decode than the plain one")
                with self.rec.odds.reading():
                    plain, _ = self.rec.model.transcribe(audio, language="en", beam_size=1)
                    list(plain)
                    least = self.rec.odds.least()
                self.assertAlmostEqual(least, min(w.probability for s in timed for w in s.words), places=4)

    def generated(self, decode):
        """What `decode` asked the model's generator, a call at a time: the
        longest prompt and the length asked for."""
        real, asked = self.rec.generator._model, []

        class Spy:
            def __getattr__(self, name):
                return getattr(real, name)

            def generate(self, features, prompts, *args, **kwargs):
                asked.append((max(len(p) for p in prompts), kwargs.get("max_length")))
                return real.generate(features, prompts, *args, **kwargs)

        self.rec.generator._model = Spy()
        try:
            decode()
        finally:
            self.rec.generator._model = real
        return asked

    def test_the_cap_reaches_the_model(self):
        # The cap rides on the length faster-whisper asks the model for; were
        # it passed another way, the cap would silently hold nothing.
        asked = self.generated(
            lambda: self.rec.decode(read_wav(LIBRIVOX % "0870")[:RATE], "en", "", False, first_pass_only=True))
        self.assertTrue(asked)
        # The model's own limit, which no cap passes: half its context.
        self.assertEqual(whisper_tries.MODEL_TOKENS, self.rec.model.max_length // 2)
        cap = whisper_tries.token_cap(1.0)
        for prompt, max_length in asked:
            self.assertIsNotNone(max_length)
            self.assertLessEqual(max_length, max(prompt + cap, 2 * cap))


if __name__ == "__main__":
    unittest.main()
