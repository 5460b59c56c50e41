#!/usr/bin/env bash
# Installs what is missing, builds and runs the program's main job: the acquisition
# list of the bundled sample page.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
exec "$root/build/bin/zkw-sozai" --extract "$root/samples/sozai.html" "$@"
