"""The engine's own files in the data folder, which anything of the user's
may have put there: a settings file damaged, nested without end, or a FIFO
in its place; something other than a socket where the socket goes. None of
them may stop the engine's start: a bad settings file is kept aside as
".bad" and the defaults read, and a socket path that is not a socket is
moved out of the way. Runs on the engine's main thread, as it starts."""

import errno
import logging
import os
import stat
from typing import Any, Callable

import json_input

log = logging.getLogger("tts")

MAX_SETTINGS_BYTES = 1 << 20


def _code(e: OSError) -> str:
    """The error's symbolic name (ENOENT), else what it says."""
    return errno.errorcode.get(e.errno, str(e.errno)) if e.errno is not None else str(e)


def read_regular(path: str, limit: int) -> bytes | str | None:
    """The bytes of the regular file at `path` (at most `limit`), None when
    there is none, or the reason it cannot be read (a str). Opened without
    blocking and without following a link, so a FIFO or a device is refused,
    never waited on."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW | os.O_CLOEXEC)
    except FileNotFoundError:
        return None
    except OSError as e:
        return "it cannot be opened (%s)" % _code(e)
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            return "it is not a regular file"
        if st.st_size > limit:
            return "it is larger than %d bytes" % limit
        chunks, size = [], 0
        while size <= limit:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            chunks.append(chunk)
            size += len(chunk)
        if size > limit:
            return "it is larger than %d bytes" % limit
        return b"".join(chunks)
    except OSError as e:
        return "it cannot be read (%s)" % _code(e)
    finally:
        os.close(fd)


def put_aside(path: str) -> bool:
    """Moves whatever is at `path` to `path` + ".bad" (replacing an older one
    when that is a file); False when it cannot be moved."""
    aside = path + ".bad"
    try:
        if os.path.isdir(aside) and not os.path.islink(aside):
            aside = "%s.%d.bad" % (path, os.getpid())
        os.replace(path, aside)
        return True
    except OSError as e:
        log.warning("cannot move %s aside: %s", path, e)
        return False


def load_settings(path: str, validate: Callable[[Any], dict[str, Any] | str]) -> dict[str, Any]:
    """The stored settings `validate` accepts (a dict), else {}: a file that is
    not a regular one, not JSON, too deep or refused is kept aside as ".bad"."""
    raw = read_regular(path, MAX_SETTINGS_BYTES)
    if raw is None:
        return {}
    if isinstance(raw, bytes):
        stored, why = json_input.parse_json(raw, "it")
        if why is None:
            checked = validate(stored)
            if isinstance(checked, dict):
                return checked
            why = checked
    else:
        why = raw
    log.warning("engine settings not read: %s; kept aside as %s.bad, the defaults read", why,
                os.path.basename(path))
    put_aside(path)
    return {}


def clear_socket_path(path: str) -> bool:
    """Makes room for the engine's socket at `path`: an old socket file is
    removed, anything else is moved aside. False when the path stays taken."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return True
    except OSError as e:
        log.error("cannot look at %s: %s", path, e)
        return False
    if stat.S_ISSOCK(st.st_mode) or stat.S_ISLNK(st.st_mode):
        try:
            os.unlink(path)
            return True
        except OSError as e:
            log.error("cannot remove %s: %s", path, e)
            return False
    log.warning("%s is not a socket: moved aside", path)
    return put_aside(path)
