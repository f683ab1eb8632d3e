"""A folder or file that takes no writes, for any user: the fault injected where the write is asked for.

Permission bits bind neither root (as CI runs) nor Windows, so the tests of a read-only place do not rely
on them: `refuse_writes(paths)` makes every creation or opening for writing of a file in or at one of the
paths fail with EACCES, as the system answers a user its bits bind, and `os.access` answer as it would.
In a child interpreter the same comes from SITE, a sitecustomize text, with the paths in the setting
VANTOREL_READ_ONLY (separated by os.pathsep) and this folder on its PYTHONPATH.
"""

import builtins
import errno
import io
import os
from pathlib import Path

WRITING_FLAGS = os.O_WRONLY | os.O_RDWR | os.O_CREAT | os.O_TRUNC | os.O_APPEND

SITE = "import os, read_only\nread_only.refuse_writes(os.environ['VANTOREL_READ_ONLY'].split(os.pathsep))\n"


def _refused(paths, target):
    if isinstance(target, int):
        return False  # an open descriptor: its place was checked when it was opened
    where = Path(os.path.abspath(os.fspath(target)))
    return any(where == path or path in where.parents for path in paths)


def _denied(target):
    return PermissionError(errno.EACCES, os.strerror(errno.EACCES), os.fspath(target))


def refuse_writes(paths, monkeypatch=None):
    """From now on (or until `monkeypatch` undoes it) nothing in or at `paths` can be written."""
    paths = [Path(os.path.abspath(path)) for path in paths]
    real_os_open, real_open, real_access, real_mkdir = os.open, builtins.open, os.access, os.mkdir

    def os_open(path, flags, mode=0o777, *, dir_fd=None):
        if flags & WRITING_FLAGS and dir_fd is None and _refused(paths, path):
            raise _denied(path)
        return real_os_open(path, flags, mode, dir_fd=dir_fd)

    def open_(file, mode="r", *args, **kwargs):
        if any(letter in mode for letter in "wax+") and _refused(paths, file):
            raise _denied(file)
        return real_open(file, mode, *args, **kwargs)

    def access(path, mode, *args, **kwargs):
        if mode & os.W_OK and not kwargs.get("dir_fd") and _refused(paths, path):
            return False
        return real_access(path, mode, *args, **kwargs)

    def mkdir(path, mode=0o777, *, dir_fd=None):
        if dir_fd is None and _refused(paths, Path(os.path.abspath(os.fspath(path))).parent):
            raise _denied(path)
        return real_mkdir(path, mode, dir_fd=dir_fd)

    replacements = [(os, "open", os_open), (builtins, "open", open_), (io, "open", open_)]
    replacements += [(os, "access", access), (os, "mkdir", mkdir)]
    for owner, name, value in replacements:
        if monkeypatch is not None:
            monkeypatch.setattr(owner, name, value)
        else:
            setattr(owner, name, value)
