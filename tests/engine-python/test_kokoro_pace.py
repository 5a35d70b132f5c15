"""The Kokoro model's costs as the engine decides them, with a helper that
records what it is asked (a real child process): what a listener waits for
goes to every thread, read-ahead that plays well later to the lean session;
the warm-up speaks no text of its own; the model's speed is judged on what it
reads; and model files removed under a running helper end it."""

import json
import os
import stat
import tempfile
import textwrap
import threading
import time
import unittest
from unittest import mock

import espeak_voice
import kokoro_judgement
import kokoro_threads
import kokoro_voice
import neural_voice
import speaking
import voice_table

# Answers the load, then each request with a second of silence, and writes
# every request line it got to "asked" beside it; "lean" requests are
# answered as made on 2 threads, others on 8 ("lean-closed": all on 8, as
# before the lean session opens). DELAY: seconds each speaking
# request takes; "load-delay", the load's; "worked", when there, the model's
# seconds the reply says; "ahead-rtf", the read-ahead session's speed as the
# helper timed it; "others", the cores other programs kept busy meanwhile. A
# text that starts with "quick" is answered as 0.3 s of the lean session's
# work, one that starts with "slow" as 2.9 s of the quick one's.
FAKE = textwrap.dedent("""\
    #!/usr/bin/python3
    import json, os, sys, time
    HERE = os.path.dirname(os.path.abspath(__file__))
    DELAY = float(open(os.path.join(HERE, "delay")).read())
    def given(name):
        path = os.path.join(HERE, name)
        return float(open(path).read()) if os.path.exists(path) else None
    for line in sys.stdin.buffer:
        with open(os.path.join(HERE, "asked"), "ab") as f:
            f.write(line)
        request = json.loads(line)
        if "load" in request:
            time.sleep(given("load-delay") or 0)
            reply, samples = {"ok": True}, 0
        else:
            time.sleep(DELAY)
            samples = 24000 * 3
            lean = bool(request.get("lean")) and given("lean-closed") is None
            reply = {"ok": True, "rate": 24000, "samples": samples, "threads": 2 if lean else 8, "lean": lean,
                     "words": [{"t": "Hello", "s": 0.1, "e": 0.5}]}
            if given("worked") is not None:
                reply["seconds"] = given("worked")
            if given("ahead-rtf") is not None:
                reply["ahead_rtf"] = given("ahead-rtf")
            if given("others") is not None:
                reply["others"] = given("others")
            for word, worked in (("quick", 0.3), ("slow", 2.9)):
                if request["text"].startswith(word):
                    reply["seconds"], reply["lean"] = worked, word == "quick"
        sys.stdout.buffer.write(json.dumps(reply).encode() + b"\\n" + b"\\0\\1" * samples)
        sys.stdout.buffer.flush()
    """)

TEXT = "Hello there, this is a sentence that takes three seconds."


def write(m, name, value):
    """One of the fake helper's switches (see FAKE)."""
    with open(os.path.join(m.home, "venv", "bin", name), "w") as f:
        f.write(value)


def wait_until(done, seconds=30):
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


class Model:
    def __init__(self, delay=0.0):
        self.dir = tempfile.TemporaryDirectory(prefix="quorline-kokoro-")
        self.home = self.dir.name
        for folder in ("voices", "model", "venv/lib/python3.11/site-packages", "venv/bin"):
            os.makedirs(os.path.join(self.home, folder))
        for name in (kokoro_voice.MODEL_FILE, "voices/af_heart.bin"):
            open(os.path.join(self.home, name), "w").close()
        with open(os.path.join(self.home, "venv", "bin", "delay"), "w") as f:
            f.write(str(delay))
        python = os.path.join(self.home, "venv", "bin", "python3")
        with open(python, "w") as f:
            f.write(FAKE)
        os.chmod(python, stat.S_IRWXU)
        self.voice = kokoro_voice.KokoroVoice(self.home)

    def asked(self):
        try:
            with open(os.path.join(self.home, "venv", "bin", "asked"), "rb") as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []

    def spoken(self):
        return [r for r in self.asked() if "load" not in r]

    def close(self):
        self.voice.close()
        self.dir.cleanup()


