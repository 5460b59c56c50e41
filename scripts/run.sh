#!/usr/bin/env bash
# Installs what is missing, builds and runs the program's main job: the headless Run on the
# bundled sample page (or the saved page or address given), printing the list as the window
# shows it. --window opens the main window instead (needs a display).
# The program works in build/run/, which holds its table List and HR.txt between runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
window=0
if [ "${1:-}" = "--window" ]; then
  window=1
  shift
fi
page=${1:-$root/samples/sozai.html}
if [ -f "$page" ]; then page=$(cd "$(dirname "$page")" && pwd)/$(basename "$page"); fi
# Set-up and build talk on the error stream, so standard output holds only the list.
"$root/scripts/install-deps.sh" >&2
"$root/scripts/build.sh" "$root/build" >&2
mkdir -p "$root/build/run"
cd "$root/build/run"
if [ "$window" = 1 ]; then
  exec "$root/build/bin/zkw-sozai" --page "$page"
fi
exec "$root/build/bin/zkw-sozai" --page "$page" --print
