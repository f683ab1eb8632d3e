"""Files written whole or not at all, and never over what is not a regular file.

The content goes to a temporary file in the target's own folder, is flushed
to the disk, and only then takes the target's name. A full disk or a folder
that cannot be written leaves the target as it was (absent, or its old
content) and no temporary file.

A target that exists and is not a regular file (a folder, a device such as
/dev/full, a FIFO, a socket) is refused before anything is written: renaming
a file over it would replace the device node or the pipe with a plain file. A
symbolic link is followed: the file it points to is written whole (the link
stays a link), under the same rule.
"""

from __future__ import annotations

import errno
import os
import secrets
import stat
import sys
from collections.abc import Callable
from pathlib import Path
from typing import BinaryIO, Union

# A file or folder as the callers name it: a text or a path.
StrPath = Union[str, "os.PathLike[str]"]
# What is written: the bytes, or a function that writes them into an open binary file.
Content = Union[bytes, bytearray, memoryview, Callable[[BinaryIO], object]]

_KINDS = (
    (stat.S_ISDIR, "a folder"),
    (stat.S_ISCHR, "a character device"),
    (stat.S_ISBLK, "a block device"),
    (stat.S_ISFIFO, "a FIFO"),
    (stat.S_ISSOCK, "a socket"),
)


class NotRegularFile(OSError):
    """The target exists and is not a regular file; nothing was written."""


def ensure_folder(folder: StrPath) -> None:
    """Creates the folder and its parents; a file in its place is NotADirectoryError, as for a parent."""
    folder = Path(folder)
    try:
        folder.mkdir(parents=True, exist_ok=True)
    except FileExistsError:
        raise NotADirectoryError(errno.ENOTDIR, os.strerror(errno.ENOTDIR), str(folder)) from None


def target_of(path: StrPath) -> Path:
    """The file that writing `path` replaces: the path itself, or the file its symbolic links point to.

    Raises NotRegularFile if that exists and is not a regular file."""
    path = Path(path)
    target = Path(os.path.realpath(path)) if path.is_symlink() else path
    try:
        mode = os.lstat(target).st_mode
    except FileNotFoundError:
        return target
    except NotADirectoryError:
        return target  # a file where a folder should be: the write says so
    if not stat.S_ISREG(mode):
        kind = next((name for test, name in _KINDS if test(mode)), "not a regular file")
        raise NotRegularFile(errno.EEXIST, f"is {kind}, not a regular file", str(path))
    return target


def check_target(path: StrPath) -> None:
    """Refuses, before any work, a target that `write_whole` would refuse (NotRegularFile)."""
    target_of(path)


def write_whole(path: StrPath, content: Content) -> Path:
    """Writes `content` as the file `path`, whole or not at all (creating its folder); returns `path`.

    `content` is the bytes, or a function given the open temporary file to write
    them into. Raises NotRegularFile for a target that is not a regular file, and
    OSError if the file cannot be written; the target is then as it was and no
    temporary file is left."""
    path = Path(path)
    target = target_of(path)
    ensure_folder(target.parent)
    temporary = target.with_name(f".{target.name}.{secrets.token_hex(8)}.tmp")
    # Created as any new file is (permissions by the umask), never over an existing one. A stop may land between
    # any two steps, the open included: the temporary file is removed by its name, whether or not it was made.
    descriptor = -1
    try:
        descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_BINARY", 0), 0o666)
        if callable(content):
            with os.fdopen(descriptor, "wb", closefd=False) as handle:
                content(handle)
        else:
            _write_all(descriptor, content)
        os.fsync(descriptor)
    except BaseException:
        if descriptor >= 0:
            os.close(descriptor)
        _remove(temporary)
        raise
    try:
        os.close(descriptor)
        target_of(path)  # a device or a pipe put there meanwhile is not replaced either
        os.replace(temporary, target)
    except BaseException:
        _remove(temporary)
        raise
    _sync_folder(target.parent)
    return path


def _remove(temporary: Path) -> None:
    try:
        os.unlink(temporary)
    except OSError:
        pass


def _write_all(descriptor: int, data: bytes | bytearray | memoryview) -> None:
    view = memoryview(data)
    while view:
        written = os.write(descriptor, view)
        view = view[written:]


def _sync_folder(folder: Path) -> None:
    """Flushes the folder's entry of the new name, where the system allows it (not on Windows)."""
    if sys.platform == "win32":
        return
    try:
        descriptor = os.open(folder, os.O_RDONLY)
    except OSError:
        return
    try:
        os.fsync(descriptor)
    except OSError:
        pass
    finally:
        os.close(descriptor)


def reason(error: BaseException) -> str:
    """The system's text of an OSError (as "No space left on device"), else the error's own text."""
    return getattr(error, "strerror", None) or str(error) or type(error).__name__
