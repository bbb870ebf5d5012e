"""A pseudo-terminal for the end-to-end tests: the program's controlling terminal, with
everything it writes collected by a thread of its own, so that the program never blocks on
a full terminal."""

import array
import fcntl
import os
import pty
import re
import select
import sys
import termios
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from processes import wait_until  # noqa: E402

# Written to the terminal after the program's output, it comes through after all of it.
DRAIN_MARK = b"<end of the test's reading>"


class Terminal:
    """The pseudo-terminal the program runs on; what it writes is kept as it comes."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        self.settings = termios.tcgetattr(self.slave)
        self.output = b""
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            ready, _, _ = select.select([self.master], [], [], 0.2)
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.output += chunk

    def text(self):
        with self.lock:
            return self.output.decode("utf-8", "replace")

    def wait_for(self, pattern, seconds):
        """Whether the pattern shows in the output within the seconds."""
        return bool(wait_until(lambda: re.search(pattern, self.text()), seconds))

    def drained(self, seconds=10):
        """Waits until all that was written to the terminal so far has come through to the
        output (once the program has ended: its last words); whether it has. A mark
        written after it comes through the same queue after it, and is taken out again."""
        os.write(self.slave, DRAIN_MARK)
        def came():
            with self.lock:
                return DRAIN_MARK in self.output
        if not wait_until(came, seconds):
            return False
        with self.lock:
            self.output = self.output.replace(DRAIN_MARK, b"", 1)
        return True

    def typed_taken(self):
        """Whether the program has read everything typed on the terminal (or thrown it
        away): nothing waits in the terminal's input queue."""
        waiting = array.array("i", [0])
        fcntl.ioctl(self.slave, termios.TIOCINQ, waiting)
        return waiting[0] == 0

    def raw(self):
        """Whether the program has the terminal in raw mode (no line editing)."""
        return not termios.tcgetattr(self.slave)[3] & termios.ICANON

    def restored(self):
        """Whether the terminal's settings are again those it had before the program."""
        return termios.tcgetattr(self.slave) == self.settings
