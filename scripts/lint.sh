#!/usr/bin/env bash
# Static analysis of the host tree; any finding fails.
#
#   scripts/lint.sh [BUILD_DIR]
#
# - clang-tidy with the project's .clang-tidy over every host translation
#   unit listed in BUILD_DIR/compile_commands.json, two at a time; a
#   configured host build is enough, nothing needs to be built. Without
#   BUILD_DIR, lint configures build/lint: the host build with each target's
#   files as one unity source, so that the standard library's and the
#   tree's headers are read once per target rather than once per file (a
#   third less time); clang-tidy reports the findings in each file the unity
#   source includes as it does in the tree's headers.
# - cppcheck with its GoogleTest knowledge over the tests: the warning,
#   performance and portability checks (its style family is left out: C
#   casts and hand-written loops are no faults).
# - The format check against .clang-format: every C and C++ file of the
#   tree must be as clang-format writes it, but for the font and glyph
#   tables, which their generators write and tests compare byte for byte.
#   RC_LINT_FORMAT=0 leaves it out.
# A suppression carries its reason on its line: // NOLINT(check): why, or
# // cppcheck-suppress id ; why.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-}
format=${RC_LINT_FORMAT:-1}

if [[ -z $build ]]; then
  build=build/lint
  cmake --preset host -B "$build" -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 >/dev/null
fi

[[ -f $build/compile_commands.json ]] || {
  echo "lint: $build/compile_commands.json is missing: configure the host build first (cmake --preset host)" >&2
  exit 2
}

# Sources of the tree (not the build folders), for cppcheck and the format check.
tracked() { git ls-files -- "$@" | grep -v '^build/'; }

status=0
start=$SECONDS
echo "=== lint: clang-tidy over the host translation units of $build"
# Every source the host build compiles, except what CMake generates, with its
# command in a compile database of lint's own. A unity source (the test
# programs are built as one source each, tests/CMakeLists.txt; every target
# in build/lint) is checked as the compiler reads it, its files in one go,
# the findings in the files it includes reported like those of any header of
# the tree.
# A precompiled header's forced include is left out, so clang-tidy reads
# each file as written (and never tries a GCC .gch).
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
files=$(python3 - "$build/compile_commands.json" "$PWD" "$db/compile_commands.json" <<'EOF'
import json, os, re, shlex, sys
build_db, root, out = sys.argv[1:4]
unity = re.compile(r"/unity_[0-9]+_(c|cxx)\.(c|cxx)$")

def without_pch(args):
    kept, i = [], 0
    while i < len(args):
        if args[i] == "-include" and i + 1 < len(args) and args[i + 1].endswith("cmake_pch.hxx"):
            i += 2
        elif args[i] == "-Winvalid-pch":
            i += 1
        else:
            kept.append(args[i])
            i += 1
    return kept

entries, seen = [], set()
for entry in json.load(open(build_db)):
    directory = entry["directory"]
    path = os.path.normpath(os.path.join(directory, entry["file"]))
    args = without_pch(entry["arguments"] if "arguments" in entry else shlex.split(entry["command"]))
    if unity.search(path):
        included = [os.path.normpath(f) for f in re.findall(r'^#include "(.+)"$', open(path).read(), re.M)]
        if any(f.startswith(root + "/") and "/build/" not in f[len(root):] for f in included):
            entries.append({"directory": directory, "file": path, "arguments": args})
            print(path)
        continue
    if not path.startswith(root + "/") or "/build/" in path[len(root):] or path in seen:
        continue
    seen.add(path)
    entries.append({"directory": directory, "file": path, "arguments": args})
    print(path)
json.dump(entries, open(out, "w"), indent=1)
EOF
)
count=$(wc -l <<<"$files")
log=$db/clang-tidy.log
if ! run-clang-tidy -p "$db" -j 2 -quiet $files >"$log" 2>&1 ||
   grep -qE "(warning|error):" "$log"; then
  grep -E "(warning|error):" -A3 "$log" | sed 's/\x1b\[[0-9;]*m//g' >&2 || tail -20 "$log" >&2
  echo "lint: clang-tidy has findings (above)" >&2
  status=1
fi
echo "lint: clang-tidy read $count translation units in $((SECONDS - start)) s"

start=$SECONDS
echo "=== lint: cppcheck over the tests"
if ! cppcheck --library=googletest --enable=warning,performance,portability --std=c++20 --language=c++ \
     --inline-suppr --quiet --error-exitcode=1 -j 2 -I . tests/; then
  echo "lint: cppcheck has findings (above)" >&2
  status=1
fi
echo "lint: cppcheck took $((SECONDS - start)) s"

if [[ $format == 1 ]]; then
  echo "=== lint: format against .clang-format"
  # shellcheck disable=SC2046 # one argument per file
  if ! clang-format --dry-run -Werror $(tracked '*.c' '*.cpp' '*.h' '*.hpp' | grep -v -e LumbrixFont.h -e LumbrixGlyphs.h); then
    echo "lint: files differ from .clang-format (above); clang-format -i <file> rewrites one" >&2
    status=1
  fi
else
  echo "=== lint: format check off (RC_LINT_FORMAT=0)"
fi
exit $status
