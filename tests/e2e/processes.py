"""Waiting on and ending what the end-to-end scripts start (servers, browsers, the program),
each wait on the condition it stands for and within a bound, so that a process that does
not listen never holds a test up; reading what one writes to a pipe while it runs; and
trying a browser engine again when it fails on its own, said each time.

    with ending(subprocess.Popen(command, start_new_session=True)) as process:
        if not wait_until(lambda: output.exists(), 20):
            fail("no output")
    # gone here, with everything it started, however the block was left
"""

import array
import contextlib
import fcntl
import os
import signal
import subprocess
import termios
import threading
import time

F_GETPIPE_SZ = 1032  # fcntl.F_GETPIPE_SZ, which Python has from 3.10 on


def wait_until(condition, seconds, interval=0.02):
    """Asks `condition` until it answers something true, for `seconds` at most: that
    answer, or its last false one when the time is up."""
    deadline = time.monotonic() + seconds
    while True:
        answer = condition()
        if answer or time.monotonic() >= deadline:
            return answer
        time.sleep(interval)


def _stat_fields(pid, thread=None):
    """The fields of /proc/PID/stat (or of the thread's) after the command's name (state,
    parent, group, session, ...), or None for a process that is gone."""
    path = "/proc/%d/stat" % pid if thread is None else "/proc/%d/task/%d/stat" % (pid, thread)
    try:
        with open(path) as stat:
            line = stat.read()
    except OSError:
        return None
    return line[line.rindex(")") + 2:].split()


def _processes():
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = _stat_fields(int(entry))
            if fields is not None:
                yield int(entry), fields


def state(pid):
    """The process's state letter (R running, S sleeping, T stopped, Z ended, ...), or None
    when it is gone."""
    fields = _stat_fields(pid)
    return fields[0] if fields else None


def idle(pid):
    """Whether every thread of the process sleeps, waiting for something: none runs or is
    ready to run, and it is not ending."""
    try:
        threads = [int(thread) for thread in os.listdir("/proc/%d/task" % pid)]
    except OSError:
        return False
    states = [(_stat_fields(pid, thread) or ["X"])[0] for thread in threads]
    return bool(states) and all(letter == "S" for letter in states)


def members(session=None, group=None, table=None):
    """The processes (alive, not ended) of a session or a process group (of `table`, a
    look at every process, or of a new one)."""
    column, wanted = (3, session) if session is not None else (2, group)
    return [pid for pid, fields in (table or _processes())
            if int(fields[column]) == wanted and fields[0] not in "ZX"]


def descendants(pid, table=None):
    """Every process that `pid` started and that still has it above it (in `table`, a
    look at every process, or in a new one)."""
    children = {}
    for child, fields in table or _processes():
        children.setdefault(int(fields[1]), []).append(child)
    found, next_ones = [], children.get(pid, [])
    while next_ones:
        found += next_ones
        next_ones = [grandchild for child in next_ones for grandchild in children.get(child, [])]
    return found


def signal_pending(pid, number):
    """Whether `number` is waiting to be delivered to the process."""
    try:
        with open("/proc/%d/status" % pid) as status:
            lines = status.read().splitlines()
    except OSError:
        return False
    masks = [int(line.split()[1], 16) for line in lines if line.startswith(("SigPnd:", "ShdPnd:"))]
    return any(mask >> (number - 1) & 1 for mask in masks)


def pipe_fill(pid, fd):
    """(bytes held, capacity) of the pipe that process `pid` has open as descriptor `fd`,
    or None when that is no pipe (or gone). The pipe is opened anew through /proc and only
    looked at: nothing is read from it."""
    path = "/proc/%d/fd/%d" % (pid, fd)
    try:
        if not os.readlink(path).startswith("pipe:"):
            return None
        held = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except OSError:
        return None
    try:
        count = array.array("i", [0])
        fcntl.ioctl(held, termios.FIONREAD, count)
        return count[0], fcntl.fcntl(held, F_GETPIPE_SZ)
    except OSError:
        return None
    finally:
        os.close(held)


def _kill(pids, number):
    for pid in pids:
        try:
            os.kill(pid, number)
        except ProcessLookupError:
            pass


@contextlib.contextmanager
def ending(process, grace=0):
    """`process` (a subprocess.Popen, or None) for a `with` block. On the way out, however
    the block is left, the process ends with everything it started: SIGTERM to it first
    when `grace` is more than 0 seconds, SIGKILL after that to whatever is left of it, of
    the processes it started and, when it leads a session or a process group of its own
    (started with start_new_session, say), of every process in that; then it is waited
    for, and the rest for 10 s at most."""
    own = {}
    if process is not None:
        fields = _stat_fields(process.pid)
        if fields is not None and int(fields[3]) == process.pid:
            own = {"session": process.pid}
        elif fields is not None and int(fields[2]) == process.pid:
            own = {"group": process.pid}
    try:
        yield process
    finally:
        if process is not None:
            _end(process, grace, own)


def _end(process, grace, own):
    def left():
        table = list(_processes())
        alive = [process.pid] if process.poll() is None else []
        return alive + descendants(process.pid, table) + (members(table=table, **own) if own else [])

    # Those it started, looked up while it still stands above them.
    first = left()
    if not first:
        process.wait()
        return
    if grace > 0 and process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    _kill(first, signal.SIGKILL)

    def none_left():
        # Again until none is left: what was being started as the first ones went.
        remaining = left()
        _kill(remaining, signal.SIGKILL)
        return not remaining
    wait_until(none_left, 10, interval=0.05)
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


def spare_processor():
    """Whether fewer processes are ready to run than this one may use processors (beside
    itself), in two looks half a second apart: the machine is not starved."""
    def ready():
        with open("/proc/loadavg") as load:
            return int(load.read().split()[3].split("/")[0]) - 1
    processors = len(os.sched_getaffinity(0))
    if ready() >= processors:
        return False
    time.sleep(0.5)
    return ready() < processors


def with_retries(what, tries, attempt, fault, before_again=None):
    """Calls `attempt()` up to `tries` times while `fault(result)` names a fault of the
    engine's own rather than of what it runs (said in the engine's words). Each try again
    is said in one line, "retried: WHAT, N of at most M: FAULT", so that the retries stand
    out in the test's output however it passed; `before_again()` comes before it. Returns
    the last result and its fault (None when it had none)."""
    number = 1
    while True:
        result = attempt()
        reason = fault(result)
        if not reason or number >= tries:
            return result, reason
        print("retried: %s, %d of at most %d: %s" % (what, number, tries - 1, reason), flush=True)
        if before_again is not None:
            before_again()
        number += 1


def run(command, seconds, capture_output=False, **popen):
    """The command to its end, as subprocess.run runs it (`popen` says what it is given and
    what is kept of its output), in a session of its own: when `seconds` are up it ends
    with everything it started, and subprocess.TimeoutExpired says so."""
    if capture_output:
        popen.update(stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    with ending(subprocess.Popen(command, start_new_session=True, **popen)) as process:
        out, err = process.communicate(timeout=seconds)
    return subprocess.CompletedProcess(command, process.returncode, out, err)


def line_within(stream, seconds):
    """The next line on `stream` (a process's output, say), or None when none has come
    within `seconds` (or the stream has ended without one)."""
    lines = []
    reader = threading.Thread(target=lambda: lines.append(stream.readline()), daemon=True)
    reader.start()
    reader.join(seconds)
    return lines[0] if lines and lines[0] else None
