"""The host's data folder: one session at a time in it, and files written whole or not at all.

A session holds an operating-system lock on a file inside its data folder for
as long as it runs (flock on POSIX, a byte-range lock on Windows); a second
session on the same folder finds it taken and stops before it writes anything.
The system drops the lock when the holder's process ends, however it ends, so
a session that died leaves nothing to clean up. The lock file stays empty.

Every file the host writes goes through `write_whole` (vantorel_odds.rim.files):
the content goes to a temporary file in the target's own folder, is flushed to
the disk, and only then takes the target's name. A full disk or a folder that
cannot be written leaves the target as it was (absent, or its old content) and
no temporary file; a target that is not a regular file (a device, a FIFO, a
folder) is refused, and a symbolic link's file is written in its place.
"""

import errno
import os
import sys
from pathlib import Path
from typing import Union

from vantorel_odds.rim import files

LOCK_NAME = ".session.lock"

# A folder or file as the callers name it: a text or a path.
StrPath = Union[str, "os.PathLike[str]"]

if sys.platform == "win32":
    import msvcrt
else:
    import fcntl


class FolderInUse(Exception):
    """Another session holds the data folder."""


class FolderHold:
    """The lock on one data folder; it lasts until `release`, or until the process ends."""

    def __init__(self, descriptor: int) -> None:
        self._descriptor: int | None = descriptor

    def release(self) -> None:
        if self._descriptor is not None:
            os.close(self._descriptor)  # closing the file drops its lock
            self._descriptor = None


def hold(folder: StrPath, shown_as: str | None = None) -> FolderHold:
    """Takes the data folder for this process (creating the folder); raises FolderInUse if it is taken.

    `shown_as` is the folder as the message names it (default: the path itself)."""
    folder = Path(folder)
    ensure_folder(folder)
    path = folder / LOCK_NAME
    descriptor = os.open(
        path, os.O_RDWR | os.O_CREAT | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_BINARY", 0), 0o644
    )
    try:
        taken = _try_lock(descriptor)
    except BaseException:
        os.close(descriptor)
        raise
    if not taken:
        os.close(descriptor)
        raise FolderInUse(
            f"the data folder {shown_as or folder} is in use by another session; "
            "one session at a time can use a data folder"
        )
    return FolderHold(descriptor)


def _try_lock(descriptor: int) -> bool:
    """True if this process now holds the lock, False if another does."""
    if sys.platform == "win32":
        # Windows locks a range of bytes from the file's position: the first, which the file need not have.
        try:
            msvcrt.locking(descriptor, msvcrt.LK_NBLCK, 1)
        except OSError as error:
            # Another holder's lock is EACCES on Windows, and an error without a number under Wine.
            if error.errno in (errno.EBADF, errno.EINVAL):
                raise
            return False
        return True
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        return False
    except OSError as error:
        if error.errno in (errno.ENOLCK, errno.EOPNOTSUPP, errno.ENOSYS):
            return True  # a file system without locks: nothing to hold, as before there were locks
        raise
    return True


# Files the host writes go through the package's one writer (whole, never over a device or a pipe).
ensure_folder = files.ensure_folder
write_whole = files.write_whole
reason = files.reason
NotRegularFile = files.NotRegularFile


def checked_folder(text: str) -> Path:
    """The folder `text` names (absolute), once it could be one; raises ValueError with the reason.

    Nothing is made or written: whether the folder can be made is known when
    the session makes it, and a probe beside it would write outside it."""
    if text == "":
        raise ValueError("an empty text names no folder (write . for the current folder)")
    folder = Path(text).expanduser().absolute()
    existing = folder
    try:
        while not existing.exists():
            existing = existing.parent
    except OSError as error:  # a name longer than the file system takes, a folder that cannot be looked into
        raise ValueError(f"cannot be a folder here ({reason(error)})") from None
    if not existing.is_dir():
        raise ValueError(f"{existing} is a file, not a folder")
    return folder
