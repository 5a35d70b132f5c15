"""The Kokoro helper on the installed model, in the model's own environment
(scripts/setup-kokoro): the graph rewritten for the first pieces, whose
rewritten steps give what the steps they replaced gave (only a square of a
sine, an int8 convolution of a small kernel as the quantiser leaves it,
and an STFT) and which still speaks each token for as many frames, as does
read-ahead's;
and the helper, a real child process, ending cleanly whatever its threads
are doing, and timing its read-ahead session before a reading. Skips itself
without that environment."""

import json
import os
import re
import selectors
import subprocess
import sys
import tempfile
import threading
import unittest
import unittest.mock
import weakref

try:
    import numpy
    import onnx
    import onnxruntime
    from onnx import TensorProto, helper, numpy_helper
except ImportError:                               # not the model's Python
    onnx = None

import kokoro_copies
import kokoro_graph
import kokoro_model

HOME = os.environ.get("QUORLINE_KOKORO_HOME", "/opt/quorline/kokoro")


def session(model):
    options = onnxruntime.SessionOptions()
    options.intra_op_num_threads = 2
    options.log_severity_level = 3
    return onnxruntime.InferenceSession(model.SerializeToString(), options, providers=["CPUExecutionProvider"])


def graph(nodes, outputs, constants):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 3, None])
    made = helper.make_graph(
        [helper.make_node(op, ins, outs, name="n%d" % i) for i, (op, ins, outs) in enumerate(nodes)], "g", [x],
        [helper.make_tensor_value_info(o, TensorProto.FLOAT, None) for o in outputs],
        [numpy_helper.from_array(numpy.array(v, dtype=numpy.float32), k) for k, v in constants.items()])
    return helper.make_model(made, opset_imports=[helper.make_opsetid("", 17)])


def int8_convolution(weights, bias, scaled_by="x_scale", second=None):
    """A float convolution of x as the quantiser leaves it: x quantised as it
    runs, the weights in uint8, the bias quantised to the input's scale (or
    none), the sum cast and scaled back. `second`: more weights for another
    convolution of the same quantised x."""
    def quantised(w, name):
        low, high = min(float(w.min()), 0.0), max(float(w.max()), 0.0)
        scale = numpy.float32((high - low) / 255)
        zero = numpy.uint8(round(-low / scale))
        q = numpy.clip(numpy.round(w / scale) + zero, 0, 255).astype(numpy.uint8)
        return [numpy_helper.from_array(q, name + "_q"), numpy_helper.from_array(numpy.array(scale), name + "_scale"),
                numpy_helper.from_array(numpy.array(zero), name + "_zero")]

    def conv(w, name):
        k = w.shape[2]
        return [helper.make_node("Mul", [scaled_by, name + "_scale"], [name + "_s"], name=name + "_scales"),
                helper.make_node("ConvInteger", ["xq", name + "_q", "x_zero", name + "_zero"], [name + "_i"],
                                 name=name, kernel_shape=[k], pads=[k // 2, k // 2])]

    nodes = [helper.make_node("DynamicQuantizeLinear", ["x"], ["xq", "x_scale", "x_zero"], name="quantise")]
    nodes += conv(weights, "w")
    summed = "w_i"
    constants = quantised(weights, "w") + [numpy_helper.from_array(numpy.array(2.0, dtype=numpy.float32), "two"),
                                          numpy_helper.from_array(numpy.array([1, -1, 1]), "shape")]
    if bias is not None:
        constants.append(numpy_helper.from_array(bias, "b"))
        nodes += [helper.make_node("Div", ["b", "w_s"], ["bd"], name="bias_div"),
                  helper.make_node("Floor", ["bd"], ["bf"], name="bias_floor"),
                  helper.make_node("Cast", ["bf"], ["bi"], name="bias_cast", to=TensorProto.INT32),
                  helper.make_node("Reshape", ["bi", "shape"], ["br"], name="bias_shape"),
                  helper.make_node("Add", ["w_i", "br"], ["w_sum"], name="bias_add")]
        summed = "w_sum"
    nodes += [helper.make_node("Cast", [summed], ["w_f"], name="cast_back", to=TensorProto.FLOAT),
              helper.make_node("Mul", ["w_f", "w_s"], ["y"], name="scale_back")]
    outputs = ["y"]
    if second is not None:
        constants += quantised(second, "v")
        nodes += conv(second, "v") + [
            helper.make_node("Cast", ["v_i"], ["v_f"], name="cast_back_v", to=TensorProto.FLOAT),
            helper.make_node("Mul", ["v_f", "v_s"], ["z"], name="scale_back_v")]
        outputs.append("z")
    channels = weights.shape[1]
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, channels, None])
    made = helper.make_graph(nodes, "g", [x], [helper.make_tensor_value_info(o, TensorProto.FLOAT, None) for o in outputs],
                             constants)
    return helper.make_model(made, opset_imports=[helper.make_opsetid("", 17)])


def decoded_weights(model, name):
    value = {i.name: numpy_helper.to_array(i) for i in model.graph.initializer}
    return (value[name + "_q"].astype(numpy.float32) - numpy.float32(value[name + "_zero"])) * value[name + "_scale"]


def float_convolution(weights, bias, x):
    """What a float Conv of `weights` (and `bias`) gives for x."""
    inputs = ["x", "w"] + (["b"] if bias is not None else [])
    k = weights.shape[2]
    made = helper.make_graph(
        [helper.make_node("Conv", inputs, ["y"], kernel_shape=[k], pads=[k // 2, k // 2])], "g",
        [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, weights.shape[1], None])],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, None)],
        [numpy_helper.from_array(weights, "w")] + ([numpy_helper.from_array(bias, "b")] if bias is not None else []))
    return session(helper.make_model(made, opset_imports=[helper.make_opsetid("", 17)])).run(None, {"x": x})[0]


