"""The real Kokoro helper with its phonemes' process stopped (SIGSTOP)
between two pieces of a reading: the helper starts that process afresh and
the next piece is read by the model, not put on hold as a stalled helper;
and a stopped phonemes' process never outlives the helper."""

import os
import signal
import time
import unittest

import kokoro_voice
from running_engine import RunningEngine
from test_engine_faults import SENTENCES, cmdline, kokoro_installed
from test_engine_paths import alive, helpers_of

# The stopped process is started afresh within this of the next piece's ask
# (the engine takes a helper whose work stands still for 3 s for stalled).
AFTER_RESTART = 5.0


def started_seconds_ago(pid):
    """How long ago the process started, from its start time in /proc."""
    with open("/proc/%d/stat" % pid) as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/uptime") as f:
        uptime = float(f.read().split()[0])
    return uptime - start_ticks / os.sysconf("SC_CLK_TCK")


class StoppedPhonemes(unittest.TestCase):
    def setUp(self):
        self.assertTrue(kokoro_installed(), "the Kokoro model is not installed (scripts/setup)")
        self.voice = kokoro_voice.KokoroVoice()
        self.addCleanup(self.voice.close)
        self.voice.load("af_heart")
        self.helper = self.voice._helper.proc.pid
        self.stopped = []
        self.addCleanup(self.resume)

    def resume(self):
        for pid in self.stopped:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def phonemes(self):
        """The helper's phonemes' process, or None."""
        found = [p for p in helpers_of(self.helper) if "--phonemes" in cmdline(p)]
        return found[0] if found else None

    def speak(self, text):
        rate, pcm, _words = self.voice.speak("af_heart", text, 1.0, 30.0)
        self.assertTrue(pcm, "no audio for %r" % text)

    def stop_phonemes(self):
        self.assertTrue(RunningEngine.wait_for(lambda: self.phonemes() is not None, 30), "no phonemes' process")
        pid = self.phonemes()
        self.stopped.append(pid)
        os.kill(pid, signal.SIGSTOP)
        self.assertTrue(RunningEngine.wait_for(lambda: stopped(pid), 10))
        return pid

    def test_the_next_piece_is_read_by_the_model_once_the_stopped_process_is_started_afresh(self):
        started = time.monotonic()
        self.speak(SENTENCES[0])                       # the reading's first piece
        first = time.monotonic() - started
        old = self.stop_phonemes()
        asked = time.monotonic()
        try:
            self.speak(SENTENCES[1])
        except kokoro_voice.KokoroError as e:
            self.fail("the piece after the stop was not read by the model: %s" % e)
        second = time.monotonic() - asked
        new = self.phonemes()
        self.assertIsNotNone(new, "no phonemes' process after the restart")
        self.assertNotEqual(new, old)
        # Started afresh as the piece was asked, not after a stall's wait.
        restart = second - started_seconds_ago(new)
        self.assertLessEqual(restart, AFTER_RESTART, "seconds from the ask to the fresh process")
        self.assertTrue(RunningEngine.wait_for(lambda: not alive(old), 5), "the stopped process was left")
        # Not put on hold: the piece after it is the model's too.
        self.speak(" ".join(reversed(SENTENCES)))
        print("started afresh %.1f s after the ask; the piece took %.1f s (the one before %.1f s)" %
              (restart, second, first))

    def test_a_stopped_phonemes_process_ends_with_its_helper(self):
        self.speak(SENTENCES[0])
        old = self.stop_phonemes()
        os.kill(self.helper, signal.SIGKILL)           # as the engine ends a helper it gave up on
        self.assertTrue(RunningEngine.wait_for(lambda: not alive(old), 10),
                        "the stopped phonemes' process outlived its helper")
        self.voice.close()
        self.assertEqual([p for p in helpers_of(self.helper) if alive(p)], [])


def stopped(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("T", "t")
    except OSError:
        return False


if __name__ == "__main__":
    unittest.main()
