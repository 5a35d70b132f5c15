"""The Kokoro graph rewritten for a reading's first pieces, before
onnxruntime optimises it into the copy their session loads.

The decoder's 48 snake activations, x + sin²(αx)/α, took a third of a first
piece on eight threads: the runtime's Sin is a plain loop on one thread.
Each sin² becomes steps the runtime spreads over every thread: its argument
reduced to half a period (sin² repeats every π), then a polynomial within
1e-6 of it, below what the int8 convolutions after it can tell.

The STFT of the harmonic source, the other step on one thread, is a plain
transform of each frame in turn. It becomes one convolution of the signal
with the transform's own response to each unit impulse, so each bin rounds
as the runtime's does: the phase taken from it turns on the rounding of
bins near zero (in a frame of one value, all but two), and a convolution of
the exact sines and cosines changed the sound by 1.7 dB. Read-ahead's copy
gets this rewrite alone: it is as cheap on one thread as on many.

The decoder makes every frame of the opening pad, 0.35-0.45 s of silence
and a fifth of a first piece, though the reader starts a piece a listener
waits for at its first word. An input, "lead", says how many of those frames
the decoder makes: the text and its prosody are worked out over the whole
pad as before (with fewer frames there, the model swallows a first short
word), and the decoder starts that many frames before the first token.

The model's convolutions are int8: each quantises its input as it runs,
and around each ConvInteger stand eight steps more (the input's scale, the
bias quantised again for it, the casts back). The small kernels run on the
decoder's longest runs, and there they took a third of a first piece.
Each becomes one float convolution of the weights as quantised, decoded
once here: the runtime's float kernel spreads over the threads, and only
the input's rounding to int8 goes. The large kernels, on short runs, stay
int8 and keep the copy small.
"""

import math
from typing import Any

# sin²(πr) = s·P(s) with s = r², |r| ≤ 1/2: P fitted to within 8e-7 in float32.
SQUARED_SINE = (9.869524806824405, -32.4651393226118, 42.643423657308915, -29.426263008615685, 10.58128250231946)

# The most weights an int8 convolution has to be made float: the decoder's
# kernels of 128 channels and fewer, 23 MB in float for 5.9 MB in int8.
SMALL_KERNEL = 200_000


# The decoder's inputs in the installed model, time last: the text's aligned
# features (a frame each) and its pitch and energy (two a frame).
DECODER_INPUTS = (("/encoder/MatMul_1_output_0", 1), ("/encoder/Reshape_output_0", 2),
                  ("/encoder/Reshape_1_output_0", 2))
# A "lead" of at least this many frames keeps the whole pad.
WHOLE_LEAD = 1 << 30


