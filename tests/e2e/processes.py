"""Ending what the end-to-end scripts start (servers, browsers, the program) within a bound,
so that a process that does not listen never holds a test up."""

import subprocess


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
