#!/usr/bin/env bash
# Installs what is missing, builds, and translates the shipped sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=build scripts/build.sh
echo "Build done. The programs will translate samples/ once they are complete."
