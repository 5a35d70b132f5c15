"""The Kokoro graph rewritten for a reading's first pieces, before
onnxruntime optimises it into the copy their session loads.

The decoder's 48 snake activations, x + sin²(αx)/α, took a third of a first
piece on eight threads: the runtime's Sin is a plain loop on one thread.
Each sin² becomes steps the runtime spreads over every thread: its argument
reduced to half a period (sin² repeats every π), then a polynomial within
1e-6 of it, below what the int8 convolutions after it can tell. (The STFT,
the other step on one thread, stays: the phase taken from it turns on the
rounding of bins near zero, and a convolution in its place changed the
sound.)
"""

import math
from typing import Any

# sin²(πr) = s·P(s) with s = r², |r| ≤ 1/2: P fitted to within 8e-7 in float32.
SQUARED_SINE = (9.869524806824405, -32.4651393226118, 42.643423657308915, -29.426263008615685, 10.58128250231946)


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
        nodes = [new for n in self.graph.node if n.name not in gone for new in steps_for.get(n.name, [n])]
        del self.graph.node[:]
        self.graph.node.extend(nodes)
        return len(steps_for)

    def unused_constants(self) -> None:
        """Drops the constants no step reads any longer."""
        read = {name for node in self.graph.node for name in node.input}
        kept = [i for i in self.graph.initializer if i.name in read]
        del self.graph.initializer[:]
        self.graph.initializer.extend(kept)


def quicker(model: Any) -> dict[str, int]:
    """Rewrites `model` in place; how many of each step were rewritten."""
    rewriter = Rewriter(model)
    done = {"squared sines": rewriter.squared_sines()}
    rewriter.unused_constants()
    return done
