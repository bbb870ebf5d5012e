#!/usr/bin/env python3
"""The build's include check refuses what a folder may not use and lets the rest through,
and the folders' lists of what they use run one way.

Each case writes one small source file into a scratch folder and runs the check as the
build runs it for that folder: the demo's (it may use machine/ and the standard library, but
no files, threads or libraries), the machine's (nothing of the project but itself: not the
hosts' shared homes, not a host), and the hosts' shared homes: the picture's and the
show's (the machine, not a host, not the kit, not one another), the PNG encoder's (the
picture and libpng, no host, no files), the sound's (nothing of the project). Then the folders' own lists (USES in each src/ folder's CMakeLists.txt) are read:
no folder may reach itself again through them, so that no two folders include each other
and nothing below includes back up.
"""

import pathlib
import re
import subprocess
import sys
import tempfile

FOLDERS = {
    # folder: (the project folders it may include, the standard headers it may not[, the
    # libraries' headers it may])
    "demo": ("demo;demo/render;demo/scenes;machine", "thread;fstream"),
    "machine": ("machine", "thread;fstream"),
    "picture": ("picture;machine", "thread;fstream"),
    "png": ("png;picture;machine", "thread;fstream", "png.h"),
    "sound": ("sound", "thread;fstream"),
    "show": ("show;machine", "thread;fstream"),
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
    ('#include "picture/text_picture.h"\n', False),
    ('#include "show/show_interruption.h"\n', False),
    ('#include "sound/card_output_stage.h"\n', False),
    # the machine's folder: only itself
    ("machine", '#include "machine/text_screen.h"\n#include <array>\n', True),
    ("machine", '#include "picture/colours.h"\n', False),
    ("machine", '#include "show/show_interruption.h"\n', False),
    ("machine", '#include "sound/iir_filter.h"\n', False),
    ("machine", '#include "hosts/window/sdl_display.h"\n', False),
    ("machine", '#include "hosts/record/headless_show.h"\n', False),
    ("machine", '#include "kit/kit.h"\n', False),
    ("machine", '#include "demo/demo_state.h"\n', False),
    # the picture: the machine, no host, no other home
    ("picture", '#include "machine/display.h"\n#include "picture/colours.h"\n', True),
    ("picture", '#include "hosts/web/page.h"\n', False),
    ("picture", '#include "hosts/window/real_clock.h"\n', False),
    ("picture", '#include "kit/kit.h"\n', False),
    ("picture", '#include "show/frame_schedule.h"\n', False),
    ("picture", '#include <SDL.h>\n', False),
    ("picture", '#include <thread>\n', False),
    # the PNG encoder: the picture, libpng, no host, no files
    ("png", '#include "picture/colours.h"\n#include <png.h>\n#include <csetjmp>\n', True),
    ("png", '#include "hosts/record/output_file.h"\n', False),
    ("png", '#include "show/frame_schedule.h"\n', False),
    ("png", '#include <zlib.h>\n', False),
    ("png", '#include <fstream>\n', False),
    # the sound: itself and the standard library
    ("sound", '#include "sound/iir_filter.h"\n#include <vector>\n', True),
    ("sound", '#include "machine/display.h"\n', False),
    ("sound", '#include "kit/song_stream.h"\n', False),
    ("sound", '#include "picture/colours.h"\n', False),
    ("sound", '#include <fstream>\n', False),
    # the show: the machine, no host, no other home
    ("show", '#include "machine/program_exit.h"\n#include "show/frame_schedule.h"\n', True),
    ("show", '#include "hosts/terminal/stop_signals.h"\n', False),
    ("show", '#include "kit/kit.h"\n', False),
    ("show", '#include "picture/colours.h"\n', False),
    ("show", '#include "demo/demo_state.h"\n', False),
    ("show", '#include <thread>\n', False),
]


def folder_uses(source_root):
    """Each src/ folder's list of the folders it uses, from its CMakeLists.txt."""
    uses = {}
    src = source_root / "src"
    for listing in sorted(src.rglob("CMakeLists.txt")):
        text = listing.read_text(encoding="utf-8")
        found = re.search(r"kakka_folder_library\((.*?)\)", text, re.S)
        if not found:
            continue
        words = re.sub(r"#[^\n]*", "", found.group(1)).split()
        listed, keyword = [], None
        for word in words:
            if word.isupper():
                keyword = word
            elif keyword == "USES":
                listed.append(word)
        uses[listing.parent.relative_to(src).as_posix()] = listed
    return uses


def cycles(uses):
    """The folders from which the lists lead back to the folder itself."""
    found = []
    for start in uses:
        seen, todo = set(), list(uses[start])
        while todo:
            folder = todo.pop()
            if folder == start:
                found.append(start)
                break
            if folder not in seen:
                seen.add(folder)
                todo.extend(uses.get(folder, []))
    return found


def main():
    cmake, script = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        for number, case in enumerate(CASES):
            name, text, allowed = case if len(case) == 3 else ("demo",) + case
            uses, denied, system = (FOLDERS[name] + ("",))[:3]
            folder = pathlib.Path(scratch) / "src" / name
            folder.mkdir(parents=True, exist_ok=True)
            source = folder / ("case%d.cpp" % number)
            source.write_text(text)
            result = subprocess.run(
                [cmake, "-DFILES=%s" % source, "-DALLOWED_PROJECT=%s" % uses,
                 "-DDENIED_STANDARD=%s" % denied, "-DSYSTEM=%s" % system,
                 "-DSTAMP=%s" % (pathlib.Path(scratch) / "stamp"), "-P", script],
                capture_output=True, text=True)
            if (result.returncode == 0) != allowed:
                failures.append("src/%s, %r: %s" % (name, text,
                                                    "refused" if allowed else "let through"))
            source.unlink()
    uses = folder_uses(pathlib.Path(script).resolve().parent.parent)
    for missing in ("machine", "picture", "png", "sound", "show", "demo", "kit", "main"):
        if missing not in uses:
            failures.append("src/%s: no folder library found" % missing)
    for folder in cycles(uses):
        failures.append("src/%s reaches itself again through the folders it uses" % folder)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
