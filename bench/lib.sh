# Shared by the bench scripts: the kavrin to measure, and a work folder.
# Sets $kavrin from the first argument, or builds a release one in
# build-bench/; sets $work to a temporary folder removed on exit.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -ge 1 ]; then
  kavrin=$(realpath "$1")
else
  build="$root/build-bench"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C "$build" kavrin >/dev/null
  kavrin="$build/kavrin"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
