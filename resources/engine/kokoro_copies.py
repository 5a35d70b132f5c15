"""The Kokoro model's optimised copies: the model as onnxruntime leaves it
once it has optimised its graph (rewritten first by kokoro_graph.py for the
first pieces, and for read-ahead), kept in the engine's folder with their
sha256 beside them, so that a launch loads in a third of the time.

Runs in the Kokoro helper: whole_copy on its request thread as the model
loads; keep_copies in the "--keep-copies" process the helper starts once the
model has loaded (kokoro_model.Model.keep_optimised), one thread.
"""

import hashlib
import os
import signal
from collections.abc import Sequence
from typing import Any

import engine_files
import helper_protocol
import kokoro_graph
from kokoro_threads import LIBC

MODEL_FILE = "kokoro-v1.0.int8.onnx"

# The first pieces' copy of the graph (kokoro_graph.py), named for the
# rewrite's revision: on every thread it makes a first piece in six tenths
# of the time, on one or two a long run in more, as its steps each read and
# write the whole tensor. Read-ahead's copy has only its STFT rewritten.
QUICK_GRAPH = "quick4"
AHEAD_GRAPH = "ahead1"

log = helper_protocol.logger("kokoro_helper")


def optimised_path(source: str, version: str, graph: str = "") -> str | None:
    """Where the model is kept as onnxruntime leaves it once it has optimised
    its graph (`graph`: rewritten first, by that revision): in the engine's
    own folder, named for the model file and the runtime it was made for;
    None without that folder."""
    folder = os.environ.get("QUORLINE_DATA_DIR")
    try:
        st = os.stat(source)
    except OSError:
        return None
    if not folder:
        return None
    return os.path.join(folder, "kokoro-cache", "model-%s-%d-%d%s.ort" % (
        version, st.st_size, int(st.st_mtime), "-" + graph if graph else ""))


def sha256_of(path: str) -> str:
    digest = hashlib.sha256()
    fd = engine_files.open_regular(path, os.O_RDONLY)
    if fd is None:
        raise OSError("%s is not a regular file" % path)
    with os.fdopen(fd, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def stamp(path: str) -> str:
    """The file's size and times, which any write to it changes."""
    st = os.stat(path)
    return "%d %d %d" % (st.st_size, st.st_mtime_ns, st.st_ctime_ns)


def whole_copy(path: str) -> bool:
    """Whether the optimised copy at `path` is the one written: its sha256
    is the one kept beside it. Checked once; the file's stamp then stands
    for it, so a launch does not read the whole copy again."""
    try:
        # Ours, in the cache: anything but a small file there is no stamp.
        raw = engine_files.read_regular(path + ".sha256", 4096)
        if not isinstance(raw, bytes):
            return False
        kept = raw.decode("ascii", "replace").split()
        if len(kept) == 4 and " ".join(kept[1:]) == stamp(path):
            return True
        if not kept or sha256_of(path) != kept[0]:
            return False
        keep_checked(path, kept[0])
        return True
    except OSError:
        return False


def keep_checked(path: str, sha: str) -> None:
    """Keeps beside the copy at `path` its sha256 and its stamp as it stands."""
    scratch = "%s.sha256.%d.tmp" % (path, os.getpid())
    try:
        with open(scratch, "w", encoding="ascii") as f:
            f.write("%s %s\n" % (sha, stamp(path)))
        os.replace(scratch, path + ".sha256")
    finally:
        if os.path.exists(scratch):
            os.unlink(scratch)


def quick_graph(source: str) -> bytes:
    """The model at `source` with its graph rewritten for the first pieces."""
    return rewritten(source, kokoro_graph.quicker)


def ahead_graph(source: str) -> bytes:
    """The model at `source` with its graph rewritten for read-ahead."""
    return rewritten(source, kokoro_graph.leaner)


def rewritten(source: str, rewrite: Any) -> bytes:
    import onnx
    model = onnx.load(source)
    rewrite(model)
    return bytes(model.SerializeToString())


def write_optimised(ort: Any, source: str, path: str, rewrite: Any = None, keep: Sequence[str] = ()) -> None:
    """Writes the optimised copy of `source` to `path` (its sha256 beside it),
    on one thread: the next launch loads it in a third of the time, its
    graph already fused (the runtime's CPU-specific layout is still made
    at load). `rewrite(source)` gives the graph to optimise in place of the
    model's own; copies other than `path` and `keep` are removed."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = "%s.%d.tmp" % (path, os.getpid())
    try:
        options = ort.SessionOptions()
        options.intra_op_num_threads = 1
        options.graph_optimization_level = ort.GraphOptimizationLevel.ORT_ENABLE_EXTENDED
        options.optimized_model_filepath = tmp
        # In the runtime's own format: a launch loads it 0.2 s sooner, no
        # protobuf to parse (it is kept for one runtime version only).
        options.add_session_config_entry("session.save_model_format", "ORT")
        ort.InferenceSession(rewrite(source) if rewrite else source, sess_options=options,
                             providers=["CPUExecutionProvider"])
        sha = sha256_of(tmp)
        os.replace(tmp, path)
        # Checked as it is written: the next launch need not read it whole.
        keep_checked(path, sha)
        # Copies for another model or runtime are never loaded again.
        folder = os.path.dirname(path)
        mine = [os.path.basename(p) for p in [path, *keep]]
        for name in os.listdir(folder):
            if name.startswith("model-") and not name.endswith(".tmp") and \
                    not any(name in (m, m + ".sha256") for m in mine):
                os.unlink(os.path.join(folder, name))
    finally:
        try:
            os.unlink(tmp)
        except OSError:
            pass


def keep_copies(home: str) -> int:
    """The "--keep-copies" process: writes the optimised copies of the model
    in `home` that are not there. It ends with the helper that started it."""
    try:
        LIBC.prctl(1, signal.SIGTERM)              # PR_SET_PDEATHSIG
    except AttributeError:
        pass
    if os.getppid() == 1:
        return 0
    os.nice(10)
    import onnxruntime
    source = os.path.join(home, "model", MODEL_FILE)
    copies = [("optimised model", optimised_path(source, onnxruntime.__version__, AHEAD_GRAPH), ahead_graph),
              ("quick graph", optimised_path(source, onnxruntime.__version__, QUICK_GRAPH), quick_graph)]
    for what, path, rewrite in copies:
        if not path or whole_copy(path):
            continue
        try:
            write_optimised(onnxruntime, source, path, rewrite, keep=[c[1] for c in copies if c[1]])
            log("%s kept for the next launch" % what)
        except Exception as e:                     # the model itself still serves
            log("no %s kept: %r" % (what, e))
    return 0
