#!/usr/bin/env bash
# Long fuzzing campaigns with the harnesses in fuzz/ (built by the fuzz
# preset into build/fuzz). The test command runs each harness only briefly.
#
#   scripts/fuzz.sh [--runs N | --time SECONDS] [--jobs N] [--parallel] [HARNESS...]
#
# HARNESS is any of lumbrix, gimbrel, stick_script, scenario, elf_image, gdb_packet
# (default: all of them, one after the other; side by side with --parallel).
# --runs gives the number of inputs per harness, --time the seconds per
# harness (default: --time 600). --jobs runs that many fuzzing processes per
# harness side by side. Runs at low priority (nice 19; RC_FUZZ_NICE sets
# another niceness).
#
# What grows: build/fuzz/campaign/<harness> (the inputs that reached new
# code, kept for the next campaign). What fails: libFuzzer stops at the
# first crash, sanitizer report, model mismatch or hang, prints the report,
# and leaves the input in build/fuzz/artifacts/<harness>/. Then:
#   1. reproduce:  build/fuzz/fuzz/<harness>_fuzz build/fuzz/artifacts/<harness>/crash-<hash>
#   2. fix the fault, and keep its input as a regression case:
#        cp build/fuzz/artifacts/<harness>/crash-<hash> fuzz/corpus/<harness>/<what-it-was>
#      then commit it with the fix. The smoke tests (ctest --preset fuzz, in
#      the test command) replay every file of fuzz/corpus/<harness> first.
set -euo pipefail
cd "$(dirname "$0")/.."

all=(lumbrix gimbrel stick_script scenario elf_image gdb_packet)
limit=(-max_total_time=600)
jobs=1
parallel=0
harnesses=()
while (($#)); do
  case "$1" in
    --runs) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: --runs needs a positive whole number" >&2; exit 2; }
            limit=(-runs="$2"); shift 2 ;;
    --time) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: --time needs a positive number of seconds" >&2; exit 2; }
            limit=(-max_total_time="$2"); shift 2 ;;
    --jobs) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: --jobs needs a positive whole number" >&2; exit 2; }
            jobs=$2; shift 2 ;;
    --parallel) parallel=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) [[ " ${all[*]} " == *" $1 "* ]] || { echo "fuzz.sh: no harness '$1'; there are: ${all[*]}" >&2; exit 2; }
       harnesses+=("$1"); shift ;;
  esac
done
((${#harnesses[@]})) || harnesses=("${all[@]}")

cmake --preset fuzz >/dev/null
nice cmake --build --preset fuzz

status=0
started=()  # harness:job:pid of the processes not yet waited for

# Waits for every started process and reports how each ended.
finish() {
  local entry h j pid artifacts
  for entry in "${started[@]}"; do
    IFS=: read -r h j pid <<<"$entry"
    artifacts=build/fuzz/artifacts/$h
    if wait "$pid"; then
      echo "fuzz $h (job $j): $(grep -E "^Done|driver calls" "$artifacts/job$j.log" | tr '\n' ' ')"
    else
      status=1
      echo "fuzz $h (job $j) FAILED; its report, then the input, follow:" >&2
      grep -v -E "^#[0-9]+ +(NEW|REDUCE|pulse)" "$artifacts/job$j.log" | tail -40 >&2
      ls -t "$artifacts"/crash-* "$artifacts"/timeout-* "$artifacts"/oom-* "$artifacts"/leak-* 2>/dev/null | head -3 >&2
      echo "Reproduce with build/fuzz/fuzz/${h}_fuzz <input>; once fixed, copy the input to fuzz/corpus/$h/." >&2
    fi
  done
  started=()
}

for h in "${harnesses[@]}"; do
  work=build/fuzz/campaign/$h
  artifacts=build/fuzz/artifacts/$h
  mkdir -p "$work" "$artifacts"
  max_len=4096
  [[ $h == elf_image ]] && max_len=65536
  echo "=== fuzz $h: ${limit[*]}, $jobs job(s); new inputs in $work"
  for ((j = 0; j < jobs; ++j)); do
    nice -n "${RC_FUZZ_NICE:-19}" "build/fuzz/fuzz/${h}_fuzz" "${limit[@]}" -max_len=$max_len -timeout=30 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$h" \
      >"$artifacts/job$j.log" 2>&1 &
    started+=("$h:$j:$!")
  done
  ((parallel)) || finish
done
finish
exit $status
