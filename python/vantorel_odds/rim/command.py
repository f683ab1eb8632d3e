"""A command run inside the rim: stop signals and an output that may fail, handled the same for every command.

`run` installs the stop signals' handler (Ctrl-C, SIGTERM, SIGHUP: one line,
exit status 130, 143, 129) and guards the standard output (closed, a reader
gone, a full disk: exit status 1, and one line unless the reader has gone), then runs the command's body.
`run_keeping_on` is for a program whose work must go on when its output
fails (a session stores the run it played): the body runs to its end, and
the line and the status come after it. Both put back what they changed when
they return, so that a command can run inside another program (a test).
"""

from __future__ import annotations

import sys
from collections.abc import Callable

from vantorel_odds.rim import output, stopping


def run(program: str, body: Callable[[], int]) -> int:
    """The body's exit status, or the status of the stop signal or of the output lost that ended it."""
    handlers: stopping.Handlers = {}
    previous = None
    try:
        handlers = stopping.raise_on_stop_signals()
        previous = output.guard(raising=True)
        status = body()
        output.finish()
    except KeyboardInterrupt as stop:
        _say(stopping.interrupted_line(program, stop))
        return stopping.exit_status(stop)
    except output.OutputLost as lost:
        output.say_lost(program, lost)
        return output.EXIT_OUTPUT_LOST
    finally:
        output.release(previous)
        stopping.restore(handlers)
    return status


def run_keeping_on(program: str, body: Callable[[], int]) -> int:
    """The body's exit status; if the output could not be written, one line says so and the status is not 0."""
    previous = output.guard(raising=False)
    try:
        status = body()
    finally:
        loss = output.finish()
        if loss is not None:
            output.say_lost(program, loss)
        output.release(previous)
    return status if loss is None or status != 0 else output.EXIT_OUTPUT_LOST


def _say(line: str) -> None:
    if sys.stderr is not None:
        try:
            print(line, file=sys.stderr, flush=True)
        except (OSError, ValueError):
            pass
