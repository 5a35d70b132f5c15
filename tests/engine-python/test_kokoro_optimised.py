"""The optimised copy of the Kokoro model a launch loads in place of the model
itself: kept in the engine's folder under a name for the model and runtime,
used only while its sha256 is the one written beside it (checked once, then
by the file's size and times)."""

import os
import tempfile
import unittest
from unittest import mock

import kokoro_copies


class Runtime:
    """onnxruntime's part here: a session given optimized_model_filepath writes
    the optimised graph there (`fail`: it raises after a part of it)."""

    class GraphOptimizationLevel:
        ORT_ENABLE_EXTENDED = 2

    class SessionOptions:
        optimized_model_filepath = ""

        def add_session_config_entry(self, key, value):
            pass

    def __init__(self, fail=False):
        self.fail = fail

    def InferenceSession(self, source, sess_options, providers):
        if not isinstance(source, bytes):                  # a graph given as it stands
            with open(source, "rb") as f:
                source = f.read()
        with open(sess_options.optimized_model_filepath, "wb") as out:
            out.write(b"optimised " + source)
        if self.fail:
            raise RuntimeError("out of memory")


class OptimisedCopy(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.source = os.path.join(self.dir.name, "model.onnx")
        with open(self.source, "wb") as f:
            f.write(b"graph" * 1000)
        patch = mock.patch.dict(os.environ, {"QUORLINE_DATA_DIR": os.path.join(self.dir.name, "support")})
        patch.start()
        self.addCleanup(patch.stop)

    def test_a_written_copy_is_whole_until_a_byte_of_it_changes(self):
        path = kokoro_copies.optimised_path(self.source, "1.32.0")
        self.assertTrue(path.startswith(os.path.join(self.dir.name, "support", "kokoro-cache") + os.sep))
        self.assertFalse(kokoro_copies.whole_copy(path))
        kokoro_copies.write_optimised(Runtime(), self.source, path)
        self.assertTrue(kokoro_copies.whole_copy(path))
        self.assertEqual(sorted(os.listdir(os.path.dirname(path))), sorted([os.path.basename(path), os.path.basename(path) + ".sha256"]))
        # Checked once, the next launches go by the file's stamp, not its bytes.
        with mock.patch.object(kokoro_copies, "sha256_of", side_effect=AssertionError("read again")):
            self.assertTrue(kokoro_copies.whole_copy(path))
        with open(path, "r+b") as f:
            f.seek(3)
            f.write(b"X")
        st = os.stat(path)
        os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + 1_000_000_000))  # written a second later
        self.assertFalse(kokoro_copies.whole_copy(path))
        self.assertFalse(kokoro_copies.whole_copy(path))

    def test_a_copy_left_half_written_is_never_taken_for_one(self):
        path = kokoro_copies.optimised_path(self.source, "1.32.0")
        with self.assertRaises(RuntimeError):
            kokoro_copies.write_optimised(Runtime(fail=True), self.source, path)
        self.assertFalse(kokoro_copies.whole_copy(path))
        self.assertEqual(os.listdir(os.path.dirname(path)), [])

    def test_another_model_or_runtime_has_a_copy_of_its_own_that_replaces_the_old_and_no_folder_none(self):
        path = kokoro_copies.optimised_path(self.source, "1.32.0")
        self.assertNotEqual(path, kokoro_copies.optimised_path(self.source, "1.33.0"))
        kokoro_copies.write_optimised(Runtime(), self.source, path)
        with open(self.source, "ab") as f:
            f.write(b"more")
        newer = kokoro_copies.optimised_path(self.source, "1.32.0")
        self.assertNotEqual(path, newer)
        # The copy of the model as it was goes once the new one is written.
        kokoro_copies.write_optimised(Runtime(), self.source, newer)
        self.assertEqual(sorted(os.listdir(os.path.dirname(path))),
                         sorted([os.path.basename(newer), os.path.basename(newer) + ".sha256"]))
        with mock.patch.dict(os.environ, {"QUORLINE_DATA_DIR": ""}):
            self.assertIsNone(kokoro_copies.optimised_path(self.source, "1.32.0"))

    def test_the_first_pieces_copy_and_read_aheads_keep_each_other_and_drop_an_older_rewrite(self):
        plain = kokoro_copies.optimised_path(self.source, "1.32.0")
        quick = kokoro_copies.optimised_path(self.source, "1.32.0", kokoro_copies.QUICK_GRAPH)
        older = kokoro_copies.optimised_path(self.source, "1.32.0", "quick0")
        self.assertEqual(len({plain, quick, older}), 3)
        kokoro_copies.write_optimised(Runtime(), self.source, older)
        kokoro_copies.write_optimised(Runtime(), self.source, plain, keep=[quick])
        kokoro_copies.write_optimised(Runtime(), self.source, quick, lambda source: b"rewritten", keep=[plain])
        self.assertEqual(sorted(os.listdir(os.path.dirname(plain))),
                         sorted(os.path.basename(p) + end for p in (plain, quick) for end in ("", ".sha256")))
        self.assertTrue(kokoro_copies.whole_copy(plain) and kokoro_copies.whole_copy(quick))
        with open(quick, "rb") as f:
            self.assertEqual(f.read(), b"optimised rewritten")


if __name__ == "__main__":
    unittest.main()
