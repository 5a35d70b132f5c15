"""The whisper server's framing: every message a 4-byte big-endian length and
a JSON object, a request with "samples": N followed by N little-endian
float32 samples (16 kHz mono). Sizes are bounded, so a bad peer cannot make
the server read without end."""
import json
import struct
from typing import IO, Any

MAX_HEADER = 1 << 20
RATE = 16000
MAX_REQUEST_SAMPLES = RATE * 600


class ProtocolError(Exception):
    pass



def read_exact(stream: IO[bytes], n: int) -> bytes:
    data = bytearray()
    while len(data) < n:
        chunk = stream.read(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return bytes(data)


def read_message(stream: IO[bytes]) -> tuple[dict[str, Any], bytes]:
    """One request: its header and the samples it announces."""
    (length,) = struct.unpack(">I", read_exact(stream, 4))
    if length == 0 or length > MAX_HEADER:
        raise ProtocolError("header of %d bytes" % length)
    try:
        header = json.loads(read_exact(stream, length).decode("utf-8"))
    except (UnicodeDecodeError, ValueError, RecursionError) as e:
        raise ProtocolError("unreadable header: %s" % e)
    if not isinstance(header, dict):
        raise ProtocolError("the header is not an object")
    count = header.get("samples", 0)
    if isinstance(count, bool) or not isinstance(count, int) or count < 0 or count > MAX_REQUEST_SAMPLES:
        raise ProtocolError("bad sample count")
    samples = read_exact(stream, count * 4) if count else b""
    return header, samples


def write_message(stream: IO[bytes], obj: dict[str, Any]) -> None:
    data = json.dumps(obj, ensure_ascii=False).encode("utf-8")
    stream.write(struct.pack(">I", len(data)) + data)
    stream.flush()
