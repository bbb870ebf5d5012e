# The Debian 12 packages, by what they are for; sourced by the scripts, each of which
# installs the sets it needs (scripts/install-deps.sh SET...).
#   run      building and running the program: ./run.sh
#   tests    what the tests add: ./test.sh (with every other set)
#   web      what the web version adds: ./run.sh --web
#   windows  what the Windows build adds (MinGW-w64, and wine to run it)
#   package  what making the Debian package adds: cpack -G DEB in build/release
# shellcheck disable=SC2034  # the arrays are read by the scripts that source this file

kakka_package_sets=(run tests web windows package)

# Packages whose command may come with another package: a Node.js built elsewhere brings its
# own npm (and conflicts with Debian's), so npm counts as there when its command is.
declare -A kakka_package_commands=([npm]=npm)

kakka_packages_run=(
  g++ make cmake pkg-config
  libsdl2-dev libopenmpt-dev libpng-dev libcli11-dev libx264-dev zlib1g-dev
  console-setup-linux ffmpeg
)

# tesseract (with its Finnish) reads the web page's menu back from screenshots.
# xdg-user-dirs names the pictures folder that the window's screenshots go to.
kakka_packages_tests=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libxmp-dev openmpt123
  xvfb x11-apps imagemagick xdotool xdg-user-dirs python3
  clang libclang-rt-dev
  chromium python3-websocket nodejs npm tesseract-ocr tesseract-ocr-fin
  firefox-esr webkit2gtk-driver python3-selenium pulseaudio pulseaudio-utils
  dpkg-dev lintian desktop-file-utils appstream
)

# The site is served by python3's http.server; dpkg-dev unpacks libopenmpt's source.
kakka_packages_web=(
  emscripten nodejs dpkg-dev brotli python3
)

# nasm assembles x264's fast paths, dpkg-dev unpacks the libraries' sources, convert makes
# the icon; Xvfb, xwd and xdotool drive the window under Wine in the tests.
kakka_packages_windows=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix nasm dpkg-dev
  imagemagick wine64 wine xvfb x11-apps xdotool python3
)

# dpkg-shlibdeps finds the libraries the package depends on, in the files that file(1)
# finds to be programs.
kakka_packages_package=(
  dpkg-dev file
)
