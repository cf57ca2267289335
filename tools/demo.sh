#!/usr/bin/env bash
# The program's main job on built-in data; grows as the index grows.
set -euo pipefail
build=${1:-build/linux}
"$build/app/lumidex" demo
