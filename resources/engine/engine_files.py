"""The engine's own files in the data folder, which anything of the user's
may have put there: a settings file damaged, nested without end, or a FIFO
in its place; something other than a socket where the socket goes, other
than a folder where the output folder goes, other than a regular file where
a log, the lock, the pid or the port file goes. None of them may stop or
hang the engine: every path is opened without blocking and without
following a link, a bad settings file is kept aside as ".bad" and the
defaults read, and anything else of the wrong kind is moved out of the way
with a line in the log. Runs on the engine's main thread as it starts, and
open_regular() on any thread."""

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


def _is_folder(path: str) -> bool:
    return os.path.isdir(path) and not os.path.islink(path)


def put_aside(path: str) -> bool:
    """Moves whatever is at `path` to `path` + ".bad" (replacing an older one
    when that is a file); False when it cannot be moved."""
    aside = path + ".bad"
    try:
        # A folder is never renamed onto, nor onto a file.
        if os.path.lexists(aside) and (_is_folder(aside) or _is_folder(path)):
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


def open_regular(path: str, flags: int, mode: int = 0o600, aside: bool = True) -> int | None:
    """A descriptor of the regular file at `path`, opened with `flags`
    (O_CREAT makes it) without blocking and without following a link:
    whatever else stands there (a folder, a FIFO, a link, a device) is moved
    aside once (unless `aside` is False) and the file made anew. None when
    that fails too, or when there is no file and `flags` does not create one."""
    for first in ((True, False) if aside else (False,)):
        try:
            fd = os.open(path, flags | os.O_NONBLOCK | os.O_NOFOLLOW | os.O_CLOEXEC, mode)
        except FileNotFoundError:
            return None
        except OSError as e:
            # ELOOP: a link; EISDIR: a folder; ENXIO: a FIFO nobody reads.
            if first and os.path.lexists(path):
                log.warning("%s is not a regular file (%s): moved aside", path, _code(e))
                if put_aside(path):
                    continue
            log.error("cannot open %s: %s", path, _code(e))
            return None
        try:
            regular = stat.S_ISREG(os.fstat(fd).st_mode)
        except OSError:
            regular = False
        if regular:
            os.set_blocking(fd, True)
            return fd
        os.close(fd)
        if first:
            log.warning("%s is not a regular file: moved aside", path)
            if put_aside(path):
                continue
        log.error("cannot open %s: it is not a regular file", path)
        return None
    return None


def open_log(path: str, aside: bool = True) -> int | None:
    """`path` opened for appending, as open_regular() opens it."""
    return open_regular(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, aside=aside)


def make_folder(path: str) -> bool:
    """A real folder (not a link to one) at `path`, made when missing: anything
    else there is moved aside first. False when there is none after all."""
    try:
        st: os.stat_result | None = os.lstat(path)
    except FileNotFoundError:
        st = None
    except OSError as e:
        log.error("cannot look at %s: %s", path, _code(e))
        return False
    if st is not None and not stat.S_ISDIR(st.st_mode):
        log.warning("%s is not a folder: moved aside", path)
        if not put_aside(path):
            return False
        st = None
    if st is None:
        try:
            os.mkdir(path, 0o700)
        except OSError as e:
            log.error("cannot make the folder %s: %s", path, _code(e))
            return False
    return True


def clear_for_replace(path: str) -> bool:
    """Makes room for a file that is written beside `path` and renamed onto
    it: a rename replaces a file, a FIFO or a link, but never a folder, which
    is moved aside. False when the path stays taken."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return True
    except OSError as e:
        log.error("cannot look at %s: %s", path, _code(e))
        return False
    if not stat.S_ISDIR(st.st_mode):
        return True
    log.warning("%s is a folder: moved aside", path)
    return put_aside(path)


def read_small(path: str, limit: int = 4096) -> str | None:
    """The text of the regular file at `path` (read as read_regular() reads),
    None when there is none or it is anything else."""
    raw = read_regular(path, limit)
    if not isinstance(raw, bytes):
        return None
    return raw.decode("utf-8", "replace")


def read_whole(path: str, limit: int) -> bytes:
    """The bytes of a file read whole that is not ours to move, a model's
    table or configuration (read as read_regular() reads); OSError saying why
    when there is none or it is anything but a regular file of at most
    `limit` bytes."""
    raw = read_regular(path, limit)
    if raw is None:
        raise FileNotFoundError(errno.ENOENT, "no such file", path)
    if not isinstance(raw, bytes):
        raise OSError(errno.EINVAL, "%s: %s" % (path, raw))
    return raw