class Rewriter:
    def __init__(self, model: Any) -> None:
        import onnx
        self.onnx = onnx
        self.graph = model.graph
        self.made = 0

    def name(self, what: str) -> str:
        self.made += 1
        return "quicker/%s_%d" % (what, self.made)

    def constant(self, value: float) -> str:
        import numpy
        name = self.name("c")
        self.graph.initializer.append(self.onnx.numpy_helper.from_array(numpy.asarray(value, dtype=numpy.float32), name))
        return name

    def value(self, name: str) -> Any:
        """The constant array `name` holds, or None."""
        for init in self.graph.initializer:
            if init.name == name:
                return self.onnx.numpy_helper.to_array(init)
        for node in self.graph.node:
            if node.op_type == "Constant" and name in node.output:
                return self.onnx.numpy_helper.to_array(node.attribute[0].t)
        return None

    def producers(self) -> dict[str, Any]:
        return {name: node for node in self.graph.node for name in node.output}

    def consumers(self) -> dict[str, list[Any]]:
        out: dict[str, list[Any]] = {}
        for node in self.graph.node:
            for name in node.input:
                out.setdefault(name, []).append(node)
        return out

    def squared_sines(self) -> int:
        """Each Sin whose only use is its square becomes the polynomial, in
        the place of the Sin (the graph stays in order)."""
        uses = self.consumers()
        given = {o.name for o in self.graph.output}
        steps_for: dict[str, list[Any]] = {}           # Sin's name -> its steps
        gone: set[str] = set()
        for sin in [n for n in self.graph.node if n.op_type == "Sin"]:
            after = uses.get(sin.output[0], [])
            if len(after) != 1 or after[0].op_type != "Pow" or sin.output[0] in given:
                continue
            power = after[0]
            exponent = self.value(power.input[1])
            if exponent is None or exponent.size != 1 or float(exponent) != 2.0:
                continue
            steps: list[Any] = []

            def step(op: str, inputs: list[str], out: str | None = None) -> str:
                out = out or self.name(op.lower())
                steps.append(self.onnx.helper.make_node(op, inputs, [out], name=self.name(op)))
                return out

            t = step("Mul", [sin.input[0], self.constant(1.0 / math.pi)])
            r = step("Sub", [t, step("Floor", [step("Add", [t, self.constant(0.5)])])])  # sin²(πt) = sin²(πr), |r| ≤ 1/2
            s = step("Mul", [r, r])
            *rest, top = SQUARED_SINE
            p = self.constant(top)
            for c in reversed(rest):
                p = step("Add", [step("Mul", [p, s]), self.constant(c)])
            step("Mul", [p, s], out=power.output[0])
            steps_for[sin.name] = steps
            gone.add(power.name)
        self.replace_steps(steps_for, gone)
        return len(steps_for)

    def float_convolutions(self, most: int = SMALL_KERNEL) -> int:
        """Each int8 convolution of at most `most` weights, as the quantiser
        leaves it (its input quantised as it runs, its bias quantised to the
        input's scale, the sum cast and scaled back), becomes a float Conv of
        its input, its weights as quantised and its float bias. One of
        another shape is left alone."""
        import numpy
        made = self.producers()
        uses = self.consumers()
        replaced: dict[str, list[Any]] = {}
        gone: set[str] = set()

        def only_use(name: str, op: str) -> Any:
            after = uses.get(name, [])
            return after[0] if len(after) == 1 and after[0].op_type == op else None

        def made_by(name: str, op: str) -> Any:
            node = made.get(name)
            return node if node is not None and node.op_type == op else None

        for conv in [n for n in self.graph.node if n.op_type == "ConvInteger" and len(n.input) == 4]:
            quantised, weights, _, weight_zero = conv.input
            quantise = made_by(quantised, "DynamicQuantizeLinear")
            w, zero = self.value(weights), self.value(weight_zero)
            if quantise is None or w is None or zero is None or w.size > most or conv.input[2] != quantise.output[2]:
                continue
            bias, chain, after = None, [], only_use(conv.output[0], "Add")
            if after is not None:                  # the bias, quantised from its float values
                other = [i for i in after.input if i != conv.output[0]]
                shaped = made_by(other[0], "Reshape") if len(other) == 1 else None
                cast = shaped and made_by(shaped.input[0], "Cast")
                rounded = cast and (made_by(cast.input[0], "Floor") or made_by(cast.input[0], "Round"))
                divided = rounded and made_by(rounded.input[0], "Div")
                bias = divided and divided.input[0]
                values = self.value(bias) if bias else None
                if values is None or values.ndim != 1:
                    continue
                chain.append(after)
            cast_back = only_use((chain[-1] if chain else conv).output[0], "Cast")
            scaled = cast_back and only_use(cast_back.output[0], "Mul")
            if not scaled:
                continue
            # The scale it is multiplied by: the input's times the weights'.
            scales = made_by([i for i in scaled.input if i != cast_back.output[0]][0], "Mul")
            weight_scale = scales and [i for i in scales.input if i != quantise.output[1]]
            if not weight_scale or len(weight_scale) != 1 or len(scales.input) != 2:
                continue
            scale = self.value(weight_scale[0])
            if scale is None:
                continue
            per_channel = (-1,) + (1,) * (w.ndim - 1)
            decoded = (w.astype(numpy.float32) - zero.astype(numpy.float32).reshape(per_channel if zero.size > 1 else ())) \
                * scale.astype(numpy.float32).reshape(per_channel if scale.size > 1 else ())
            name = self.name("weights")
            self.graph.initializer.append(self.onnx.numpy_helper.from_array(decoded.astype(numpy.float32), name))
            node = self.onnx.helper.make_node("Conv", [quantise.input[0], name] + ([bias] if bias else []),
                                              [scaled.output[0]], name=self.name("Conv"))
            node.attribute.extend(conv.attribute)
            replaced[conv.name] = [node]
            gone.update(n.name for n in [*chain, cast_back, scaled])
        self.replace_steps(replaced, gone)
        return len(replaced)

    def framed_transforms(self) -> int:
        """Each one-sided STFT of a constant window and step becomes a Conv
        of the signal, as [batch, 1, samples], with the runtime's own STFT
        of each unit impulse, its sums laid out as the STFT gives them. One
        of another shape is left alone."""
        import numpy
        replaced: dict[str, list[Any]] = {}
        for stft in [n for n in self.graph.node if n.op_type == "STFT"]:
            sides = [a.i for a in stft.attribute if a.name == "onesided"]
            if len(stft.input) < 3 or not sides or sides[0] != 1:
                continue
            step, window = self.value(stft.input[1]), self.value(stft.input[2])
            length = self.value(stft.input[3]) if len(stft.input) > 3 and stft.input[3] else None
            if step is None or step.size != 1 or window is None or window.ndim != 1 or \
                    (length is not None and (length.size != 1 or int(length) != window.size)):
                continue
            size, bins = window.size, window.size // 2 + 1
            basis = self.impulse_responses(window.astype(numpy.float32), int(step))
            weights, as_signal, as_parts = self.name("basis"), self.name("shape"), self.name("shape")
            self.graph.initializer.extend([
                self.onnx.numpy_helper.from_array(basis, weights),
                self.onnx.numpy_helper.from_array(numpy.array([0, 1, -1], dtype=numpy.int64), as_signal),
                self.onnx.numpy_helper.from_array(numpy.array([0, 2, bins, -1], dtype=numpy.int64), as_parts)])
            signal, sums, parts = self.name("signal"), self.name("sums"), self.name("parts")
            make = self.onnx.helper.make_node
            replaced[stft.name] = [
                make("Reshape", [stft.input[0], as_signal], [signal], name=self.name("Reshape")),
                make("Conv", [signal, weights], [sums], kernel_shape=[size], strides=[int(step)], name=self.name("Conv")),
                make("Reshape", [sums, as_parts], [parts], name=self.name("Reshape")),
                # [batch, real and imaginary, bin, frame] as [batch, frame, bin, real and imaginary]
                make("Transpose", [parts], [stft.output[0]], perm=[0, 3, 2, 1], name=self.name("Transpose"))]
        self.replace_steps(replaced, set())
        return len(replaced)

    def opening_pad(self) -> int:
        """Adds the input "lead" [1] (int64): the decoder starts at most that
        many frames before the first token, and the durations given say so.
        1 when done; 0, the graph left alone, where the decoder's inputs or
        the durations are not found."""
        import numpy
        made = self.producers()
        given = [o.name for o in self.graph.output]
        if "durations" not in given or any(name not in made for name, _ in DECODER_INPUTS):
            return 0
        helper, int64 = self.onnx.helper, self.onnx.TensorProto.INT64

        def ints(*values: int) -> str:
            name = self.name("i")
            self.graph.initializer.append(self.onnx.numpy_helper.from_array(numpy.array(values, dtype=numpy.int64), name))
            return name

        def step(op: str, inputs: list[str], **attributes: Any) -> str:
            out = self.name(op.lower())
            steps.append(helper.make_node(op, inputs, [out], name=self.name(op), **attributes))
            return out

        self.graph.input.append(helper.make_tensor_value_info("lead", int64, [1]))
        durations = made["durations"]
        frames = self.name("frames")
        durations.output[:] = [frames if o == "durations" else o for o in durations.output]
        zero, one = ints(0), ints(1)
        steps: list[Any] = []
        first = step("Reshape", [step("Slice", [frames, zero, one, one]), one])           # the pad's frames, [1]
        cut = step("Sub", [first, step("Min", [first, "lead"])])
        # The durations less the cut at the pad: [cut, 0, 0, ...] taken from them.
        rest = step("Sub", [step("Slice", [step("Shape", [frames]), one, ints(2), zero]), one])
        less = step("Unsqueeze", [step("Pad", [cut, step("Concat", [zero, rest], axis=0)]), zero])
        steps.append(helper.make_node("Sub", [frames, less], ["durations"], name=self.name("Sub")))
        for name, per_frame in DECODER_INPUTS:
            source = made[name]
            whole = self.name("whole")
            source.output[:] = [whole if o == name else o for o in source.output]
            start = cut if per_frame == 1 else step("Mul", [cut, ints(per_frame)])
            steps.append(helper.make_node("Slice", [whole, start, ints(WHOLE_LEAD * 2), ints(-1)], [name],
                                          name=self.name("Slice")))
        self.graph.node.extend(steps)
        self.in_order()
        return 1

    def in_order(self) -> None:
        """Puts the steps in an order where each comes after what it reads,
        the graph's own order kept where it allows."""
        import heapq
        nodes = list(self.graph.node)
        made = {o: i for i, n in enumerate(nodes) for o in n.output if o}
        waits = [{made[i] for i in n.input if i in made} for n in nodes]
        readers: dict[int, list[int]] = {}
        for i, before in enumerate(waits):
            for b in before:
                readers.setdefault(b, []).append(i)
        ready = [i for i, before in enumerate(waits) if not before]
        heapq.heapify(ready)
        order = []
        while ready:
            i = heapq.heappop(ready)
            order.append(nodes[i])
            for r in readers.get(i, []):
                waits[r].discard(i)
                if not waits[r]:
                    heapq.heappush(ready, r)
        if len(order) != len(nodes):
            raise ValueError("the graph's steps read each other in a loop")
        del self.graph.node[:]
        self.graph.node.extend(order)

    def impulse_responses(self, window: Any, step: int) -> Any:
        """The runtime's one-sided STFT of each unit impulse of one frame:
        [real parts of each bin, then imaginary parts; 1; sample]."""
        import numpy
        import onnxruntime
        helper, size = self.onnx.helper, window.size
        frame = self.onnx.TensorProto.FLOAT
        model = helper.make_model(helper.make_graph(
            [helper.make_node("STFT", ["x", "step", "window"], ["y"], onesided=1)], "impulses",
            [helper.make_tensor_value_info("x", frame, [size, size])], [helper.make_tensor_value_info("y", frame, None)],
            [self.onnx.numpy_helper.from_array(numpy.array(step, dtype=numpy.int64), "step"),
             self.onnx.numpy_helper.from_array(window, "window")]), opset_imports=[helper.make_opsetid("", 17)])
        session = onnxruntime.InferenceSession(model.SerializeToString(), providers=["CPUExecutionProvider"])
        y = session.run(None, {"x": numpy.eye(size, dtype=numpy.float32)})[0][:, 0]   # [impulse, bin, part]
        return numpy.concatenate([y[:, :, 0].T, y[:, :, 1].T]).astype(numpy.float32)[:, None, :]

    def replace_steps(self, instead: dict[str, list[Any]], gone: set[str]) -> None:
        """Each step named in `instead` becomes its steps there, in its place
        (the graph stays in order); those named in `gone` are dropped."""
        nodes = [new for n in self.graph.node if n.name not in gone for new in instead.get(n.name, [n])]
        del self.graph.node[:]
        self.graph.node.extend(nodes)

    def dead_steps(self) -> None:
        """Drops the steps whose results nothing reads any longer (an input's
        quantisation, a bias's)."""
        given = {o.name for o in self.graph.output}
        while True:
            read = given | {name for node in self.graph.node for name in node.input}
            kept = [n for n in self.graph.node if any(o in read for o in n.output)]
            if len(kept) == len(self.graph.node):
                return
            del self.graph.node[:]
            self.graph.node.extend(kept)

    def unused_constants(self) -> None:
        """Drops the constants no step reads any longer."""
        read = {name for node in self.graph.node for name in node.input}
        kept = [i for i in self.graph.initializer if i.name in read]
        del self.graph.initializer[:]
        self.graph.initializer.extend(kept)


def quicker(model: Any) -> dict[str, int]:
    """Rewrites `model` in place; how many of each step were rewritten."""
    rewriter = Rewriter(model)
    done = {"squared sines": rewriter.squared_sines(), "float convolutions": rewriter.float_convolutions(),
            "framed transforms": rewriter.framed_transforms(), "opening pad": rewriter.opening_pad()}
    rewriter.dead_steps()
    rewriter.unused_constants()
    return done


def leaner(model: Any) -> dict[str, int]:
    """Rewrites `model` in place for read-ahead; how many steps were."""
    rewriter = Rewriter(model)
    done = {"framed transforms": rewriter.framed_transforms()}
    rewriter.unused_constants()
    return done
