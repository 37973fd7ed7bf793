#!/usr/bin/env bash
# Applies .clang-format to our C++ sources. `./scripts/format.sh --check` changes nothing: it
# names the files that deviate and fails if there are any (CI runs it). Further arguments name
# the only files to look at, say those of a change: `./scripts/format.sh --check $(git diff
# --name-only main)`.
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
if [ "${1:-}" = --check ]; then check=true; shift; fi
if [ $# -gt 0 ]; then
  files=()
  for f in "$@"; do case "$f" in *.cpp|*.hpp) [ -f "$f" ] && files+=("$f") ;; esac; done
else
  mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
fi
[ ${#files[@]} -eq 0 ] && exit 0
if ! $check; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One clang-format for all the files: started once per file, it took minutes on two cores. Each
# finding names its file ("path:line:col: error: ..."), so the deviating files are read from them.
status=0
out=$(printf '%s\0' "${files[@]}" | xargs -0 clang-format --dry-run --Werror 2>&1) || status=$?
mapfile -t deviating < <(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$out" | sort -u)
if [ "$status" -ne 0 ] && [ ${#deviating[@]} -eq 0 ]; then
  echo "$out" >&2
  exit 1
fi
if [ ${#deviating[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (./scripts/format.sh fixes them):"
  printf '  %s\n' "${deviating[@]}"
  exit 1
fi
