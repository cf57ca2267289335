#!/usr/bin/env bash
# End-to-end test of the companion request mode of the real Lumidex.exe
# under Wine, as the companion program uses it: the companion's table LF is
# prepared in "Brenvik\Data\Lf.db" under the application-data folder and its
# key HKCU\Software\Brenvik in the registry; each request is started with an
# exact command line (lumidex-launch.exe); then the rows are read back from
# Linux with Debian's sqlite3 and the counters with `wine reg export`, and
# both are compared with `lumidex search` on the same NTFS image (result
# mode) or with the tree on disk (directory mode).
#   tools/wine/e2e-export.sh BUILD_DIR
# Run by run-windows-tests.sh, which owns the prefix and its server.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$here/e2e-lib.sh"
e2e_begin e2e-export "${1:-}"
work="$build/export-e2e"
rm -rf "$work"
mkdir -p "$work"

skip() { echo "e2e-export: skipped, $*"; echo "e2e-export: ok"; exit 0; }

trap xvfb_stop EXIT
# Wine makes the hidden main window only with a display; a private one.
unset DISPLAY
xvfb_start || exit 1

# Code page 936 is the ANSI code page of the systems the companion serves.
# Wine takes it from the locale, so the requests run in zh_CN.UTF-8, built
# into a folder of our own (LOCPATH): nothing of the machine changes.
locales="$build/locale"
if [ ! -f "$locales/zh_CN.UTF-8/LC_CTYPE" ]; then
    mkdir -p "$locales"
    timeout 300 localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" >"$logs/e2e-export-locale.log" 2>&1 ||
        skip "no zh_CN locale could be built (see $logs/e2e-export-locale.log)"
fi
zh() { LOCPATH="$locales" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$@"; }

# The volume: the export fixture image under drive letter D.
image="$build/fixtures/export.img"
mkdir -p "$build/fixtures"
bash "$repo/tools/fixtures/make_ntfs_image.sh" export "$image" >"$logs/e2e-export-fixture.log" 2>&1
case $? in
    0) ;;
    77) skip "no export image: $(tail -n1 "$logs/e2e-export-fixture.log")" ;;
    *) echo "  FAIL the export image could not be made (see $logs/e2e-export-fixture.log)"; exit 1 ;;
esac
export LUMIDEX_VOLUMES="D=Z:$image"
# The companion mode never saves an index; one left by another test of
# another image would only be checked and dropped.
clear_index

lumidex="$repo/build/linux/app/lumidex"
[ -x "$lumidex" ] || { echo "  FAIL no Linux build at $lumidex to compare with (make build)"; exit 1; }

# --- the companion's side: database, table and registry key ------------------
appdata_windows=$(zh timeout 60 wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
appdata=$(timeout 60 wine winepath -u "$appdata_windows" 2>/dev/null | tr -d '\r')
appdata=${appdata%/}
[ -d "$appdata" ] || { echo "  FAIL no application-data folder ([$appdata_windows] -> [$appdata])"; exit 1; }
db_dir="$appdata/Brenvik/Data"
db="$db_dir/Lf.db"
make_database() {
    rm -rf "$appdata/Brenvik"
    mkdir -p "$db_dir"
    sqlite3 "$db" "CREATE TABLE LF (Type INTEGER, AddTime INTEGER, FileSize INTEGER, FileName TEXT, FilePath TEXT);"
}
clear_rows() { sqlite3 "$db" "DELETE FROM LF;"; }
row_count() { sqlite3 "$db" "SELECT count(*) FROM LF;" 2>&1; }
# Each text column as UTF-8 (its bytes are code page 936), one row a line:
# path|size, or the column the query names.
texts() {  # texts "SQL selecting numbers and 'x' || hex(text) columns"
    local line field out separator
    sqlite3 -separator ' ' "$db" "$1" | while read -r line; do
        out="" separator=""
        for field in $line; do
            case $field in
                x*) out+="$separator$(printf '%s' "${field#x}" | xxd -r -p | iconv -f WINDOWS-936 -t UTF-8)" ;;
                *) out+="$separator$field" ;;
            esac
            separator="|"
        done
        printf '%s\n' "$out"
    done
}
exported() { texts "SELECT 'x' || hex(FilePath), FileSize FROM LF ORDER BY rowid;"; }