@unittest.skipIf(onnx is None, "not run in the Kokoro model's environment")
class FloatConvolutions(unittest.TestCase):
    def test_a_small_int8_kernel_becomes_the_float_convolution_of_its_weights_as_quantised(self):
        rng = numpy.random.default_rng(7)
        w = rng.standard_normal((6, 4, 5)).astype(numpy.float32)
        big = rng.standard_normal((6, 4, 9)).astype(numpy.float32)
        b = rng.standard_normal(6).astype(numpy.float32)
        x = rng.standard_normal((1, 4, 300)).astype(numpy.float32) * 3
        cases = [                                  # label, bias, model, most weights, convolutions made float
            ("with its bias", b, int8_convolution(w, b), 200, 1),
            ("without a bias", None, int8_convolution(w, None), 200, 1),
            ("a kernel over the most", b, int8_convolution(w, b), 100, 0),
            ("its input also quantised for a larger kernel", b, int8_convolution(w, b, second=big), 200, 1),
            ("scaled back by another scale", b, int8_convolution(w, b, scaled_by="two"), 200, 0),
        ]
        for label, bias, model, most, made in cases:
            with self.subTest(label):
                before = session(model).run(None, {"x": x})
                expected = float_convolution(decoded_weights(model, "w"), bias, x)
                rewriter = kokoro_graph.Rewriter(model)
                self.assertEqual(rewriter.float_convolutions(most), made)
                rewriter.dead_steps()
                rewriter.unused_constants()
                after = session(model).run(None, {"x": x})
                self.assertEqual(sum(n.op_type == "ConvInteger" for n in model.graph.node), len(before) - made)
                if made:
                    numpy.testing.assert_allclose(after[0], expected, rtol=1e-4, atol=1e-4)
                    # The int8 path differed from it only by the input's rounding.
                    self.assertLess(numpy.abs(before[0] - expected).max(), 0.05 * numpy.abs(expected).max())
                else:
                    numpy.testing.assert_array_equal(after[0], before[0])
                for a, b_ in zip(before[1:], after[1:]):   # the other convolution as it was
                    numpy.testing.assert_array_equal(a, b_)


def framed_transform(signal_shape, onesided=1, window_made=False):
    """The STFT of x by a Hann window of 20, 5 samples a step (the window a
    constant, or made by a step as the graph runs)."""
    window = (0.5 - 0.5 * numpy.cos(2 * numpy.pi * numpy.arange(20) / 20)).astype(numpy.float32)
    nodes = [helper.make_node("Identity", ["hann"], ["window"])] if window_made else []
    nodes.append(helper.make_node("STFT", ["x", "step", "window" if window_made else "hann", "length"], ["y"],
                                  onesided=onesided, name="stft"))
    made = helper.make_graph(
        nodes, "g", [helper.make_tensor_value_info("x", TensorProto.FLOAT, signal_shape)],
        [helper.make_tensor_value_info("y", TensorProto.FLOAT, None)],
        [numpy_helper.from_array(numpy.array(5, dtype=numpy.int64), "step"), numpy_helper.from_array(window, "hann"),
         numpy_helper.from_array(numpy.array(20, dtype=numpy.int64), "length")])
    return helper.make_model(made, opset_imports=[helper.make_opsetid("", 17)])


