"""The voice helpers gone wrong, as real child processes: hostile replies, a
helper that is stopped (SIGSTOP) and one that sends far more audio than its
text could take. Each fails its request within its deadline; the neural
voice and the Kokoro model are started again once, then their backups speak
and the picker says why. And every espeak-ng voice the table names speaks."""

import json
import os
import stat
import tempfile
import textwrap
import threading
import time
import unittest
from unittest import mock

import cancelling
import espeak_process
import helper_voices
import kokoro_voice
import neural_voice
import speaking
import voice_table

# A helper that answers the load and then each request with the reply of its
# turn in `replies` (the last repeats): "stop" stops the helper, "not json"
# sends a line that is not JSON, {"slow": s, "then": reply} sends that reply
# after s seconds, telling its progress meanwhile when asked, "stuck" tells
# the same progress over and over and never answers, any other value is
# sent as the reply line, and its "audio" member as that many samples of
# silence. Each start is counted in a file.
FAKE = textwrap.dedent("""\
    #!/usr/bin/python3
    import json, os, signal, sys, time
    HERE = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(HERE, "starts"), "a") as f:
        f.write("x")
    with open(os.path.join(HERE, "starts")) as f:
        starts = len(f.read())
    with open(os.path.join(HERE, "replies.json")) as f:
        replies = json.load(f)[min(starts, 2) - 1]
    turn = 0
    for line in sys.stdin.buffer:
        if b'"load"' in line:
            reply = {"ok": True}
        else:
            reply = replies[min(turn, len(replies) - 1)]
            turn += 1
        if reply == "stop":
            os.kill(os.getpid(), signal.SIGSTOP)
            continue
        if reply == "not json":
            sys.stdout.buffer.write(b"{nope\\n")
            sys.stdout.buffer.flush()
            continue
        if reply == "stuck" or isinstance(reply, dict) and "slow" in reply:
            asked = json.loads(line).get("progress") is True
            until = time.monotonic() + (3600 if reply == "stuck" else reply["slow"])
            beat = 0
            while time.monotonic() < until:
                time.sleep(0.5)
                beat += reply != "stuck"
                if asked:
                    sys.stdout.buffer.write(b'{"progress": %d}\\n' % beat)
                    sys.stdout.buffer.flush()
            reply = reply["then"]
        reply = dict(reply) if isinstance(reply, dict) else reply
        audio = reply.pop("audio", 0) if isinstance(reply, dict) else 0
        sys.stdout.buffer.write(json.dumps(reply).encode() + b"\\n" + b"\\0\\0" * audio)
        sys.stdout.buffer.flush()
    """)

GOOD = {"ok": True, "rate": 22050, "samples": 22050, "audio": 22050,
        "words": [{"t": "Hello", "s": 0.1, "e": 0.5}, {"t": "there", "s": 0.6, "e": 0.9}]}
TEXT = "Hello there, this is a short sentence."   # 38 characters


class FakeHome:
    """A neural voice's folder (or the Kokoro model's) whose Python is the fake helper."""

    def __init__(self, first, later=None, kokoro=False):
        self.dir = tempfile.TemporaryDirectory(prefix="quorline-neural-")
        home = self.dir.name
        os.makedirs(os.path.join(home, "voices"))
        os.makedirs(os.path.join(home, "model"))
        os.makedirs(os.path.join(home, "venv", "lib", "python3.11", "site-packages"))
        os.makedirs(os.path.join(home, "venv", "bin"))
        files = ([kokoro_voice.MODEL_FILE, "voices/af_heart.bin"] if kokoro else
                 ["voices/%s.onnx" % neural_voice.MODEL, "voices/%s.onnx.json" % neural_voice.MODEL])
        for name in files:
            open(os.path.join(home, name), "w").close()
        with open(os.path.join(home, "venv", "bin", "replies.json"), "w") as f:
            json.dump([first, later if later is not None else first], f)
        self.python = os.path.join(home, "venv", "bin", "python3")
        with open(self.python, "w") as f:
            f.write(FAKE)
        os.chmod(self.python, stat.S_IRWXU)
        self.home = home

    def starts(self):
        try:
            with open(os.path.join(self.home, "venv", "bin", "starts")) as f:
                return len(f.read())
        except OSError:
            return 0

    def voice(self, request_seconds=1.0):
        return neural_voice.NeuralVoice(self.home, request_seconds=request_seconds)


