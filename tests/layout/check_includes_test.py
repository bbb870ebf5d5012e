#!/usr/bin/env python3
"""The build's include check refuses what a folder may not use and lets the rest through.

Each case writes one small source file into a scratch src/demo/ and runs the check as the
build runs it for the demo's folder (it may use machine/ and the standard library, but no
files, threads or libraries).
"""

import pathlib
import subprocess
import sys
import tempfile

CASES = [
    # (what the file includes, whether the build goes on)
    ('#include "machine/display.h"\n#include <vector>\n', True),
    ('#include "demo/render/frame_buffer.h"\n', True),
    ('#include <SDL.h>\n', False),
    ('#include <libopenmpt/libopenmpt.hpp>\n', False),
    ('#include <png.h>\n', False),
    ('#include <x264.h>\n', False),
    ('#include <unistd.h>\n', False),
    ('#include <thread>\n', False),
    ('#include <fstream>\n', False),
    ('#include "kit/driver_file.h"\n', False),
    ('#include "hosts/window/sdl_display.h"\n', False),
    ('  #  include   <termios.h>\n', False),
]


def main():
    cmake, script = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        folder = pathlib.Path(scratch) / "src" / "demo"
        folder.mkdir(parents=True)
        for number, (text, allowed) in enumerate(CASES):
            source = folder / ("case%d.cpp" % number)
            source.write_text(text)
            result = subprocess.run(
                [cmake, "-DFILES=%s" % source, "-DALLOWED_PROJECT=demo;demo/render;machine",
                 "-DDENIED_STANDARD=thread;fstream", "-DSYSTEM=",
                 "-DSTAMP=%s" % (pathlib.Path(scratch) / "stamp"), "-P", script],
                capture_output=True, text=True)
            if (result.returncode == 0) != allowed:
                failures.append("%r: %s" % (text, "refused" if allowed else "let through"))
            source.unlink()
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