registry() { timeout 60 wine reg "$@" >/dev/null 2>&1; }
companion_key() {  # present | absent
    registry delete 'HKCU\Software\Brenvik' /f
    [ "$1" = present ] && registry add 'HKCU\Software\Brenvik' /f
}
# The counters of a request as TOTAL/LCOUNT ("" when it has no key). reg
# export writes UTF-16 (reg query would show Chinese as "?").
counters() {
    local file="$work/search.reg" total last
    rm -f "$file"
    registry export 'HKCU\Software\Brenvik\Search' "$file" /y || { echo ""; return; }
    read -r total last < <(iconv -f UTF-16LE -t UTF-8 "$file" | tr -d '\r' | awk -v key="[HKEY_CURRENT_USER\\\\Software\\\\Brenvik\\\\Search\\\\$1]" '
        $0 == key { inside = 1; found = 1; next }
        /^\[/ { inside = 0 }
        inside && /^"TOTAL"=dword:/ { total = substr($0, 15) }
        inside && /^"LCOUNT"=dword:/ { last = substr($0, 16) }
        END { if (found) print (total == "" ? "-" : total), (last == "" ? "-" : last) }')
    [ -n "${total:-}" ] || { echo ""; return; }
    echo "$((16#$total))/$((16#$last))"
}
request_keys() {  # every request subkey, one per line
    local file="$work/search.reg"
    rm -f "$file"
    registry export 'HKCU\Software\Brenvik\Search' "$file" /y || return 0
    iconv -f UTF-16LE -t UTF-8 "$file" | tr -d '\r' | sed -n 's/^\[HKEY_CURRENT_USER\\Software\\Brenvik\\Search\\\(.*\)\]$/\1/p'
}

# Starts Lumidex.exe with exactly this command line; its exit code.
request() {
    printf '%s' "$1" >"$work/line.txt"
    zh timeout -k 10 180 wine ./lumidex-launch.exe "$work/line.txt" >>"$logs/e2e-export-lumidex.log" 2>&1
}

# --- result mode: pages of FileResults against lumidex search -----------------
make_database
companion_key present
# Every .dat file in the program's name order with its size in bytes; the
# export numbers the files that are not empty and takes page p from number
# p * 500 on: no two pages share a file.
"$lumidex" search --volume "D=$image" --files --details -- '*.dat' 2>/dev/null |
    awk -F'\t' '{ sub(/ B$/, "", $2); print $1 "|" $2 }' >"$work/all-dat.txt"
check "lumidex search finds the 1,234 .dat files" "1234" "$(grep -c '' "$work/all-dat.txt")"
grep -v '|0$' "$work/all-dat.txt" >"$work/exportable-dat.txt"
exportable=$(grep -c '' "$work/exportable-dat.txt")
check "five of them are empty" "1229" "$exportable"
expected_page() {  # expected_page P
    tail -n +$(($1 * 500 + 1)) "$work/exportable-dat.txt" | head -n 500
}
for page in 0 1 2 3; do
    clear_rows
    started=$(date +%s%3N)
    request "7 $page dat"
    code=$?
    echo "       request [7 $page dat]: $(($(date +%s%3N) - started)) ms (Wine start and image scan included)"
    check "page $page: exit code" "0" "$code"
    expected=$(expected_page "$page")
    rows=$(printf '%s' "$expected" | grep -c '')
    check "page $page: $rows rows as lumidex search lists them" "$expected" "$(exported)"
    case $page in
        3) want="1500/1500" ;;  # past the end: no rows
        *) want="$exportable/$((page * 500 + rows))" ;;  # TOTAL: what can be exported
    esac
    check "page $page: TOTAL/LCOUNT" "$want" "$(counters 7)"
done
# The modified time as a FILETIME: the image was written just now.
clear_rows
request "7 0 dat"
image_seconds=$(stat -c %Y "$image")
add_seconds=$(sqlite3 "$db" "SELECT min(AddTime) / 10000000 - 11644473600 FROM LF;")
check "AddTime is the files' modification time (within the image's making)" "yes" \
    "$([ "$add_seconds" -le "$image_seconds" ] && [ "$add_seconds" -ge $((image_seconds - 600)) ] && echo yes || echo no)"
check "rows carry the request number" "7" "$(sqlite3 "$db" 'SELECT DISTINCT Type FROM LF;')"

