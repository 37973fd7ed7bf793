# Sourced by the benchmarks' run scripts. `root` is the source tree; `bench_build DIR TARGET...`
# configures DIR as an optimised build (a configured one keeps its settings) and builds TARGETs.
root=$(cd "$(dirname "$0")/../.." && pwd)

bench_build() {
  bench_dir=$1
  shift
  cmake -S "$root" -B "$bench_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$bench_dir" "$@"
}
