#!/usr/bin/env bash
# Builds the fuzz targets (the "fuzz" preset: clang, libFuzzer, ASan and
# UBSan, into build/fuzz) and runs each of them in turn for SECONDS (60 when
# not given), then prints for each: executions, executions per second,
# coverage (edges and features, as libFuzzer counts them replaying the corpus
# kept), corpus size and failures. Exits 1 when any target failed.
#
#   scripts/fuzz.sh [SECONDS]
#   FUZZ_WORKERS=N scripts/fuzz.sh [SECONDS]   N processes per target (libFuzzer's -fork=N)
#   FUZZ_TARGETS="gate store" scripts/fuzz.sh  only those targets (gate, store, bus)
#
# Each target starts from its seed corpus (fuzz/corpus/TARGET) and the cases
# earlier campaigns found (build/fuzz/corpus/TARGET, which grows); a failing
# input lands in build/fuzz/failures/TARGET/ and the log in build/fuzz/logs/.
# Run a target on a failing input to see what its oracle found:
#   build/fuzz/fuzz/fuzz_TARGET build/fuzz/failures/TARGET/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
workers="${FUZZ_WORKERS:-1}"
targets="${FUZZ_TARGETS:-gate store bus}"
case "$seconds" in '' | *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac
case "$workers" in '' | *[!0-9]* | 0) echo "FUZZ_WORKERS must be a whole number from 1" >&2; exit 2 ;; esac

# Debian's clang and its runtime, which holds libFuzzer and the sanitizers.
bash scripts/setup.sh clang libclang-rt-dev

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" >/dev/null

root="$PWD/build/fuzz"
mkdir -p "$root/logs"
report=()
failed=0
for target in $targets; do
  binary="$root/fuzz/fuzz_$target"
  corpus="$root/corpus/$target"
  failures="$root/failures/$target"
  log="$root/logs/$target.log"
  mkdir -p "$corpus" "$failures"
  listed_before=$(find "$failures" -type f | sort)
  args=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$failures/")
  [ -f "fuzz/dicts/$target.dict" ] && args+=(-dict="fuzz/dicts/$target.dict")
  # With several processes a failure does not stop the campaign; each is counted.
  [ "$workers" -gt 1 ] && args+=(-fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  echo "== fuzz_$target: $seconds s, $workers process(es)"
  status=0
  "$binary" "${args[@]}" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?

  # libFuzzer's last status line: "#N DONE cov: C ft: F corp: K/..." alone,
  # "#N: cov: C ft: F corp: K exec/s ... time: Ts ..." with -fork.
  last=$(grep -E '^#[0-9]+:?[[:space:]]+(DONE|INITED|NEW|REDUCE|pulse|cov:)' "$log" | tail -1 || true)
  executions=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
  stats_runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log" | tail -1)
  [ -n "$stats_runs" ] && executions="$stats_runs"
  # Coverage as one process sees it, whatever the campaign's mode: the corpus
  # kept, replayed once.
  replay=$("$binary" -runs=0 "$corpus" 2>&1 | grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' | tail -1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$replay")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$replay")
  elapsed=$(sed -nE 's/^INFO: exiting: [0-9]+ time: ([0-9]+)s.*/\1/p' "$log" | tail -1)
  rate=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' "$log" | tail -1)
  if [ -z "$rate" ] && [ -n "$executions" ]; then rate=$((executions / ${elapsed:-$seconds})); fi
  entries=$(find "$corpus" -type f | wc -l)
  new_inputs=$(comm -13 <(echo "$listed_before") <(find "$failures" -type f | sort) | sed '/^$/d')
  found=$(sed '/^$/d' <<<"$new_inputs" | wc -l)
  # -fork counts what its processes met: "oom/timeout/crash: O/T/C".
  counted=$(grep -oE 'oom/timeout/crash: [0-9]+/[0-9]+/[0-9]+' "$log" | tail -1 | grep -oE '[0-9]+/[0-9]+/[0-9]+' || true)
  if [ -n "$counted" ]; then
    IFS=/ read -r ooms timeouts crashes <<<"$counted"
    [ $((ooms + timeouts + crashes)) -gt "$found" ] && found=$((ooms + timeouts + crashes))
  fi
  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then found=1; fi
  if [ "$found" -gt 0 ]; then
    failed=1
    echo "   $found failed (log: $log); what the oracle found:"
    { grep -m 8 -E '^(step [0-9]+: |at |after |COM[0-9]|screen|status|paused|LOOP|the |standard|video|bytes|==[0-9]+==ERROR|SUMMARY)' \
      "$log" || echo "(run the target on an input below to see it)"; } | sed 's/^/     /'
    head -n 3 <<<"$new_inputs" | sed "s|^|     $binary |"
  fi
  report+=("$(printf '%-6s %12s %9s %7s/%-7s %8s %8s' "$target" "${executions:-?}" "${rate:-?}" "${cov:-?}" \
    "${ft:-?}" "$entries" "$found")")
done

echo
printf '%-6s %12s %9s %15s %8s %8s\n' target executions "exec/s" "edges/features" corpus failures
for line in "${report[@]}"; do echo "$line"; done
exit "$failed"