@unittest.skipIf(onnx is None, "not run in the Kokoro model's environment")
class FramedTransforms(unittest.TestCase):
    def test_an_stft_becomes_a_convolution_whose_bins_near_zero_round_as_the_runtimes(self):
        rng = numpy.random.default_rng(3)
        cases = [                                  # label, model, signal shape, STFTs rewritten
            ("a batch of two signals", framed_transform([2, None]), (2, 403), 1),
            ("a signal of one channel", framed_transform([1, None, 1]), (1, 403, 1), 1),
            ("a two-sided transform", framed_transform([1, None], onesided=0), (1, 403), 0),
            ("a window made as it runs", framed_transform([1, None], window_made=True), (1, 403), 0),
        ]
        for label, model, shape, made in cases:
            with self.subTest(label):
                noise = rng.standard_normal(shape).astype(numpy.float32)
                # A frame of one value: every bin but the first two is rounding alone.
                level = numpy.full(shape, -0.0123, dtype=numpy.float32)
                before = [session(model).run(None, {"x": x})[0] for x in (noise, level)]
                self.assertEqual(kokoro_graph.Rewriter(model).framed_transforms(), made)
                self.assertEqual(sum(n.op_type == "STFT" for n in model.graph.node), 1 - made)
                after = [session(model).run(None, {"x": x})[0] for x in (noise, level)]
                for b, a in zip(before, after):
                    self.assertEqual(a.shape, b.shape)
                numpy.testing.assert_allclose(after[0], before[0], rtol=0, atol=2e-5)
                # The phase taken from a bin of rounding is its two signs.
                numpy.testing.assert_array_equal(numpy.sign(after[1]), numpy.sign(before[1]))