# A search text with quotes, semicolons and SQL words: it is only a list of
# extension words ("mp3", and "AND" finds notes.and, extensions being
# folded); the table stays, and every row is a value.
clear_rows
request '8 0 mp3 "x"; DROP TABLE LF; -- AND 1=1'
check "quotes and SQL in the search text: exit code" "0" "$?"
check "table LF is still there" "ok" "$(sqlite3 "$db" "SELECT 'ok' FROM sqlite_master WHERE name = 'LF';")"
{
    "$lumidex" search --volume "D=$image" --files --min-size 1 -- '*.mp3' 2>/dev/null
    "$lumidex" search --volume "D=$image" --files --min-size 1 -- '*.and' 2>/dev/null
} | sed 's/한국어 노래/??? ??/; s/😀/??/' | sort >"$work/expected-mp3.txt"
exported_paths=$(texts "SELECT 'x' || hex(FilePath), 'x' || hex(FileName) FROM LF;" |
    awk -F'|' '{ print ($1 == "" ? "(long)\\" $2 : $1) }' | sort)
# The deep song's path is over 259 bytes: its FilePath is empty.
check "the .mp3 and .and files of lumidex search (empty ones passed over)" \
    "$(sed 's/^D:\\Music\\深\\.*\\\(deep song.mp3\)$/(long)\\\1/' "$work/expected-mp3.txt" | sort)" "$exported_paths"
check "稻香.mp3 in code page 936" "B5BECFE32E6D7033" "$(sqlite3 "$db" "SELECT hex(FileName) FROM LF WHERE hex(FileName) = 'B5BECFE32E6D7033';")"
check "Korean and emoji names: \"?\" for what code page 936 lacks" "?? smile.mp3|??? ??.mp3" \
    "$(texts "SELECT 'x' || hex(FileName) FROM LF WHERE FileName LIKE '%?%' ORDER BY FileName;" | paste -sd'|')"
check "quotes and semicolons in names, as they are" "it's; DROP TABLE LF; --.mp3|say \"hi\".mp3" \
    "$(texts "SELECT 'x' || hex(FileName) FROM LF WHERE FileName LIKE 'it%' OR FileName LIKE 'say%' ORDER BY FileName;" | paste -sd'|')"
check "a path over 259 bytes is stored as an empty text" "text|0|deep song.mp3" \
    "$(texts "SELECT typeof(FilePath), length(FilePath), 'x' || hex(FileName) FROM LF WHERE FileName LIKE 'deep%';")"
# TOTAL counts what can be exported: not the empty one.
check "quotes and SQL in the search text: TOTAL/LCOUNT" "10/10" "$(counters 8)"
# "*.MP3" names the extension mp3 (in either mode), not every file.
clear_rows
request '9 0 *.MP3'
check "\"*.MP3\": the .mp3 files alone" \
    "$("$lumidex" search --volume "D=$image" --files --min-size 1 -- '*.mp3' 2>/dev/null | grep -c '')" "$(row_count)"

# --- directory mode: a tree on disk ------------------------------------------
tree="$work/歌曲 库"
mkdir -p "$tree/2021/deeper" "$tree/0815" "$tree/old" "$tree/.git" "$tree/2021/.cache"
for i in $(seq -w 1 1228); do : >"$tree/2021/t$i.mp3"; done
printf 'abc' >"$tree/0815/歌.wma"
printf 'abcd' >"$tree/2021/deeper/d.mp3"
printf '12345' >"$tree/稻香.mp3"
printf '1' >"$tree/한국.mp3"
printf '12' >"$tree/it's; DROP TABLE LF.wma"
printf '123' >"$tree/x.p3"     # "p3" is only a piece of "mp3": no
: >"$tree/song.MP3"            # letter case does not count: yes
: >"$tree/noext"
: >"$tree/.hidden.mp3"
: >"$tree/.git/git.mp3"
: >"$tree/old/old.mp3"          # not digits: not entered
: >"$tree/2021/.cache/cached.mp3"
ln -s .. "$tree/2021/up"       # links back up: never followed
ln -s 2021 "$tree/2022"
tree_windows="Z:${tree//\//\\}"
# Every file the walk of request 1 must meet: 1,234. The Korean name has
# no code page 936 form: "??".
(cd "$tree" && find 2021 0815 -name '.*' -prune -o -type f -print && ls -1p | grep -iE '\.(mp3|wma)$') |
    while read -r file; do printf '%s\\%s\n' "$tree_windows" "${file//\//\\}"; done | sed 's/한국/??/' |
    sort >"$work/expected-tree.txt"
