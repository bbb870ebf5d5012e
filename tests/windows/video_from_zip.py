#!/usr/bin/env python3
"""The Windows zip's --video with nothing but the zip, and the zip's source archive.

  video           the zip unpacked into an empty folder of a fresh Wine prefix whose PATH
                  is C:\\windows\\system32;C:\\windows alone (no ffmpeg on it): --video with
                  the ffmpeg.exe beside kakkademo.exe, to .mp4 with the card's 16-bit sound
                  at 48 kHz and to .mkv with the 8-bit clean sound (the short song in place
                  of kakka.gdm, to keep the runs short). Each video's decoded pictures
                  and sound equal those of the Linux build's video of the same run; where
                  the lossy .mp4's differ, every picture and the sound must still be above
                  45 dB PSNR, with the same number of frames and samples. The lossless .mkv
                  must decode the same, to the bit. ffmpeg.exe imports only DLLs that
                  Windows has and reports the version that the zip's list of sources names.
  source_archive  kakkademo-VERSION-windows-x64-source.tar.xz unpacks into one folder
                  with this tree's files, the zip's list of sources, and for every library
                  in the zip (its licenses/ folders) a line naming its source package and
                  version, each package there whole (every file its .dsc names, with its
                  checksum, and dpkg-source unpacks it), but for the compilers' runtimes.
"""

import argparse
import array
import hashlib
import math
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent / "e2e"))
from run_window_show import fail  # noqa: E402
from wine_runs import SYSTEM_DLLS, WINE, WINESERVER, imported_dlls, make_prefix, text, wine_env  # noqa: E402

WINDOWS_PATH = r"C:\windows\system32;C:\windows"
ENVIRONMENT_KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
# The random numbers of ffmpeg's libraries come from Windows' cryptography DLL.
FFMPEG_DLLS = SYSTEM_DLLS | {"bcrypt.dll"}
# (file, card, more options): both containers, one with the default sound (16-bit, 48 kHz,
# stereo), the other with the 8-bit mono clean sound of card 2 (22,222 Hz), so that every
# component of ffmpeg.exe is used.
RUNS = [("show.mp4", 5, []), ("clean.mkv", 2, ["--clean-sound"])]
MIN_PSNR_DB = 45.0
# Libraries whose sources the archive leaves to Debian's archive (NOTICE says why).
RUNTIMES = {"mingw-w64", "gcc-runtime"}


def unpack_zip(args, into):
    with zipfile.ZipFile(args.zip) as archive:
        archive.extractall(into)
    folders = list(pathlib.Path(into).iterdir())
    if len(folders) != 1 or not folders[0].is_dir():
        fail("the zip does not hold one folder: %s" % [p.name for p in folders])
    return folders[0]


def source_lines(path):
    """LIBRARY -> (SOURCE, VERSION), from the lines of three words after the list's text."""
    lines = path.read_text().split("\n\n", 1)[1].splitlines()
    found = {}
    for line in filter(None, lines):
        fields = line.split()
        if len(fields) != 3:
            fail("%s: a line that is not LIBRARY SOURCE VERSION: %r" % (path.name, line))
        found[fields[0]] = (fields[1], fields[2])
    return found


def stream_hashes(video, stream):
    """One MD5 a decoded frame of the video's first stream of the kind (v or a)."""
    result = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(video), "-map",
                             "0:%s:0" % stream, "-f", "framemd5", "-"],
                            capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        fail("%s does not decode: %s" % (video.name, result.stderr))
    return [line.split(",")[-1].strip() for line in result.stdout.splitlines()
            if line and not line.startswith("#")]


def decoded_sound(video):
    """The sound as float samples, channels interleaved."""
    result = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(video), "-map",
                             "0:a:0", "-f", "f32le", "-"], capture_output=True, timeout=300)
    if result.returncode != 0:
        fail("%s: the sound does not decode: %s" % (video.name, text(result.stderr)))
    samples = array.array("f")
    samples.frombytes(result.stdout)
    return samples


def picture_psnr(ours, theirs, scratch):
    """The lowest PSNR of any picture of `ours` against the same picture of `theirs`."""
    stats = scratch / "psnr.txt"
    result = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(ours), "-i",
                             str(theirs), "-lavfi", "[0:v][1:v]psnr=stats_file=%s" % stats.name,
                             "-f", "null", "-"], cwd=scratch, capture_output=True, text=True,
                            timeout=300)
    if result.returncode != 0:
        fail("comparing the pictures of %s: %s" % (ours.name, result.stderr))
    values = re.findall(r"psnr_avg:(\S+)", stats.read_text())
    return min(float(v) for v in values)


def sound_psnr(ours, theirs):
    error = sum((a - b) ** 2 for a, b in zip(ours, theirs)) / max(1, len(ours))
    return math.inf if error == 0 else 10 * math.log10(1 / error)