@unittest.skipIf(onnx is None, "not run in the Kokoro model's environment")
class SquaredSines(unittest.TestCase):
    def test_a_sine_only_squared_becomes_the_polynomial_and_gives_the_same_values(self):
        snake = [("Mul", ["x", "alpha"], ["ax"]), ("Sin", ["ax"], ["s"]), ("Pow", ["s", "two"], ["y"])]
        alpha = numpy.array([[[0.3], [1.0], [7.5]]], dtype=numpy.float32)
        cases = [
            ("a snake activation", snake, ["y"], {"alpha": alpha, "two": 2.0}, 1),
            ("a cube", [("Sin", ["x"], ["s"]), ("Pow", ["s", "three"], ["y"])], ["y"], {"three": 3.0}, 0),
            ("a sine used twice", [("Sin", ["x"], ["s"]), ("Pow", ["s", "two"], ["y"]), ("Add", ["s", "x"], ["z"])],
             ["y", "z"], {"two": 2.0}, 0),
            ("a sine the graph gives out", [("Sin", ["x"], ["s"]), ("Pow", ["s", "two"], ["y"])], ["s", "y"],
             {"two": 2.0}, 0),
        ]
        # Around zero, at multiples of half a period and far out, both signs.
        edges = numpy.pi / 2 * numpy.arange(-25, 26)
        x = numpy.concatenate([numpy.linspace(-40, 40, 20001), edges, edges + 1e-4, [0.0, -0.0]])
        x = numpy.stack([x, -x, x / 7]).astype(numpy.float32)[None]
        for label, nodes, outputs, constants, rewritten in cases:
            with self.subTest(label):
                model = graph(nodes, outputs, constants)
                before = session(model).run(None, {"x": x})
                self.assertEqual(kokoro_graph.quicker(model),
                                 {"squared sines": rewritten, "float convolutions": 0, "framed transforms": 0,
                                  "opening pad": 0})
                self.assertEqual(sum(n.op_type == "Sin" for n in model.graph.node), 1 - rewritten)
                after = session(model).run(None, {"x": x})
                # As near as float32 holds the argument: a sine of 300 is known to 2e-5.
                tolerance = 2e-6 + 1e-7 * numpy.abs(x * alpha)
                for a, b in zip(before, after):
                    self.assertTrue(numpy.all(numpy.abs(b - a) <= tolerance), numpy.abs(b - a).max())

    def test_the_installed_model_rewritten_speaks_each_token_as_long_and_as_loud(self):
        source = os.path.join(HOME, "model", "kokoro-v1.0.int8.onnx")
        if not os.path.exists(source):
            self.skipTest("the Kokoro model is not installed")
        quick = onnx.load_from_string(kokoro_copies.quick_graph(source))
        ahead = onnx.load_from_string(kokoro_copies.ahead_graph(source))
        count = lambda model, op: sum(n.op_type == op for n in model.graph.node)
        self.assertEqual(count(quick, "Sin"), 3)   # the source's and the phase's
        self.assertEqual(count(quick, "ConvInteger"), 87 - 45)  # the decoder's small kernels
        self.assertEqual([count(quick, "STFT"), count(ahead, "STFT"), count(ahead, "ConvInteger")], [0, 0, 87])
        style = numpy.fromfile(os.path.join(HOME, "voices", "af_heart.bin"), dtype=numpy.float32)
        with open(os.path.join(HOME, "model", "vocab.json"), encoding="utf-8") as f:
            vocab = json.load(f)
        tokens = [vocab[c] for c in "ðə ˈOld lˈIthWs stˈʊd ɐt ðə ˈɛʤ"]      # "The old lighthouse stood at the edge"
        feed = {"tokens": numpy.array([[0] + tokens + [0]], dtype=numpy.int64),
                "style": style.reshape(510, 256)[len(tokens)].reshape(1, 256),
                "speed": numpy.array([1.0], dtype=numpy.float32)}
        wave, frames = session(onnx.load(source)).run(["audio", "durations"], feed)
        level = lambda w: 20 * numpy.log10(numpy.sqrt(numpy.mean(numpy.square(w))))
        # Loud and quiet in the same places: the energy of each 20 ms.
        energy = lambda w: numpy.square(w.ravel()[:w.size // 480 * 480]).reshape(-1, 480).mean(axis=1)
        whole = {"lead": numpy.array([kokoro_graph.WHOLE_LEAD], dtype=numpy.int64)}
        for label, model, more in (("first pieces'", quick, whole), ("read-ahead's", ahead, {})):
            with self.subTest(label):
                rewritten_wave, rewritten_frames = session(model).run(["audio", "durations"], dict(feed, **more))
                numpy.testing.assert_array_equal(rewritten_frames, frames)
                self.assertEqual(rewritten_wave.shape, wave.shape)
                self.assertLess(abs(level(rewritten_wave) - level(wave)), 0.5)
                self.assertGreater(numpy.corrcoef(energy(wave), energy(rewritten_wave))[0, 1], 0.98)
        # A piece a listener waits for: the decoder starts 6 frames before
        # the first token, and from there it says and times every token as before.
        with self.subTest("a lead of 6 frames"):
            short_wave, short_frames = session(quick).run(
                ["audio", "durations"], dict(feed, lead=numpy.array([6], dtype=numpy.int64)))
            self.assertGreater(frames[0, 0], 6)
            numpy.testing.assert_array_equal(short_frames, numpy.concatenate([[[6]], frames[:, 1:]], axis=1))
            self.assertEqual(short_wave.size, short_frames.sum() * 600)
            spoken, short_spoken = wave.ravel()[frames[0, 0] * 600:], short_wave.ravel()[6 * 600:]
            self.assertGreater(numpy.corrcoef(energy(spoken), energy(short_spoken))[0, 1], 0.98)


@unittest.skipIf(onnx is None or not os.path.exists(os.path.join(HOME, "model")), "the Kokoro model is not installed")
class ReadAheadSessions(unittest.TestCase):
    def test_a_read_ahead_session_opened_again_during_a_reading_lets_the_one_it_replaced_go_first(self):
        # A reading leaves the helper no quiet moment, so each session's
        # timing is still waiting when a slow machine opens the next one;
        # opening one takes twice its memory for a moment.
        env = dict(QUORLINE_KOKORO_THREADS="4", QUORLINE_KOKORO_SPIN="0", QUORLINE_KOKORO_LEAN_THREADS="")
        with tempfile.TemporaryDirectory() as data, unittest.mock.patch.dict(os.environ, env, QUORLINE_DATA_DIR=data):
            model = kokoro_model.Model(HOME)
            self.addCleanup(model.phonemes.close)
            model.quiet.clear()
            self.addCleanup(self.timings_end, model)
            style, replaced, held_at_opening = model.style("af_heart"), [], []
            opening = model.open_session

            def opened(count, spin, path=None):
                held_at_opening.append([r() is not None for r in replaced])
                return opening(count, spin, path)
            model.open_session = opened
            for count in (1, 2, 3):
                model.lean_ready.clear()
                threading.Thread(target=model.open_lean, args=(style, count), daemon=True).start()
                self.assertTrue(model.lean_ready.wait(120))
                self.assertEqual(model.threads.get(model.lean), count)
                replaced.append(weakref.ref(model.lean))
            self.assertEqual(held_at_opening, [[], [False], [False, False]])
            self.assertEqual([r() is None for r in replaced], [True, True, False])


    def test_the_read_ahead_session_opens_only_once_the_first_pieces_reply_is_out(self):
        # Its opening holds the interpreter for a moment: begun as the first
        # piece's samples were made, it held up their levelling and writing,
        # and so the first sound of a reading asked just after a launch.
        import kokoro_helper
        env = dict(QUORLINE_KOKORO_THREADS="2", QUORLINE_KOKORO_SPIN="0", QUORLINE_KOKORO_LEAN_THREADS="1")
        with tempfile.TemporaryDirectory() as data, unittest.mock.patch.dict(os.environ, env, QUORLINE_DATA_DIR=data):
            model = kokoro_model.Model(HOME)
            self.addCleanup(model.phonemes.close)
            self.addCleanup(self.timings_end, model)
            opened_before_out = []

            class Out:
                def write(self, data):
                    opened_before_out.append(model.served.is_set())

                def flush(self):
                    pass
            server = kokoro_helper.Server(Out())
            server.model = model
            server.serve(b'{"load": "af_heart"}\n')
            self.assertFalse(model.served.is_set(), "a load is no piece")
            server.serve(json.dumps({"voice": "af_heart", "text": "Hello there.", "waited": True}).encode() + b"\n")
            self.assertEqual(len(opened_before_out), 3)        # the load's reply, the piece's head and samples
            self.assertFalse(any(opened_before_out), "the session could open before the piece's reply was out")
            self.assertTrue(model.served.is_set())

    @staticmethod
    def timings_end(model):
        """The waiting timings end, with nothing left for them to time: one
        run as the interpreter ends would end the process with it."""
        model.lean_rtf = 1.0
        model.quiet.set()


@unittest.skipIf(onnx is None or not os.path.exists(os.path.join(HOME, "model")), "the Kokoro model is not installed")
class HelperRuns(unittest.TestCase):
    def loaded(self, data):
        """The helper on the installed model, the model and af_heart loaded."""
        env = dict(os.environ, QUORLINE_DATA_DIR=data, QUORLINE_KOKORO_THREADS="2", QUORLINE_KOKORO_SPIN="0",
                   QUORLINE_KOKORO_LEAN_THREADS="1")
        helper = subprocess.Popen(
            [sys.executable, "-E", "-s", kokoro_model.PROGRAM, HOME],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.addCleanup(self.ended, helper)
        helper.stdin.write(b'{"load": "af_heart", "text": "Ready."}\n')
        helper.stdin.flush()
        self.assertEqual(json.loads(helper.stdout.readline()), {"ok": True})
        return helper

    @staticmethod
    def ended(helper):
        if helper.poll() is None:
            helper.kill()
            helper.wait()
        for pipe in (helper.stdin, helper.stdout, helper.stderr):
            pipe.close()

    def said(self, helper, pattern, log):
        """Reads the helper's log on into `log` (a bytearray) until `pattern`
        is found after what was read before; the match."""
        waiting = selectors.DefaultSelector()
        waiting.register(helper.stderr, selectors.EVENT_READ)
        start = len(log)
        while True:
            found = re.compile(pattern).search(bytes(log), start)
            if found:
                return found
            if not waiting.select(120):
                self.fail("the helper never said %r: %s" % (pattern, log.decode("utf-8", "replace")))
            more = os.read(helper.stderr.fileno(), 4096)
            if not more:
                self.fail("the helper ended before it said %r: %s" % (pattern, log.decode("utf-8", "replace")))
            log += more

    def speak(self, helper, text="Hello.", **more):
        helper.stdin.write(json.dumps(dict({"voice": "af_heart", "text": text}, **more)).encode() + b"\n")
        helper.stdin.flush()
        reply = json.loads(helper.stdout.readline())
        self.assertTrue(reply["ok"], reply)
        helper.stdout.read(2 * reply["samples"])
        return reply

    def test_a_piece_a_listener_waits_for_ends_the_read_ahead_timing_which_is_done_again_and_the_replies_say_its_speed(self):
        # So does read-ahead that plays in a few seconds (the piece after a
        # reading's first): neither waits for the timing.
        for asked in ({"waited": True}, {"soon": True}):
            with self.subTest(asked=asked), tempfile.TemporaryDirectory() as data:
                helper, log = self.loaded(data), bytearray()
                self.said(helper, rb"timing the read-ahead session\n", log)
                self.speak(helper, **asked)
                self.said(helper, rb"read-ahead timing ended by a request\n", log)
                timed = self.said(helper, rb"read-ahead timed at real-time factor ([0-9.]+)\n", log)
                reply = self.speak(helper)
                self.assertAlmostEqual(reply["ahead_rtf"], float(timed.group(1)), delta=0.006)
                self.assertGreater(reply["ahead_rtf"], 0)

    def test_the_read_ahead_session_is_timed_between_a_readings_pieces_which_leave_no_quiet_moment(self):
        # Pieces asked for one after another from the load on, as a reading
        # started at the engine's start asks for them: the engine learns the
        # session's speed from the first replies, and can leave the reading's
        # read-ahead to it from its start.
        sentence = "The long text is read aloud one sentence at a time, and the next is made while this one plays."
        with tempfile.TemporaryDirectory() as data:
            helper, log = self.loaded(data), bytearray()
            replies = [self.speak(helper, sentence, waited=True)]
            while "ahead_rtf" not in replies[-1] and len(replies) < 12:
                replies.append(self.speak(helper, sentence))
            self.assertTrue("ahead_rtf" in replies[-1], "no reply of %d said the read-ahead session's speed" % len(replies))
            timed = self.said(helper, rb"read-ahead timed at real-time factor ([0-9.]+)\n", log)
            self.assertAlmostEqual(replies[-1]["ahead_rtf"], float(timed.group(1)), delta=0.006)

    def test_a_piece_a_listener_waits_for_is_made_from_just_before_its_first_word(self):
        with tempfile.TemporaryDirectory() as data:
            # The first pieces' copy, as a launch before this one kept it.
            source = os.path.join(HOME, "model", kokoro_copies.MODEL_FILE)
            with unittest.mock.patch.dict(os.environ, QUORLINE_DATA_DIR=data):
                quick = kokoro_copies.optimised_path(source, onnxruntime.__version__, kokoro_copies.QUICK_GRAPH)
            kokoro_copies.write_optimised(onnxruntime, source, quick, kokoro_copies.quick_graph)
            helper = self.loaded(data)
            starts = {}
            for waited in (False, True):
                reply = self.speak(helper, "Hello there.", waited=waited)
                starts[waited] = (reply["words"][0]["s"], reply["samples"] / reply["rate"])
            (whole_start, whole_length), (start, length) = starts[False], starts[True]
            self.assertGreater(whole_start, 0.25)          # the opening pad, 0.35-0.45 s
            self.assertLessEqual(start, kokoro_model.LEAD_FRAMES * 0.025 + 0.01)
            self.assertAlmostEqual(whole_length - length, whole_start - start, delta=0.03)

    def test_input_closed_after_a_reading_ends_the_helper_cleanly_whatever_its_threads_do(self):
        with tempfile.TemporaryDirectory() as data:
            helper = self.loaded(data)
            self.speak(helper)
            # The read-ahead session and the optimised copies may be being made now.
            helper.stdin.close()
            err = helper.stderr.read().decode("utf-8", "replace")
            self.assertEqual(helper.wait(60), 0, err)
            self.assertNotIn("terminate called", err)


if __name__ == "__main__":
    unittest.main()
