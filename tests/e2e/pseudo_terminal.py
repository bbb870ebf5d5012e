"""A pseudo-terminal for the end-to-end tests: the program's controlling terminal, with
everything it writes collected by a thread of its own, so that the program never blocks on
a full terminal."""

import os
import pty
import re
import select
import termios
import threading
import time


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
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if re.search(pattern, self.text()):
                return True
            time.sleep(0.02)
        return False

    def raw(self):
        """Whether the program has the terminal in raw mode (no line editing)."""
        return not termios.tcgetattr(self.slave)[3] & termios.ICANON

    def restored(self):
        """Whether the terminal's settings are again those it had before the program."""
        return termios.tcgetattr(self.slave) == self.settings