def compare_videos(name, windows, linux, scratch):
    lossless = name.endswith(".mkv")
    said = []
    for stream, what in [("v", "pictures"), ("a", "sound")]:
        ours, theirs = stream_hashes(windows, stream), stream_hashes(linux, stream)
        if ours == theirs:
            said.append("%s equal (%d frames)" % (what, len(ours)))
            continue
        if lossless:
            first = next(i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b) \
                if len(ours) == len(theirs) else min(len(ours), len(theirs))
            fail("%s: the lossless %s differ from Linux's (%d and %d frames, first at %d)" %
                 (name, what, len(ours), len(theirs), first))
        if stream == "v":
            if len(ours) != len(theirs):
                fail("%s: %d pictures, Linux's %d" % (name, len(ours), len(theirs)))
            psnr = picture_psnr(windows, linux, scratch)
        else:
            ours, theirs = decoded_sound(windows), decoded_sound(linux)
            if len(ours) != len(theirs):
                fail("%s: %d samples of sound, Linux's %d" % (name, len(ours), len(theirs)))
            psnr = sound_psnr(ours, theirs)
        if psnr <= MIN_PSNR_DB:
            fail("%s: the %s differ from Linux's, %.1f dB PSNR at worst" % (name, what, psnr))
        said.append("%s within %.1f dB PSNR" % (what, psnr))
    print("%s: %s" % (name, ", ".join(said)), flush=True)


