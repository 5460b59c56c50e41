#!/usr/bin/env bash
# Installs what is missing, builds and runs the program's main job: the acquisition
# list of the bundled sample page, or of the saved page given as $1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Set-up and build talk on the error stream, so standard output holds only the rows.
"$root/scripts/install-deps.sh" >&2
"$root/scripts/build.sh" "$root/build" >&2
exec "$root/build/bin/zkw-sozai" --extract "${1:-$root/samples/sozai.html}"