class Pace(unittest.TestCase):
    def model(self, delay=0.0):
        m = Model(delay)
        self.addCleanup(m.close)
        return m

    def test_only_read_ahead_that_plays_well_later_goes_to_the_lean_session(self):
        # (seconds until it plays, lean?) for a 57-character piece; the lean
        # session is taken to make it in real time until it has made one.
        # What a listener waits for (no time) says so.
        cases = [(None, False), (0.0, False), (3.0, False), (60.0, True)]
        for ahead, lean in cases:
            with self.subTest(ahead=ahead):
                m = self.model()
                m.voice.speak("af_heart", TEXT, 1.0, ahead)
                self.assertEqual([(r.get("lean", False), r.get("waited", False)) for r in m.spoken()],
                                 [(lean, ahead is None)])

    def test_the_lean_sessions_measured_speed_decides_the_next_piece(self):
        m = self.model()
        m.voice.speak("af_heart", TEXT, 1.0, 60.0)          # made at once: a quick lean session
        m.voice.speak("af_heart", TEXT, 1.0, 3.0)           # now 3 s is enough to spare
        self.assertEqual([r.get("lean", False) for r in m.spoken()], [True, True])

    def test_read_ahead_the_quick_session_made_while_the_lean_one_opened_is_the_quick_ones_pace(self):
        m = self.model(delay=0.3)
        for name, value in (("lean-closed", "1"), ("worked", "0.3")):
            with open(os.path.join(m.home, "venv", "bin", name), "w") as f:
                f.write(value)
        m.voice.speak("af_heart", TEXT, 1.0, 60.0)
        self.assertEqual([r.get("lean") for r in m.spoken()], [True])
        self.assertEqual(list(m.voice.pace.rtf), [False])
        self.assertAlmostEqual(m.voice.pace.rtf[False], 0.1)

    def test_the_lean_sessions_speed_as_the_helper_timed_it_decides_until_a_reading_shows_it(self):
        # The first piece's reply says how fast the helper timed the lean
        # session (or nothing): a piece that plays in 5 s goes there when,
        # at that speed, it is ready with time to spare.
        for timed, lean in [(None, False), (0.2, True), (1.0, False)]:
            with self.subTest(timed=timed):
                m = self.model()
                if timed is not None:
                    with open(os.path.join(m.home, "venv", "bin", "ahead-rtf"), "w") as f:
                        f.write(str(timed))
                m.voice.speak("af_heart", TEXT, 1.0)
                m.voice.speak("af_heart", TEXT, 1.0, 5.0)
                self.assertEqual([r.get("lean", False) for r in m.spoken()], [False, lean])

    def test_read_ahead_goes_to_the_quick_session_until_the_lean_one_is_known_to_keep_ahead(self):
        # The quick session has made a 3 s piece in (seconds); the lean one
        # nothing yet, so it is taken to be as slow as real time: (seconds
        # until the next plays) -> lean? Only where the quick one would come
        # late too, and slower still, is the lean one tried.
        for quick_work, ahead, lean in [(1.0, 2.2, False), (1.0, 60.0, True), (3.0, 0.5, False), (6.0, 0.5, True)]:
            with self.subTest(quick_work=quick_work, ahead=ahead):
                pace = kokoro_voice.Pace()
                pace.note(False, quick_work, 3.0, len(TEXT))
                self.assertEqual(pace.lean(len(TEXT), ahead), lean)

    def test_read_ahead_fallen_behind_goes_to_the_session_measured_quicker(self):
        # (lean session's seconds, quick session's, for the same piece) -> lean?
        # On a busy machine spinning threads are the slower; what a listener
        # waits for goes to every thread all the same.
        for lean_work, quick_work, lean in [(3.0, 1.0, False), (1.0, 3.0, True)]:
            with self.subTest(lean_work=lean_work, quick_work=quick_work):
                pace = kokoro_voice.Pace()
                pace.note(True, lean_work, 3.0, len(TEXT))
                pace.note(False, quick_work, 3.0, len(TEXT))
                self.assertEqual(pace.lean(len(TEXT), 0.5), lean)
                self.assertFalse(pace.lean(len(TEXT), None))

    def test_the_warm_up_speaks_no_text_of_its_own_and_the_first_request_is_next(self):
        m = self.model()
        m.voice.load("af_heart")
        self.assertEqual(m.spoken(), [])
        m.voice.speak("af_heart", TEXT, 1.0)
        self.assertEqual([r["text"] for r in m.spoken()], [TEXT])

    def reading(self, m):
        """The engine's speech with `m` as its model, and the default voice."""
        speech = speaking.Speech(espeak_voice.Espeak(), None, kokoro=m.voice)
        heart = voice_table.Voice("af_heart", "Heart", "Female", "kokoro", "en-US", "en-us+f1",
                                  voice_table.kokoro_speaker("af_heart", voice_table.SLT_HTS))
        kept = voice_table.KOKORO
        voice_table.KOKORO = m.voice
        self.addCleanup(setattr, voice_table, "KOKORO", kept)
        return speech, heart

    def test_a_machine_too_slow_piece_after_piece_hands_the_voices_to_the_backup_from_the_next_reading_on(self):
        m = self.model()
        write(m, "worked", "2.4")                      # 3 s of audio in 2.4 s: 0.8 of real time
        speech, heart = self.reading(m)
        clock = [1000.0]
        m.voice.judgement.clock = lambda: clock[0]
        # A reading: its first sentence a listener waits for, then read-ahead
        # too soon for the lean session. Its third piece finds the machine
        # too slow; the reading goes on in the voice it began in, to its end.
        for ahead in (None, 2.0, 2.0, 2.0, 2.0):
            self.assertEqual(speech.render(heart, TEXT, 1.0, ahead=ahead)[3], "kokoro/af_heart")
        self.assertEqual(m.voice.judgement.verdict(), kokoro_voice.TOO_SLOW)
        self.assertEqual(heart.spoken_by_now({}), "Kokoro", "this reading is still Kokoro's")
        # The next reading is the backup's, and the picker and the reply say why.
        for ahead in (None, 2.0):
            spoken = speech.render(heart, TEXT, 1.0, ahead=ahead)
            self.assertEqual(spoken[3:], ("espeak/en-us+f1", "espeak-ng en-us+f1 (%s)" % kokoro_voice.TOO_SLOW))
        self.assertEqual(heart.spoken_by_now({}), "festival slt (%s)" % kokoro_voice.TOO_SLOW)
        self.assertEqual(len(m.spoken()), 5)
        # Judged again after a while: the next reading is the model's again.
        clock[0] += kokoro_judgement.RETRY_SECONDS
        self.assertEqual(speech.render(heart, TEXT, 1.0, ahead=2.0)[3], "espeak/en-us+f1", "not inside a reading")
        self.assertEqual(speech.render(heart, TEXT, 1.0)[3:], ("kokoro/af_heart", "Kokoro"))
        self.assertEqual(heart.spoken_by_now({}), "Kokoro")

    def test_slow_pieces_made_while_other_programs_held_the_cores_do_not_judge_the_machine(self):
        m = self.model()
        write(m, "worked", "2.4")
        write(m, "others", str(os.cpu_count() or 1))   # every core busy with other work
        speech, heart = self.reading(m)
        for _ in range(5):
            self.assertEqual(speech.render(heart, TEXT, 1.0)[3], "kokoro/af_heart")
        self.assertIsNone(m.voice.judgement.verdict())

    def test_the_machine_is_judged_on_several_pieces_made_while_it_was_not_busy(self):
        # Quick-session pieces of 3 s: (real-time factors, made while busy?) -> verdict
        cases = [([0.75], False, None),
                 ([0.75, 0.75], False, None),
                 ([0.75, 0.75, 0.75], False, kokoro_voice.TOO_SLOW),
                 ([0.75, 0.3, 0.3], False, None),
                 ([0.3, 0.75, 0.75], False, kokoro_voice.TOO_SLOW),
                 ([0.75] * 6, True, None),
                 ([2.5] * 3, True, kokoro_voice.TOO_SLOW),
                 ([0.4] * 6, True, None)]
        for rtfs, busy, verdict in cases:
            with self.subTest(rtfs=rtfs, busy=busy):
                voice = kokoro_voice.KokoroVoice(self.model().home)
                for rtf in rtfs:
                    voice.judge(8, False, rtf * 3.0, 3.0, len(TEXT), False, busy)
                self.assertEqual(voice.judgement.verdict(), verdict)

    def test_a_piece_was_made_on_a_busy_machine_when_the_other_programs_left_its_threads_no_cores(self):
        # (cores other programs kept busy, the piece's threads, the machine's cores) -> busy?
        cases = [((20.0, 8, 15), True), ((7.5, 8, 15), True), ((2.0, 8, 15), False), ((1.5, 2, 4), False),
                 ((3.0, 2, 4), True), ((None, 8, 15), False), ((True, 8, 15), False), ((float("nan"), 8, 15), False)]
        for args, busy in cases:
            with self.subTest(args=args):
                self.assertEqual(kokoro_judgement.busy(*args), busy)

    def test_a_verdict_is_judged_again_later_and_a_machine_found_slow_again_waits_longer(self):
        clock = [0.0]
        judgement = kokoro_judgement.Judgement(lambda: clock[0])
        waits = []
        for _ in range(3):
            for _ in range(kokoro_judgement.PIECES):
                judgement.quick(0.9, False)
            self.assertEqual(judgement.verdict(), kokoro_voice.TOO_SLOW)
            waits.append(judgement.retry_in())
            clock[0] += waits[-1]
            self.assertIsNone(judgement.verdict())
        self.assertEqual(waits, [kokoro_judgement.RETRY_SECONDS * k for k in (1, 2, 4)])
        # Behind playback while other programs held the cores: busy, for now.
        judgement.behind(True)
        self.assertEqual(judgement.verdict(), kokoro_judgement.TOO_BUSY)
        self.assertEqual(judgement.retry_in(), kokoro_judgement.BUSY_RETRY)

    def test_two_readings_at_once_each_take_their_own_pieces_timing(self):
        # A reading's piece is held up after it came (here in its log line)
        # while another reading's piece comes: each is noted with the reply
        # that came with its own audio, not the helper's latest.
        m = self.model()
        m.voice.load("af_heart")
        real_info = kokoro_voice.log.info
        other_done = threading.Event()

        def info(*args):
            if threading.current_thread().name == "first":
                other_done.wait(30)
            real_info(*args)

        with mock.patch.object(kokoro_voice.log, "info", side_effect=info):
            first = threading.Thread(target=m.voice.speak, args=("af_heart", "slow " + TEXT, 1.0), name="first")
            first.start()
            self.assertTrue(wait_until(lambda: len(m.spoken()) == 1))
            time.sleep(0.2)                            # its reply is in
            m.voice.speak("af_heart", "quick " + TEXT, 1.0, 60.0)
            other_done.set()
            first.join(30)
        self.assertAlmostEqual(m.voice.pace.rtf[False], 2.9 / 3.0)
        self.assertAlmostEqual(m.voice.pace.rtf[True], 0.1)

    def test_read_ahead_fallen_behind_for_being_made_too_slowly_hands_the_voices_to_their_backups(self):
        # Lean pieces of 3 s of audio: (seconds the model took, came after
        # playback reached it?) in turn -> the voices' problem. Late only for
        # being asked late, or slow with time to spare, is not behind.
        slow, quick = 2.4, 0.6
        cases = [([(slow, True), (slow, True)], False, kokoro_voice.TOO_SLOW),
                 ([(slow, True), (slow, True)], True, kokoro_judgement.TOO_BUSY),
                 ([(quick, True)] * 4, False, None),
                 ([(slow, False)] * 4, False, None),
                 ([(slow, True), (slow, False), (slow, True)], False, None)]
        for pieces, busy, problem in cases:
            with self.subTest(pieces=pieces, busy=busy):
                voice = kokoro_voice.KokoroVoice(self.model().home)
                for took, late in pieces:
                    voice.judge(2, True, took, 3.0, len(TEXT), late, busy)
                self.assertEqual(voice.judgement.verdict(), problem)

    def test_the_model_is_judged_on_its_own_time_not_on_a_wait_for_its_turn(self):
        m = self.model(delay=2.2)                      # 2.2 s a request, 0.5 s of it the model's
        write(m, "worked", "0.5")
        for _ in range(kokoro_judgement.PIECES):
            m.voice.speak("af_heart", TEXT, 1.0)
        self.assertIsNone(m.voice.judgement.verdict())

    def test_an_unload_while_the_model_loads_leaves_it_to_load_again(self):
        m = self.model()
        with open(os.path.join(m.home, "venv", "bin", "load-delay"), "w") as f:
            f.write("30")
        loading = threading.Thread(target=lambda: self.assertRaises(kokoro_voice.KokoroError, m.voice.load, "af_heart"))
        loading.start()
        self.assertTrue(wait_until(lambda: bool(m.asked())), "the load never reached the helper")
        m.voice.close_helper()
        loading.join(30)
        self.assertIsNone(m.voice.problem, "an unload is not a model that does not load")
        os.unlink(os.path.join(m.home, "venv", "bin", "load-delay"))
        m.voice.load("af_heart")
        self.assertEqual(m.voice.speak("af_heart", TEXT, 1.0)[0], 24000)

    def test_model_files_removed_under_a_running_helper_end_it_and_the_backup_reads(self):
        m = self.model()
        speech, heart = self.reading(m)
        self.assertEqual(speech.render(heart, TEXT, 1.0)[3], "kokoro/af_heart")
        process = m.voice._helper.proc
        model_file = os.path.join(m.home, kokoro_voice.MODEL_FILE)
        os.unlink(model_file)
        self.assertEqual(heart.spoken_by_now({}), "festival slt (the Kokoro voices are not installed)",
                         "named so before a reading finds it")
        self.assertEqual(speech.render(heart, TEXT, 1.0)[3], "espeak/en-us+f1")
        self.assertEqual(m.voice.failure, "the Kokoro voices are not installed")
        self.assertIsNotNone(process.poll(), "the helper reading from deleted files has ended")
        open(model_file, "w").close()                  # installed again: the model reads again
        self.assertEqual(speech.render(heart, TEXT, 1.0)[3], "kokoro/af_heart")


    def test_the_neural_voice_removed_under_the_running_engine_is_no_longer_listed(self):
        if voice_table.NEURAL_ID not in voice_table.VOICES:
            self.skipTest("the neural voice is not installed")
        listed = lambda: [v["id"] for e in voice_table.language_list() for v in e["voices"]]
        self.assertIn(voice_table.NEURAL_ID, listed())
        with mock.patch.object(neural_voice.NeuralVoice, "available", return_value="not installed"):
            self.assertNotIn(voice_table.NEURAL_ID, listed())


