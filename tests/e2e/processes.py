"""Ending what the end-to-end scripts start (servers, browsers, the program) within a bound,
so that a process that does not listen never holds a test up; and reading what one writes
to a pipe while it runs."""

import subprocess
import threading


def end_process(process, grace=5):
    """Asks a process to end (SIGTERM) and kills it when it is still there after `grace`
    seconds; a process that has ended already, or none, is left as it is."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class PipeRead:
    """What a process writes to `pipe`, read on a thread of its own as it comes (so that the
    pipe never fills). Iterated (b"".join(read)) it waits for the pipe's end, which comes
    when the process and what it started are gone, for `seconds` at most: a process that
    has just ended may still have its last words in the pipe."""

    def __init__(self, pipe, seconds=10):
        self.chunks = []
        self.seconds = seconds
        self.thread = threading.Thread(target=lambda: self.chunks.append(pipe.read()),
                                       daemon=True)
        self.thread.start()

    def __iter__(self):
        self.thread.join(self.seconds)
        return iter(list(self.chunks))
