"""A command's standard output when it cannot be written: closed, its reader gone, or a full disk.

`guard` puts a stand-in for sys.stdout in its place. Its first failure (EPIPE
when the reader of a pipe has gone, as after `| head -1`; ENOSPC on a full
device; EBADF, or an output closed from the start with `>&-`) is noted and
the null device takes the output's place, as Python's documentation of
SIGPIPE recommends, so that no later write, nor the interpreter's last flush,
fails again. From then on the output goes nowhere. With `raising`, the
failing write then raises `OutputLost` so that a command stops its work;
otherwise the program goes on (a session plays its run to the end and stores
it). Either way the program then ends with status 1 (EXIT_OUTPUT_LOST) and,
unless the reader has gone (it took what it wanted, as `head` does, and
nothing more is said, as after SIGPIPE), says so in one line on standard
error (`lost_line`).
"""

from __future__ import annotations

import errno
import io
import os
import sys
from typing import Any, Optional, TextIO

# The status of a command whose output could not be written (a signal's status comes first).
EXIT_OUTPUT_LOST = 1


class OutputLost(Exception):
    """The standard output cannot be written; the reason is the error's text.

    `quiet` is true when the reader has gone (a closed pipe): whoever took the
    output took what it wanted, and nothing more is said."""

    def __init__(self, why: str, quiet: bool = False) -> None:
        super().__init__(why)
        self.quiet = quiet


class GuardedOutput:
    """sys.stdout's stand-in: writes through to the output until its first failure, then nowhere."""

    def __init__(self, stream: TextIO | None, raising: bool) -> None:
        self._stream = stream
        self._raising = raising
        self.lost: str | None = None
        self.quiet = False  # the loss is a reader gone
        self.at_line_start = True  # print() writes a line's text and its newline apart: a stop may come between
        if stream is None or not _open(stream):
            self._stream = None
            self._lose("it is closed")

    def _lose(self, why: str, quiet: bool = False) -> None:
        if self.lost is None:
            self.lost, self.quiet = why, quiet
        _null_over_stdout()
        self._stream = None
        if self._raising:
            raise OutputLost(self.lost, self.quiet)

    def _failed(self, error: OSError) -> None:
        if error.errno == errno.EPIPE:
            self._lose("the reader has gone", quiet=True)
            return
        self._lose(error.strerror or str(error))

    def write(self, text: str) -> int:
        if self._stream is not None:
            if text:
                # Set first: a stop raised right after the write (between two bytecodes) must find it true to the
                # output; one raised right before it costs at most an empty line.
                self.at_line_start = text.endswith("\n")
            try:
                self._stream.write(text)
            except OSError as error:
                self._failed(error)
        elif self._raising:
            raise OutputLost(self.lost or "", self.quiet)
        return len(text)

    def flush(self) -> None:
        if self._stream is not None:
            try:
                self._stream.flush()
            except OSError as error:
                self._failed(error)

    def isatty(self) -> bool:
        return self._stream is not None and self._stream.isatty()

    def fileno(self) -> int:
        if self._stream is None:
            return 1  # the null device's, where the output went
        return self._stream.fileno()

    def writable(self) -> bool:
        return True

    def __getattr__(self, name: str) -> Any:  # encoding, errors, buffer... of the output it stands for
        return getattr(self._stream if self._stream is not None else sys.__stderr__, name)


def begin_line() -> None:
    """Ends a line cut short (a stop between its text and its newline), so that the next line stands alone."""
    stream = sys.stdout
    if isinstance(stream, GuardedOutput) and not stream.at_line_start:
        stream.write("\n")


def _open(stream: TextIO) -> bool:
    """False for a stream that is closed or whose descriptor is (an in-memory stream is open)."""
    try:
        if stream.closed:
            return False
        descriptor = stream.fileno()
    except (OSError, ValueError, io.UnsupportedOperation, AttributeError):
        return True
    try:
        os.fstat(descriptor)
    except OSError:
        return False
    return True


def _null_over_stdout() -> None:
    """The null device in the standard output's place, so that nothing opened later takes its number."""
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
    except OSError:
        return
    try:
        if devnull != 1:
            os.dup2(devnull, 1)
    finally:
        if devnull != 1:
            os.close(devnull)


def guard(raising: bool) -> Optional[TextIO]:
    """Guards sys.stdout from now on; the stream it stands for, for `release` (None if it was guarded already).

    With `raising`, a standard output closed from the start raises OutputLost at once."""
    current = sys.stdout
    if isinstance(current, GuardedOutput):
        return None
    try:
        guarded = GuardedOutput(current, raising)
    except OutputLost:
        sys.stdout = GuardedOutput(None, False)
        raise
    sys.stdout = guarded  # a TextIO in all that the program uses
    return current


def release(previous: Optional[TextIO]) -> None:
    """Puts back the stream that `guard` stood in for (a command run inside another program ends)."""
    if previous is not None and isinstance(sys.stdout, GuardedOutput):
        sys.stdout = previous


def lost() -> OutputLost | None:
    """Why the guarded standard output could not be written, or None."""
    stdout = sys.stdout
    if not isinstance(stdout, GuardedOutput) or stdout.lost is None:
        return None
    return OutputLost(stdout.lost, stdout.quiet)


def finish() -> OutputLost | None:
    """Flushes the guarded output; why it could not be written, or None."""
    try:
        sys.stdout.flush()
    except OutputLost:
        pass
    return lost()


def lost_line(program: str, why: str) -> str:
    """The one line on standard error of a program whose output could not be written."""
    return f"{program}: cannot write the standard output: {why}"


def say_lost(program: str, loss: OutputLost) -> None:
    """Says on standard error, in one line, that the output could not be written (not for a reader gone)."""
    if sys.stderr is None or loss.quiet:
        return
    try:
        print(lost_line(program, str(loss)), file=sys.stderr, flush=True)
    except (OSError, ValueError):
        pass
