#!/usr/bin/env bash
# tools/check_layers.py on small trees of its own: each case plants one
# include and says whether the table of tools/layers.txt allows it.
#   tools/tests/check_layers_test.sh SOURCE_ROOT
set -uo pipefail
root=${1:?usage: check_layers_test.sh SOURCE_ROOT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
# file that includes | the file it includes | expected exit | words of the output
cases=(
  "index/a.cpp|platform/b.h|0|follow"
  "index/a.cpp|search/b.h|1|index/a.cpp:1: includes search/b.h: index may include platform"
  "platform/a.cpp|index/b.h|1|platform may include nothing else"
  "filters/a.cpp|journal/b.h|1|filters may include index platform search"
  "journal/a.cpp|filters/b.h|1|journal may include index platform search"
  "search/tests/a_test.cpp|index/tests/b.h|0|follow"
  "search/tests/a_test.cpp|tests/support/b.h|0|follow"
  "search/a.cpp|tests/support/b.h|1|only tests include tests"
  "search/tests/a_test.cpp|journal/b.h|1|search may include index platform"
  "app/tests/a_test.cpp|journal/tests/b.h|0|follow"
  "app/common/a.cpp|app/win/b.h|1|app/common may include"
  "bench/a.cpp|app/common/b.h|0|follow"
  "index/a.cpp|docs/b.h|1|in no folder of tools/layers.txt"
)
for c in "${cases[@]}"; do
  IFS='|' read -r from to code says <<<"$c"
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/tools" "$tree/$(dirname "$from")" "$tree/$(dirname "$to")"
  cp "$root/tools/layers.txt" "$tree/tools/"
  echo "#include \"$to\"" >"$tree/$from"
  : >"$tree/$to"
  out=$(python3 "$root/tools/check_layers.py" "$tree" 2>&1)
  got=$?
  if [ "$got" != "$code" ] || [[ "$out" != *"$says"* ]]; then
    echo "FAILED: $from includes $to: exit $got (want $code), said: $out"
    failed=$((failed + 1))
  fi
done
echo "check_layers: $((${#cases[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
