"""Windows programs started as Windows starts them, under Wine.

Wine hands the programs it starts the Unix environment of the shell (DISPLAY, HOME, XDG_*,
LANG, a PATH of Unix folders), which no Windows PC has. The launcher (launcher.c, built
with MinGW by the tests) starts a program the way a Windows desktop does instead: in an
environment made from scratch for a fresh session of one user, with the program's folder
as its working directory and no console, as a double-click or a file dropped on it would;
or, with `output`, as a console user's `start /wait PROGRAM ... > FILE 2>&1` would.

    session = WindowsSession(launcher, prefix, display=None)
    code, said = session.run(program, arguments)   # to its end, its output redirected
    process = session.start(program, drop=path)    # the launcher, to drive a window
    session.folder_names(folder)                   # names as FindFirstFileW reads them
    session.make_folder(folder)                    # its path in the prefix

Programs and files are named by their Windows paths (C:\\users\\...), which `unix_path`
finds in the prefix's drive C. Wine is told that its arguments are UTF-8 (LANG), so names
beyond ASCII reach the launcher as they were written here.
"""

import os
import pathlib
import subprocess
import uuid

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
# The user of the session; a name beyond ASCII, as many users' names are.
USER = "Käyttäjä"
PROFILE = "C:\\users\\" + USER


def wine_environment(prefix, display=None, extra=None):
    """The Unix environment of Wine itself (the launcher's); the programs that the launcher
    starts see none of it. No display unless one is given."""
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8")
    env.pop("DISPLAY", None)
    if display is not None:
        env["DISPLAY"] = display
    env.update(extra or {})
    return env


class WindowsSession:
    def __init__(self, launcher, prefix, display=None, wine_extra=None):
        self.launcher = str(launcher)
        self.prefix = pathlib.Path(prefix)
        self.env = wine_environment(prefix, display, wine_extra)

    def unix_path(self, windows_path):
        """Where a path of drive C lies in the prefix."""
        drive, _, rest = windows_path.partition(":\\")
        if drive.upper() != "C":
            raise ValueError("not a path of drive C: %s" % windows_path)
        return self.prefix / "drive_c" / pathlib.PurePosixPath(*rest.split("\\"))

    def _command(self, program, arguments=(), drop=None, output=None, variables=None):
        command = [WINE, self.launcher, "--user", USER]
        for name, value in (variables or {}).items():
            command += ["--set", "%s=%s" % (name, value)]
        if output is not None:
            command += ["--output", output]
        if drop is not None:
            command += ["--drop", drop]
        return command + [program] + list(arguments)

    def start(self, program, arguments=(), drop=None, output=None, variables=None, **popen):
        """Starts the program through the launcher; the launcher's exit code, once it ends,
        is the program's."""
        return subprocess.Popen(self._command(program, arguments, drop, output, variables),
                                env=self.env, stdin=subprocess.DEVNULL, **popen)

    def run(self, program, arguments=(), drop=None, variables=None, timeout=600):
        """Runs the program to its end with its standard output and error in a file, as a
        console user who redirects them; returns the exit code and their text (UTF-8, with
        Linux's line ends)."""
        output = "%s\\AppData\\Local\\Temp\\output-%s.txt" % (PROFILE, uuid.uuid4().hex)
        ran = subprocess.run(self._command(program, arguments, drop, output, variables),
                             env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=timeout)
        if ran.returncode >= 120:
            raise RuntimeError("the launcher failed: %s" % ran.stderr.decode("utf-8", "replace"))
        written = self.unix_path(output)
        said = written.read_bytes().decode("utf-8", "replace").replace("\r\n", "\n")
        written.unlink()
        return ran.returncode, said

    def folder_names(self, folder):
        """The names in a folder as Windows reads them (FindFirstFileW)."""
        listed = subprocess.run([WINE, self.launcher, "--list", folder], env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        if listed.returncode != 0:
            raise RuntimeError("cannot list %s: %s" % (folder, listed.stderr.decode("utf-8", "replace")))
        return sorted(listed.stdout.decode("utf-8").split("\n")[:-1])

    def make_folder(self, folder):
        subprocess.run([WINE, self.launcher, "--mkdir", folder], env=self.env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=60, check=True)
        return self.unix_path(folder)

    def end_all(self):
        """Ends every program still running in the prefix."""
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True, timeout=30)
