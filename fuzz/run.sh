#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build from its committed seed corpus
# (fuzz/corpus/<name>/, copied: the committed one stays as it is), sharing
# a time budget of SECONDS between them (at least 10 s each). A minute by
# default, for CI; a longer run, an hour in all:
#   make test-fuzz FUZZ_SECONDS=3600
# A failure leaves its input in BUILD/fuzz-findings/ and fails the run.
set -uo pipefail
build=${1:-build/fuzz}
budget=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work="$build/fuzz-work"
findings="$build/fuzz-findings"
rm -rf "$work"
mkdir -p "$work" "$findings"
programs=()
for program in "$build"/fuzz/*_fuzzer; do [ -x "$program" ] && programs+=("$program"); done
[ ${#programs[@]} -gt 0 ] || { echo "fuzz: no fuzzers in $build/fuzz (make fuzz)"; exit 1; }
seconds=$(( budget / ${#programs[@]} ))
[ "$seconds" -ge 10 ] || seconds=10
passed=0
failed=0
for program in "${programs[@]}"; do
  name=$(basename "$program" _fuzzer)
  corpus="$work/$name"
  mkdir -p "$corpus"
  [ -d "$here/corpus/$name" ] && cp "$here/corpus/$name"/* "$corpus"/ 2>/dev/null
  echo "fuzz: $name for ${seconds}s"
  if "$program" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
      -timeout=10 -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
      >"$work/$name.log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$work/$name.log" | sed "s/^/  /"
    passed=$((passed + 1))
  else
    echo "fuzz: $name failed:"; tail -n 40 "$work/$name.log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$passed" -gt 0 ] && [ "$failed" -eq 0 ]