def video(args):
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-zip-video-"))
    env = wine_env(args, prefix=scratch / "prefix")
    env.pop("WINEPATH", None)
    try:
        make_prefix(env)
        # A Windows PATH of the system's folders alone, as the registry gives it to every
        # program; Wine takes nothing of the Unix PATH.
        subprocess.run([WINE, "reg", "add", ENVIRONMENT_KEY, "/v", "PATH", "/t", "REG_EXPAND_SZ",
                        "/d", WINDOWS_PATH, "/f"], env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, check=True, timeout=60)
        path = subprocess.run([WINE, "cmd", "/c", "echo %PATH%"], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        if text(path.stdout).strip() != WINDOWS_PATH:
            fail("the Windows PATH is %r, not %r" % (text(path.stdout).strip(), WINDOWS_PATH))
        folder = unpack_zip(args, scratch / "unpacked")
        sources = source_lines(folder / "licenses" / "kakkademo-sources.txt")

        ffmpeg = folder / "ffmpeg.exe"
        dlls = imported_dlls(ffmpeg)
        if not dlls <= FFMPEG_DLLS:
            fail("ffmpeg.exe imports DLLs that Windows does not have: %s" % sorted(dlls - FFMPEG_DLLS))
        version = subprocess.run([WINE, "ffmpeg.exe", "-version"], cwd=folder, env=env,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        first = text(version.stdout).splitlines()[0] if version.stdout else text(version.stderr)
        wanted = sources["ffmpeg"][1].split(":", 1)[-1]
        if not first.startswith("ffmpeg version %s " % wanted):
            fail("ffmpeg.exe says %r, the zip's sources name ffmpeg %s" % (first, wanted))
        print("ffmpeg.exe (%d bytes) imports %s; %s" % (
            ffmpeg.stat().st_size, ", ".join(sorted(dlls)), first.split(" Copyright")[0]))

        linux = scratch / "linux"
        linux.mkdir()
        for item in folder.iterdir():
            if item.suffix in (".MSE", ".gdm"):
                shutil.copy(item, linux / item.name)
        short = pathlib.Path(args.native_dir) / "fixtures" / "short.gdm"
        for directory in (folder, linux):
            shutil.copy(short, directory / "kakka.gdm")
        native = pathlib.Path(args.native_dir) / "run" / "kakkademo"
        for name, card, more in RUNS:
            arguments = ["--video", name, "--card", str(card)] + more
            windows_run = subprocess.run([WINE, "kakkademo.exe"] + arguments, cwd=folder, env=env,
                                         stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
            if windows_run.returncode != 0 or not (folder / name).is_file():
                fail("%s under Wine: exit code %d: %s" % (name, windows_run.returncode,
                                                         text(windows_run.stderr)))
            linux_run = subprocess.run([str(native)] + arguments, cwd=linux, stdin=subprocess.DEVNULL,
                                       capture_output=True, timeout=600)
            if linux_run.returncode != 0:
                fail("%s on Linux: exit code %d: %s" % (name, linux_run.returncode,
                                                       text(linux_run.stderr)))
            compare_videos(name, folder / name, linux / name, scratch)
            if (folder / name).read_bytes() == (linux / name).read_bytes():
                print("%s: the same bytes as Linux's" % name)
            (folder / name).unlink()
            (linux / name).unlink()
        left = [p.name for p in folder.iterdir() if p.name.startswith(".kakkademo")]
        if left:
            fail("work files were left beside the videos: %s" % left)
        print("PASS")
        return 0
    finally:
        subprocess.run([WINESERVER, "-k"], env=env, capture_output=True, timeout=30)
        shutil.rmtree(scratch, ignore_errors=True)


def tree_files(source_dir):
    """The tree's files as the archive takes them: what git tracks or would add."""
    listed = subprocess.run(["git", "-C", str(source_dir), "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, check=True).stdout
    return {name for name in listed.decode().split("\0") if name and (source_dir / name).exists()}


def check_package(packages, source, version):
    """The source package's .dsc and every file it names, with the checksums it gives."""
    dsc = packages / ("%s_%s.dsc" % (source, version.split(":", 1)[-1]))
    if not dsc.is_file():
        fail("the source archive lacks %s" % dsc.name)
    control = dsc.read_text(errors="replace")
    block = re.search(r"^Checksums-Sha256:\n((?: .+\n)+)", control, re.M)
    if not block:
        fail("%s names no files" % dsc.name)
    files = [line.split() for line in block.group(1).splitlines()]
    for digest, size, name in files:
        path = packages / name
        if not path.is_file() or path.stat().st_size != int(size):
            fail("%s: %s is missing or of another size" % (dsc.name, name))
        if hashlib.sha256(path.read_bytes()).hexdigest() != digest:
            fail("%s: %s has another checksum than the .dsc gives" % (dsc.name, name))
    return dsc, [name for _, _, name in files]


def source_archive(args):
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="kakkademo-source-archive-"))
    try:
        archive = pathlib.Path(args.source_archive)
        if not archive.is_file():
            fail("%s is missing (scripts/build-windows.sh makes it)" % archive)
        subprocess.run(["tar", "-xJf", str(archive), "-C", str(scratch)], check=True, timeout=300)
        folders = list(scratch.iterdir())
        wanted = archive.name[:-len(".tar.xz")]
        if [p.name for p in folders] != [wanted]:
            fail("the archive does not hold the one folder %s: %s" % (wanted, [p.name for p in folders]))
        top = folders[0]
        folder = unpack_zip(args, scratch / "zip")
        listed = top / "kakkademo-sources.txt"
        if listed.read_bytes() != (folder / "licenses" / "kakkademo-sources.txt").read_bytes():
            fail("the archive's list of sources is not the zip's")
        sources = source_lines(listed)
        libraries = {p.name for p in (folder / "licenses").iterdir() if p.is_dir()}
        if libraries - set(sources):
            fail("the list of sources does not name %s" % sorted(libraries - set(sources)))
        if "ffmpeg" not in libraries:
            fail("the zip carries no licence of ffmpeg")
        packages = top / "source-packages"
        (scratch / "unpacked").mkdir()
        packed = set()
        for library, (source, version) in sorted(sources.items()):
            if library in RUNTIMES:
                print("%s: %s %s, left to Debian's archive" % (library, source, version))
                continue
            dsc, files = check_package(packages, source, version)
            unpacked = subprocess.run(["dpkg-source", "-x", dsc.name, str(scratch / "unpacked" / source)],
                                      cwd=packages, capture_output=True, text=True, timeout=300)
            if unpacked.returncode != 0:
                fail("dpkg-source does not unpack %s: %s" % (dsc.name, unpacked.stderr))
            shutil.rmtree(scratch / "unpacked")
            (scratch / "unpacked").mkdir()
            packed |= {dsc.name, *files}
            print("%s: %s %s, %d files, whole" % (library, source, version, len(files) + 1))
        # Signatures of upstream tarballs come with them.
        stray = {p.name for p in packages.iterdir()} - packed
        stray = {name for name in stray if not (name.endswith(".asc") and name[:-4] in packed)}
        if stray:
            fail("the archive holds packages that the list does not name: %s" % sorted(stray))

        source_dir = pathlib.Path(args.source_dir)
        project = top / wanted.replace("-windows-x64-source", "")
        ours = {str(p.relative_to(project)) for p in project.rglob("*") if p.is_file()}
        theirs = tree_files(source_dir)
        if ours != theirs:
            fail("the archive's project files differ from the tree's: missing %s, more %s" % (
                sorted(theirs - ours)[:10], sorted(ours - theirs)[:10]))
        changed = [name for name in sorted(ours)
                   if (project / name).read_bytes() != (source_dir / name).read_bytes()]
        if changed:
            fail("the archive is older than the tree (scripts/build-windows.sh makes it anew): %s"
                 % changed[:10])
        print("the project's %d files as the tree has them" % len(ours))
        print("PASS")
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["video", "source_archive"])
    parser.add_argument("--zip", required=True)
    parser.add_argument("--source-archive", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--native-dir", required=True)
    args = parser.parse_args()
    return globals()[args.case](args)


if __name__ == "__main__":
    sys.exit(main())
