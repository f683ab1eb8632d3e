"""The rim every command goes through: files written whole, output that may fail, stop signals.

`files` writes a file whole or not at all and never replaces what is not a
regular file; `output` guards the standard output of a command (closed, a
reader gone, a full disk); `stopping` turns Ctrl-C, SIGTERM and SIGHUP into one
line and the signal's exit status, and stops solves running on other threads.
The package's commands and the stand-in host use these, so that a new command
gets them by calling them.
"""