class HelperReplies(unittest.TestCase):
    def test_hostile_replies_fail_the_request_and_the_next_one_is_served(self):
        cases = [
            ("not json", "answered something that is not JSON"),
            ([1, 2], "answered something that is not a JSON object"),
            (dict(GOOD, samples=-1, audio=0), "announced -1 samples"),
            (dict(GOOD, samples=True, audio=1), "announced True samples"),
            (dict(GOOD, samples=helper_voices.MAX_SAMPLES + 1, audio=0), "samples"),
            (dict(GOOD, samples=22050 * 60, audio=22050 * 60), "announced 60 s of audio for 38 characters"),
            (dict(GOOD, samples=10, audio=4), "did not answer in time"),
            (dict(GOOD, rate=7), "gave the sample rate 7"),
            (dict(GOOD, rate=False), "gave the sample rate False"),
            ({"ok": False, "message": "cannot speak that"}, "cannot speak that"),
        ]
        for reply, why in cases:
            with self.subTest(reply=reply):
                home = FakeHome([reply, GOOD], [GOOD])
                self.addCleanup(home.dir.cleanup)
                helper = helper_voices.Helper("neural", [], os.devnull, command=[home.python])
                # The time-out covers the helper's start too: only the reply that
                # never completes gets a short one, the others' only bounds a hang.
                timeout = 1.0 if why == "did not answer in time" else 120.0
                try:
                    with self.assertRaises(helper_voices.HelperError) as failed:
                        helper.speak(neural_voice.MODEL, TEXT, 1.0, timeout=timeout)
                    self.assertIn(why, str(failed.exception))
                    self.assertEqual(len(helper.speak(neural_voice.MODEL, TEXT, 1.0, timeout=120.0)[1]), 44100)
                finally:
                    helper.close()

    def test_a_slow_voice_gets_time_by_its_text_and_speed(self):
        # 60 s of audio is fine for a long text, or for this one read slowly.
        reply = dict(GOOD, samples=22050 * 60, audio=22050 * 60)
        for text, stretch in ((TEXT * 3, 1.0), (TEXT, 2.0)):
            home = FakeHome([reply])
            self.addCleanup(home.dir.cleanup)
            helper = helper_voices.Helper("neural", [], os.devnull, command=[home.python])
            try:
                rate, pcm, _ = helper.speak(neural_voice.MODEL, text, stretch, timeout=10.0)
                self.assertEqual((rate, len(pcm)), (22050, 22050 * 60 * 2))
            finally:
                helper.close()


# A request's deadline with request_seconds=1.0.
REQUEST_DEADLINE = round(1.0 + len(TEXT) * neural_voice.REQUEST_SECONDS_PER_CHARACTER, 6)


