#!/usr/bin/env bash
# Runs every benchmark executable of a build folder (bin/bench_*), one after another.
set -euo pipefail
build_dir=${1:-build}
shopt -s nullglob
benches=("$build_dir"/bin/bench_*)
if [ ${#benches[@]} -eq 0 ]; then
  echo "No benchmarks built in $build_dir/bin."
  exit 0
fi
for b in "${benches[@]}"; do
  echo "=== $(basename "$b")"
  "$b"
done