check "the tree holds 1,234 files to export" "1234" "$(grep -c '' "$work/expected-tree.txt")"
: >"$work/walked.txt"
for page in 0 1 2 3; do
    clear_rows
    request "1 $page '$tree_windows' mp3 wma"
    check "directory page $page: exit code" "0" "$?"
    exported | cut -d'|' -f1 >>"$work/walked.txt"
    rows=$(row_count)
    case $page in
        0 | 1) want_rows=500 want="$((page * 500 + 501))/$((page * 500 + 500))" ;;  # full: more may follow
        2) want_rows=234 want="1234/1234" ;;
        3) want_rows=0 want="1500/1500" ;;
    esac
    check "directory page $page: rows" "$want_rows" "$rows"
    check "directory page $page: TOTAL/LCOUNT" "$want" "$(counters 1)"
done
check "the pages hold every file once, links not followed" "$(cat "$work/expected-tree.txt")" "$(sort "$work/walked.txt")"
clear_rows
request "5 0 '$tree_windows' mp3 wma"
check "any other request number: the top folder alone, sizes from the entries" \
    "$(printf '%s\n' "$tree_windows\\it's; DROP TABLE LF.wma|2" "$tree_windows\\song.MP3|0" "$tree_windows\\稻香.mp3|5" \
        "$tree_windows\\??.mp3|1" | sort)" "$(exported | sort)"
check "any other request number: TOTAL/LCOUNT" "4/4" "$(counters 5)"

# --- a requested directory past 260 units, walked further down ---------------
# The folder "parent" is 258 units long in its Windows form ("Z:" and the
# Linux path), so the request for "parent\child" cut to 259 units would name
# "parent\" itself and answer with its decoy.
parent="$work/long"
while [ $((255 - ${#parent})) -gt 150 ]; do parent+="/$(printf 'p%.0s' $(seq 100))"; done
parent+="/$(printf 'q%.0s' $(seq $((255 - ${#parent}))))"
mkdir -p "$parent/child/2021/deep"
printf '1' >"$parent/decoy.mp3"
printf '123' >"$parent/child/x.mp3"
printf '1234' >"$parent/child/2021/deep/y.mp3"
child_windows="Z:${parent//\//\\}\\child"
check "the parent folder is 258 units long" "258" "$((${#child_windows} - 6))"
clear_rows
request "5 0 '$child_windows' mp3"
# Paths past 259 bytes are stored empty: name, size, path length.
check "a directory of 264 units is listed whole, not its parent" "x.mp3|3|0" \
    "$(texts "SELECT 'x' || hex(FileName), FileSize, length(FilePath) FROM LF ORDER BY FileName;" | paste -sd' ')"
clear_rows
request "1 0 '$child_windows' mp3"
check "the walk goes on below 260 units" "x.mp3|3|0 y.mp3|4|0" \
    "$(texts "SELECT 'x' || hex(FileName), FileSize, length(FilePath) FROM LF ORDER BY FileName;" | paste -sd' ')"
check "the walk below 260 units: TOTAL/LCOUNT" "2/2" "$(counters 1)"

# --- command lines that ask for nothing, or for what cannot be answered --------
clear_rows
before=$(request_keys | paste -sd' ')
for line in "abc" "41 0 'Z:\\x'" "42 0 'Z:\\x'*" "43 0 '" "44 -1 dat" "45 99999999 dat" "46 4294967296 dat"; do
    started=$(date +%s%3N)
    request "$line"
    code=$?
    check "[$line] ends cleanly ($(($(date +%s%3N) - started)) ms)" "0" "$code"
done
check "... with no row written" "0" "$(row_count)"
check "... and no request key made" "$before" "$(request_keys | paste -sd' ')"
# Non-numbers convert as the C runtime's atoi does: "x" is page 0.
request "47 x dat"
check "[47 x dat] is page 0" "$exportable/500" "$(counters 47)"
clear_rows
request "48 0 'Z:\\no such folder' mp3"
check "a directory that cannot be listed: an empty page" "0|0/0" "$(row_count)|$(counters 48)"

# --- without the companion's registry key nothing is written -----------------
companion_key absent
clear_rows
request "7 0 dat"
check "no HKCU\\Software\\Brenvik: exit code" "0" "$?"
check "no HKCU\\Software\\Brenvik: no key made, no row" "absent|0" \
    "$(registry query 'HKCU\Software\Brenvik' && echo present || echo absent)|$(row_count)"
companion_key absent

e2e_finish