class StuckNeuralHelper(unittest.TestCase):
    def deadlines(self):
        """The deadlines the model helpers' speaking requests get, as they are
        asked (starting a helper has a deadline of its own)."""
        seen = []
        ask = helper_voices.Helper._ask

        def recorded(helper, request, timeout, *rest):
            if "voice" in request and helper.family != "espeak":
                seen.append(round(timeout, 6))
            return ask(helper, request, timeout, *rest)

        patcher = mock.patch.object(helper_voices.Helper, "_ask", recorded)
        patcher.start()
        self.addCleanup(patcher.stop)
        return seen

    def test_a_stopped_helper_is_started_again_once_and_speaks(self):
        home = FakeHome(["stop"], [GOOD])
        self.addCleanup(home.dir.cleanup)
        voice = home.voice()
        deadlines = self.deadlines()
        try:
            rate, pcm, words = voice.speak(TEXT, 1.0)
            self.assertEqual(deadlines, [REQUEST_DEADLINE] * 2)
            self.assertEqual((rate, len(pcm), len(words)), (22050, 44100, 2))
            self.assertEqual(home.starts(), 2)
            self.assertIsNone(voice.problem)
        finally:
            voice.close()

    def test_slow_work_is_waited_for_and_work_standing_still_is_ended_at_the_stall_bound(self):
        # A loaded machine's helper at work for longer than the stall bound,
        # telling its progress, is not taken for stuck; one whose progress
        # stands still is ended at the stall bound, long before its deadline.
        slow = {"slow": helper_voices.STALL_SECONDS * 2, "then": GOOD}
        for first, starts in ((slow, 1), ("stuck", 2)):
            with self.subTest(first=first):
                home = FakeHome([first], [GOOD])
                self.addCleanup(home.dir.cleanup)
                voice = home.voice()
                try:
                    started = time.monotonic()
                    rate, pcm, _ = voice.speak(TEXT, 1.0)
                    took = time.monotonic() - started
                    self.assertEqual((rate, len(pcm)), (22050, 44100))
                    self.assertEqual(home.starts(), starts)
                    self.assertIsNone(voice.problem)
                    if first == "stuck":
                        self.assertLess(took, REQUEST_DEADLINE, "the stuck helper was waited for to its deadline")
                finally:
                    voice.close()

    def test_a_helper_that_answers_it_cannot_is_neither_asked_again_nor_started_again(self):
        home = FakeHome([{"ok": False, "message": "the model gave no audio"}])
        self.addCleanup(home.dir.cleanup)
        voice = home.voice()
        deadlines = self.deadlines()
        try:
            with self.assertRaises(neural_voice.NeuralError) as failed:
                voice.speak(TEXT, 1.0)
            self.assertIn("the model gave no audio", str(failed.exception))
            self.assertEqual(deadlines, [REQUEST_DEADLINE])
            self.assertEqual(home.starts(), 1)
        finally:
            voice.close()

    def expect_read_by(self, speech, voice, who, home):
        """`voice` reads TEXT with `who`, its helper started twice and each
        request given the request's deadline, not a start's."""
        deadlines = self.deadlines()
        _, pcm, words, spoke, _ = speech.render(voice, TEXT, 1.0)
        self.assertEqual(deadlines, [REQUEST_DEADLINE] * 2)
        self.assertEqual(spoke, who)
        self.assertTrue(pcm and words)
        self.assertEqual(home.starts(), 2)

    def test_a_helper_stuck_twice_leaves_the_text_to_the_backup_and_the_picker_says_why(self):
        home = FakeHome(["stop"])
        self.addCleanup(home.dir.cleanup)
        voice = home.voice()
        speech = speaking.Speech(espeak_process.EspeakProcess(), None, voice)
        self.addCleanup(speech.renderers["espeak"].espeak.close)
        joe = voice_table.Voice(voice_table.NEURAL_ID, voice_table.NEURAL_NAME, "Male", "kokoro", "en-US",
                                "en-us+m3", voice_table.JOE)
        try:
            self.expect_read_by(speech, joe, "espeak/en-us+m3", home)
            self.assertIn("did not answer in time", voice.problem)
            listed = voice_table.language_list(speech.problems())
            shown = [v["spoken_by"] for entry in listed for v in entry["voices"] if v["id"] == "am_michael"]
            self.assertEqual(shown, [voice_table.VOICES["am_michael"].spoken_by_now({})],
                             "other voices are shown as they are")
            self.assertEqual(joe.spoken_by_now(speech.problems()), "flite rms (%s)" % voice.problem)
        finally:
            voice.close()

    def test_a_stuck_kokoro_helper_is_asked_once_then_the_backup_reads_on_and_the_picker_says_why(self):
        home = FakeHome(["stop"], kokoro=True)
        self.addCleanup(home.dir.cleanup)
        voice = kokoro_voice.KokoroVoice(home.home, deadline=lambda text, stretch: 2.0 * stretch)
        speech = speaking.Speech(espeak_process.EspeakProcess(), None, kokoro=voice)
        heart = voice_table.Voice("af_heart", "Heart", "Female", "kokoro", "en-US", "en-us+f1",
                                  voice_table.kokoro_speaker("af_heart", voice_table.SLT_HTS))
        kept = voice_table.KOKORO
        voice_table.KOKORO = voice
        try:
            deadlines = self.deadlines()
            for _ in range(2):
                _, pcm, words, spoke, _ = speech.render(heart, TEXT, 1.0)
                self.assertEqual(spoke, "espeak/en-us+f1")
                self.assertTrue(pcm and words)
            self.assertEqual(deadlines, [2.0], "asked once, and not again while it is held")
            self.assertEqual(home.starts(), 1)
            self.assertEqual(voice.failure, "the Kokoro voices stopped answering")
            self.assertEqual(heart.spoken_by_now({}), "festival slt (%s)" % voice.failure)
        finally:
            voice_table.KOKORO = kept
            voice.close()
            speech.renderers["espeak"].espeak.close()

    def test_voices_put_away_mid_request_drop_it_rather_than_start_a_backup(self):
        # The application quits while its read-ahead waits on a working Kokoro
        # helper: the helper ends, and no backup is started to finish the text.
        home = FakeHome(["stop"], [GOOD], kokoro=True)
        self.addCleanup(home.dir.cleanup)
        voice = kokoro_voice.KokoroVoice(home.home, deadline=lambda text, stretch: 120.0)
        speech = speaking.Speech(espeak_process.EspeakProcess(), None, kokoro=voice)
        self.addCleanup(speech.renderers["espeak"].espeak.close)
        heart = voice_table.Voice("af_heart", "Heart", "Female", "kokoro", "en-US", "en-us+f1",
                                  voice_table.kokoro_speaker("af_heart", voice_table.SLT_HTS))
        asked = []
        espeak_render = speech.renderers["espeak"].render
        speech.renderers["espeak"].render = lambda request: asked.append(request) or espeak_render(request)
        ended = []

        def read():
            try:
                ended.append(speech.render(heart, TEXT, 1.0))
            except Exception as e:  # noqa: BLE001 - the test looks at what ended it
                ended.append(e)

        reader = threading.Thread(target=read)
        reader.start()
        try:
            stopped = time.monotonic() + 60
            while not self.helper_stopped(voice) and time.monotonic() < stopped:
                time.sleep(0.02)
            self.assertTrue(self.helper_stopped(voice), "the fake helper never took the request")
            speech.unload()
            reader.join(60)
            self.assertFalse(reader.is_alive(), "the request did not end when the voices were put away")
            outcome = ended[0]
            self.assertTrue(isinstance(outcome, cancelling.Cancelled), "the request ended with %s" % (
                "a reading by " + outcome[3] if isinstance(outcome, tuple) else repr(outcome)))
            self.assertEqual(asked, [], "no backup voice is asked for the dropped request")
            self.assertTrue(speech.render(heart, TEXT, 1.0)[1], "a request after the unload is served")
        finally:
            voice.close()
            reader.join(60)

    @staticmethod
    def helper_stopped(voice):
        helper = voice._helper
        proc = helper.proc if helper is not None else None
        if proc is None:
            return False
        try:
            with open("/proc/%d/stat" % proc.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "T"
        except OSError:
            return False

    def test_far_too_much_audio_is_refused_without_reading_it(self):
        # 345 MB for 38 characters: refused from its header.
        home = FakeHome([dict(GOOD, samples=172_800_000, audio=0)])
        self.addCleanup(home.dir.cleanup)
        voice = home.voice(request_seconds=30.0)
        try:
            # Had it read the samples, the request would have run out of time instead.
            with self.assertRaises(neural_voice.NeuralError) as failed:
                voice.speak(TEXT, 1.0)
            self.assertIn("of audio for 38 characters", str(failed.exception))
        finally:
            voice.close()


if __name__ == "__main__":
    unittest.main()


class EspeakVoiceNames(unittest.TestCase):
    """The real espeak-ng, through its helper: each voice the table names
    speaks, a language written with its region ("fr-fr") and a variant among
    them."""

    def test_every_espeak_ng_voice_the_table_names_speaks_with_its_variant(self):
        espeak = espeak_process.EspeakProcess()
        self.addCleanup(espeak.close)
        names = sorted({v.espeak for v in voice_table.VOICES.values()})
        self.assertIn("fr-fr+m1", names)
        for name in names:
            with self.subTest(name=name):
                pcm, marks = espeak.speak("One, two, three.", name, 1.0)
                self.assertGreater(len(pcm), espeak.rate // 10)
                self.assertTrue(marks)
        with self.assertRaisesRegex(espeak_process.SynthesisError, "no voice xx-yy"):
            espeak.speak("One, two, three.", "xx-yy+m1", 1.0)