class Spinning(unittest.TestCase):
    def test_a_runs_threads_spin_only_on_cores_the_machines_other_work_leaves_free(self):
        # (threads, cores, load average, QUORLINE_KOKORO_SPIN) -> spin?
        cases = [((8, 15, 0.5, ""), True), ((8, 15, 20.0, ""), False), ((8, 9, 0.0, ""), False),
                 ((8, 15, 0.0, "0"), False)]
        for args, spin in cases:
            with self.subTest(args=args):
                self.assertEqual(kokoro_threads.spinning(*args), spin)

class LeanThreads(unittest.TestCase):
    def test_read_ahead_takes_a_thread_more_only_while_it_cannot_keep_ahead_with_a_margin(self):
        # (threads now, their real-time factor, a count set by hand) -> the next count
        cases = [(1, 0.5, "", None), (1, 0.85, "", None), (1, 0.97, "", 2), (2, 0.95, "", 3), (4, 0.99, "", None),
                 (1, 0.97, "1", None)]
        for count, rtf, fixed, more in cases:
            with self.subTest(count=count, rtf=rtf, fixed=fixed):
                with mock.patch.dict(os.environ, {"QUORLINE_KOKORO_THREADS": "8", "QUORLINE_KOKORO_LEAN_THREADS": fixed}):
                    self.assertEqual(kokoro_threads.more_lean_threads(count, rtf), more)
        with mock.patch.dict(os.environ, {"QUORLINE_KOKORO_THREADS": "2", "QUORLINE_KOKORO_LEAN_THREADS": ""}):
            self.assertIsNone(kokoro_threads.more_lean_threads(1, 0.97), "as many as the quick session")


if __name__ == "__main__":
    unittest.main()
