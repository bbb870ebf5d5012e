#!/usr/bin/env python3
"""The build's include check refuses what a folder may not use and lets the rest through.

Each case writes one small source file into a scratch folder and runs the check as the
build runs it for that folder: the demo's (it may use machine/ and the standard library, but
no files, threads or libraries), the machine's (nothing of the project but itself: not the
output home, not a host) and the output home's (the machine, not a host, not the kit).
"""

import pathlib
import subprocess
import sys
import tempfile

FOLDERS = {
    # folder: (the project folders it may include, the standard headers it may not)
    "demo": ("demo;demo/render;machine", "thread;fstream"),
    "machine": ("machine", "thread;fstream"),
    "output": ("output;machine", "thread;fstream"),
}

CASES = [
    # (what the file includes, whether the build goes on); in the demo's folder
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
    ('#include "output/text_picture.h"\n', False),
    # the machine's folder: only itself
    ("machine", '#include "machine/text_screen.h"\n#include <array>\n', True),
    ("machine", '#include "output/colours.h"\n', False),
    ("machine", '#include "output/show_interruption.h"\n', False),
    ("machine", '#include "hosts/window/sdl_display.h"\n', False),
    ("machine", '#include "hosts/record/headless_show.h"\n', False),
    ("machine", '#include "kit/kit.h"\n', False),
    ("machine", '#include "demo/demo_state.h"\n', False),
    # the output home: the machine, no host
    ("output", '#include "machine/display.h"\n#include "output/colours.h"\n', True),
    ("output", '#include "hosts/web/page.h"\n', False),
    ("output", '#include "hosts/window/real_clock.h"\n', False),
    ("output", '#include "kit/kit.h"\n', False),
    ("output", '#include <SDL.h>\n', False),
    ("output", '#include <thread>\n', False),
]


def main():
    cmake, script = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for number, case in enumerate(CASES):
            name, text, allowed = case if len(case) == 3 else ("demo",) + case
            uses, denied = FOLDERS[name]
            folder = pathlib.Path(scratch) / "src" / name
            folder.mkdir(parents=True, exist_ok=True)
            source = folder / ("case%d.cpp" % number)
            source.write_text(text)
            result = subprocess.run(
                [cmake, "-DFILES=%s" % source, "-DALLOWED_PROJECT=%s" % uses,
                 "-DDENIED_STANDARD=%s" % denied, "-DSYSTEM=",
                 "-DSTAMP=%s" % (pathlib.Path(scratch) / "stamp"), "-P", script],
                capture_output=True, text=True)
            if (result.returncode == 0) != allowed:
                failures.append("src/%s, %r: %s" % (name, text,
                                                    "refused" if allowed else "let through"))
            source.unlink()
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
