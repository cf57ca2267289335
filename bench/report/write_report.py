#!/usr/bin/env python3
"""Writes bench/results/latest.md and its plots from one `make bench` run.

Every figure comes from the files bench/run.sh left in bench/work/<objects>/
during this run: Google Benchmark's JSON reports and the facts of
bench_measure, hyperfine's JSON reports of the peers, callgrind's dumps,
and /usr/bin/time -v. Nothing here is a measured number of its own.
"""

import argparse
import glob
import json
import os
import platform
import re
import subprocess
import sys

# --- reading the run ----------------------------------------------------------


def load_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def benchmark_medians(path):
    """Google Benchmark JSON: {registered name: median real time in ms}."""
    medians = {}
    report = load_json(path)
    to_ms = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    for b in report["benchmarks"]:
        # One repetition (BENCH_RUNS=1) has no aggregates: its run is the median.
        single = b.get("run_type") == "iteration" and b.get("repetitions", 1) == 1
        if b.get("aggregate_name") != "median" and not single:
            continue
        # "search/x/blind/1 thread/min_time:0.100/repeats:5/real_time" -> "search/x/blind/1 thread"
        parts = [p for p in b["run_name"].split("/") if ":" not in p and p not in ("real_time", "manual_time")]
        medians["/".join(parts)] = b["real_time"] * to_ms[b["time_unit"]]
    return medians, report["context"]


def benchmark_median_counters(path):
    """Google Benchmark JSON: {registered name: {counter: median}}."""
    known = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
             "threads", "aggregate_name", "aggregate_unit", "iterations", "real_time", "cpu_time", "time_unit",
             "repetition_index", "error_occurred", "error_message"}
    counters = {}
    for b in load_json(path)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        parts = [p for p in b["run_name"].split("/") if ":" not in p and p not in ("real_time", "manual_time")]
        counters["/".join(parts)] = {k: v for k, v in b.items() if k not in known}
    return counters


def spreads(paths):
    """Coefficients of variation (stddev / mean) of every wall-time figure in these reports."""
    out = []
    for path in paths:
        report = load_json(path)
        if "benchmarks" in report:
            out += [b["real_time"] for b in report["benchmarks"] if b.get("aggregate_name") == "cv"]
        else:
            out += [r["stddev"] / r["mean"] for r in report["results"] if r.get("stddev") and r["mean"] > 0]
    return out


def corpus_shares(names_path):
    """Shares of the base names holding a Chinese character, and of those ending in .dll."""
    total = chinese = dll = 0
    with open(names_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            total += 1
            chinese += any("\u4e00" <= c <= "\u9fff" for c in line)
            dll += line.rstrip("\n").lower().endswith(".dll")
    return (chinese / total, dll / total) if total else (0, 0)


def hyperfine_median_ms(path):
    return load_json(path)["results"][0]["median"] * 1e3


def max_rss_bytes(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "Maximum resident set size" in line:
                return int(line.rsplit(":", 1)[1]) * 1024
    return None


def callgrind_dumps(folder):
    """{client request label: instructions} of our own callgrind run."""
    counts = {}
    prefix = "desc: Trigger: Client Request: "
    for path in glob.glob(os.path.join(folder, "ours.*")):
        label, total = None, None
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith(prefix):
                    label = line[len(prefix):].strip()
                elif line.startswith("totals:"):
                    total = int(line.split()[1])
        if label and total is not None:
            counts[label] = total
    return counts


def read_text(path, default=""):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().strip()
    except OSError:
        return default


def read_queries(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            label, mode, query = line.split("\t")[:3]
            rows.append({"label": label, "mode": mode, "query": query})
    return rows


def read_size(work, n, queries):
    w = os.path.join(work, str(n))
    s = {"n": n}
    s["scan"], s["context"] = benchmark_medians(os.path.join(w, "scan.json"))
    s["scan facts"] = load_json(os.path.join(w, "scan.facts.json"))
    s["fls ms"] = hyperfine_median_ms(os.path.join(w, "fls.json"))
    s["fls runs"] = len(load_json(os.path.join(w, "fls.json"))["results"][0]["times"])
    s["fls lines"] = int(read_text(os.path.join(w, "fls.lines"), "0"))
    s["load"], _ = benchmark_medians(os.path.join(w, "load.json"))
    s["load facts"] = load_json(os.path.join(w, "load.facts.json"))
    s["memory"] = load_json(os.path.join(w, "memory.facts.json"))
    s["peak load"] = max_rss_bytes(os.path.join(w, "time.load.txt"))
    s["peak empty"] = max_rss_bytes(os.path.join(w, "time.empty.txt"))
    s["search"], s["search context"] = benchmark_medians(os.path.join(w, "search.json"))
    s["search facts"] = load_json(os.path.join(w, "search.facts.json"))
    s["instructions"] = callgrind_dumps(os.path.join(w, "callgrind"))
    s["plocate db bytes"] = os.path.getsize(os.path.join(w, "paths.plocate"))
    s["live"], _ = benchmark_medians(os.path.join(w, "live.json"))
    s["live counters"] = benchmark_median_counters(os.path.join(w, "live.json"))
    s["live facts"] = load_json(os.path.join(w, "live.facts.json"))
    peers = {}
    for i, q in enumerate(queries, 1):
        for peer in ("grep", "plocate"):
            base = os.path.join(w, "peers", f"{i}.{peer}")
            what = read_text(base + ".what").split("\t")
            peers[(q["label"], q["mode"], peer)] = {
                "command": what[3] if len(what) > 3 else "",
                "ms": hyperfine_median_ms(base + ".json"),
                "count": read_text(base + ".count"),
                # None: not counted in this run (the reason is in .not-counted).
                "instructions": int(read_text(base + ".instructions", "0") or 0) or None,
            }
    s["peers"] = peers
    s["not counted"] = sorted({read_text(p) for p in glob.glob(os.path.join(w, "peers", "*.not-counted"))})
    s["spreads"] = spreads([os.path.join(w, f) for f in ("scan.json", "load.json", "search.json", "live.json",
                                                         "fls.json")]
                           + glob.glob(os.path.join(w, "peers", "*.json")))
    s["chinese share"], s["dll share"] = corpus_shares(os.path.join(w, "names.txt"))
    return s


def median(values):
    values = sorted(v for v in values if v is not None)
    if not values:
        return None
    mid = len(values) // 2
    return values[mid] if len(values) % 2 else (values[mid - 1] + values[mid]) / 2


def read_window(work):
    """bench/wine_window.sh's lines (objects, query, window ms, search ms,
    window results, search results) by size, and why it did not run."""
    by_size = {}
    path = os.path.join(work, "wine_window.tsv")
    for line in read_text(path).splitlines():
        cells = line.split("\t")
        if len(cells) < 6:
            continue
        try:
            search = float(cells[3])
        except ValueError:
            search = None
        by_size.setdefault(int(cells[0]), []).append({
            "query": cells[1], "window": float(cells[2]), "search": search,
            "window results": cells[4], "search results": cells[5]})
    return {"sizes": by_size, "skipped": read_text(os.path.join(work, "wine_window.skipped"))}


def read_volume(work, n):
    """The in-memory volume's run of `n` objects (BENCH_100M), or None."""
    w = os.path.join(work, "volume", str(n))
    if not os.path.exists(os.path.join(w, "search.json")):
        return None
    v = {"n": n}
    v["facts"] = load_json(os.path.join(w, "volume.facts.json"))
    v["memory"] = load_json(os.path.join(w, "memory.facts.json"))
    v["load"], _ = benchmark_medians(os.path.join(w, "load.json"))
    v["search"], _ = benchmark_medians(os.path.join(w, "search.json"))
    v["peak"] = max_rss_bytes(os.path.join(w, "time.volume.txt"))
    v["seconds"] = float(read_text(os.path.join(w, "seconds"), "0") or 0) or None
    return v


# --- the machine --------------------------------------------------------------


def command_output(args):
    try:
        return subprocess.run(args, capture_output=True, text=True, check=False).stdout
    except OSError:
        return ""


def machine():
    cpu = "unknown CPU"
    for line in command_output(["lscpu"]).splitlines():
        if line.startswith("Model name:"):
            cpu = line.split(":", 1)[1].strip()
    memory = 0
    for line in read_text("/proc/meminfo").splitlines():
        if line.startswith("MemTotal:"):
            memory = int(line.split()[1]) * 1024
    first_line = lambda args: (command_output(args).splitlines() or ["?"])[0].strip()
    tools = {
        "grep": first_line(["grep", "--version"]),
        "plocate": first_line(["plocate", "--version"]),
        "fls": first_line(["fls", "-V"]),
        "hyperfine": first_line(["hyperfine", "--version"]),
        "valgrind": first_line(["valgrind", "--version"]),
        "compiler": first_line(["c++", "--version"]),
    }
    commit = command_output(["git", "rev-parse", "--short", "HEAD"]).strip() or "?"
    # The report's own files (committed from the last run) are rewritten by this run.
    if command_output(["git", "status", "--porcelain", "--untracked-files=no", "--", ".",
                       ":(exclude)bench/results"]).strip():
        commit += " (with uncommitted changes)"
    return {
        "cpu": cpu,
        "cores": os.cpu_count(),
        "memory": memory,
        "kernel": platform.release(),
        "tools": tools,
        "commit": commit,
        "locale": os.environ.get("LC_ALL", os.environ.get("LANG", "POSIX")),
    }


# --- formatting ---------------------------------------------------------------


def ms(v):
    if v is None:
        return "–"
    if v >= 100:
        return f"{v:,.0f}"
    if v >= 10:
        return f"{v:.1f}"
    if v >= 1:
        return f"{v:.2f}"
    return f"{v:.3f}"


def ratio(a, b):
    if a is None or b is None or b == 0:
        return "–"
    r = a / b
    return f"{r:.1f}×" if r >= 10 else f"{r:.2f}×"


def count(v):
    return f"{int(v):,}"


def mega(v):
    if not v:
        return "–"
    return f"{v / 1e6:,.1f} M" if v >= 1e6 else f"{v / 1e3:,.0f} k"


def size_label(n):
    return f"{n // 1000000}M" if n >= 1000000 and n % 1000000 == 0 else f"{n // 1000}k"


def per_object(v, objects):
    return "–" if v is None else f"{v / objects:.1f}"


# --- plots --------------------------------------------------------------------


def gnuplot(script, folder):
    path = os.path.join(folder, "plot.gp")
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    result = subprocess.run(["gnuplot", path], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        raise SystemExit("write_report: gnuplot failed")


def write_data(folder, name, header, rows):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write("# " + "\t".join(header) + "\n")
        for row in rows:
            f.write("\t".join("NaN" if v is None else repr(v) for v in row) + "\n")
    return path


COMMON = """set terminal pngcairo size {w},{h} font "DejaVu Sans,10"
set output "{out}"
set logscale xy
set grid
set key below
set xlabel "objects in the index"
set format x "%.0s%c"
set style line 1 lc rgb "#5e3c99" lw 2 pt 7
set style line 2 lc rgb "#1b9e77" lw 2 pt 6 dt 3
set style line 3 lc rgb "#2c7bb6" lw 2 pt 9
set style line 4 lc rgb "#e66101" lw 2 pt 11
set style line 5 lc rgb "#777777" lw 2 pt 5 dt 2
"""


def plot_lines(data, columns, title, ylabel):
    plots = []
    for column, label, style in columns:
        plots.append(f'"{data}" using 1:{column} with linespoints ls {style} title "{label}"')
    return f'set title "{title}"\nset ylabel "{ylabel}"\nplot ' + ", \\\n     ".join(plots) + "\n"


def make_plots(sizes, queries, out, folder):
    # A curve against index size needs two sizes: gnuplot refuses a
    # logarithmic axis over a single point.
    if len(sizes) < 2:
        return []
    objects = [s["scan facts"]["objects"] for s in sizes]
    pngs = []

    scan = write_data(folder, "scan.dat", ["objects", "lumidex", "raw mft", "fls"],
                      [(o, s["scan"].get("scan/lumidex"), s["scan"].get("scan/raw $MFT read"), s["fls ms"])
                       for o, s in zip(objects, sizes)])
    load = write_data(folder, "load.dat", ["objects", "load", "scan", "read"],
                      [(o, s["load"].get("load/lumidex"), s["scan"].get("scan/lumidex"),
                        s["load"].get("load/read the files")) for o, s in zip(objects, sizes)])
    memory = write_data(folder, "memory.dat", ["objects", "resident", "peak", "saved", "plocate"],
                        [(o, (s["memory"]["resident after load"] - s["memory"]["resident before load"]) / o,
                          None if s["peak load"] is None or s["peak empty"] is None
                          else (s["peak load"] - s["peak empty"]) / o,
                          (s["scan facts"]["saved index bytes"] + s["scan facts"]["saved extension bytes"]
                           + s["scan facts"]["saved pair bytes"]) / o,
                          s["plocate db bytes"] / o) for o, s in zip(objects, sizes)])
    script = COMMON.format(w=800, h=520, out=os.path.join(out, "scan.png"))
    script += plot_lines(scan, [(2, "Lumidex: scan to the sorted index", 1),
                                (3, "floor: read the raw $MFT bytes", 5),
                                (4, "fls -r -p", 3)],
                         "Full scan of an NTFS image (ms, median)", "ms")
    script += COMMON.format(w=800, h=520, out=os.path.join(out, "load.png"))
    script += plot_lines(load, [(2, "Lumidex: load the saved index", 1),
                                (3, "Lumidex: scan the image", 2),
                                (4, "floor: read the saved files' bytes", 5)],
                         "Start-up from the saved index (ms, median)", "ms")
    script += COMMON.format(w=800, h=520, out=os.path.join(out, "memory.png"))
    script += "unset logscale y\nset yrange [0:*]\n"
    script += plot_lines(memory, [(2, "resident after the load, minus before", 1),
                                  (3, "peak resident (time -v), minus the empty program", 2),
                                  (4, "saved files (ntfslx.db, ext.db, pair)", 3),
                                  (5, "plocate's database of the same paths", 4)],
                         "Bytes per object", "bytes per object")
    script += "set logscale y\nset yrange [*:*]\n"
    live = write_data(folder, "live.dat", ["objects", "catch-up", "journal read", "rescan", "folder renames",
                                           "latency 1 ms", "search"],
                      [(o, s["live"].get("live/catch-up"), s["live"].get("live/journal read"),
                        s["live"].get("live/rescan"), s["live"].get("live/catch-up/folder renames"),
                        s["live"].get("live/latency/1 ms pause"), s["live"].get("live/search"))
                       for o, s in zip(objects, sizes)])
    changes = int(sizes[0]["live facts"]["changes per batch"])
    renames = int(sizes[0]["live counters"].get("live/catch-up/folder renames", {}).get("renames", 0))
    script += COMMON.format(w=800, h=560, out=os.path.join(out, "live.png"))
    script += plot_lines(live, [(2, f"Lumidex: catch-up of {changes:,} changes", 1),
                                (3, "floor: the same journal records read, nothing applied", 5),
                                (4, "rescan of the whole volume", 3),
                                (5, f"Lumidex: catch-up of {renames} folder renames", 4),
                                (6, "Lumidex: change to result, 1 ms pause", 2)],
                         "Live update on the simulated volume (ms, median)", "ms")
    pngs += ["scan.png", "load.png", "memory.png", "live.png"]

    blind = [q for q in queries if q["mode"] == "blind"]
    columns = 3
    rows = (len(blind) + columns - 1) // columns
    for kind, unit, title in (("time", "ms", "One keystroke, letter case folded (ms, median)"),
                              ("instructions", "instructions", "One keystroke, letter case folded (instructions, callgrind)")):
        script += COMMON.format(w=1200, h=380 * rows + 40, out=os.path.join(out, f"search_{kind}.png"))
        script += f'set multiplot layout {rows},{columns} title "{title}"\nset key below font ",8"\n'
        for q in blind:
            key = (q["label"], q["mode"])
            tag = f'search/{q["label"]}/{q["mode"]}'
            name = re.sub(r"[^a-z0-9]+", "_", q["label"].lower())
            data_rows = []
            for o, s in zip(objects, sizes):
                floor_tag = f'floor/memmem/{q["label"]}'
                if kind == "time":
                    floor = s["search"].get(floor_tag, s["search"].get("floor/memchr"))
                    data_rows.append((o, s["search"].get(tag + "/1 thread"), s["search"].get(tag + "/default threads"),
                                      s["peers"][key + ("grep",)]["ms"], s["peers"][key + ("plocate",)]["ms"], floor))
                else:
                    floor = s["instructions"].get(floor_tag, s["instructions"].get("floor/memchr"))
                    data_rows.append((o, s["instructions"].get(tag), None,
                                      s["peers"][key + ("grep",)]["instructions"] or None,
                                      s["peers"][key + ("plocate",)]["instructions"] or None, floor))
            data = write_data(folder, f"search_{kind}_{name}.dat",
                              ["objects", "lumidex 1", "lumidex default", "grep", "plocate", "floor"], data_rows)
            lines = [(2, "Lumidex, 1 thread", 1)]
            if kind == "time":
                lines.append((3, "Lumidex, default threads", 2))
            lines += [(4, "grep", 3), (5, "plocate", 4), (6, "floor: memmem / memchr", 5)]
            script += plot_lines(data, lines, f'{q["label"]}: {q["query"]}', unit)
        script += "unset multiplot\n"
        pngs.append(f"search_{kind}.png")
    gnuplot(script, folder)
    return pngs


# --- the report ---------------------------------------------------------------


# The targets the program is held to, each a ratio within one run: (what,
# limit text, figure, met). A figure this run lacks reads "–" and counts as
# not met.
CATCH_UP_RATE_BEFORE = 243_590  # records/s at 10M objects before the batched list changes (10M run on 24e2585)


def target_rows(s, queries):
    rows = []

    def row(what, limit, value, text, met):
        rows.append((what, limit, text if value is not None else "–", value is not None and met(value)))

    def div(a, b):
        return None if a is None or b is None or b == 0 else a / b

    memchr = s["search"].get("floor/memchr")
    # The plain classes folded, then the query language's and pinyin's:
    # every ASCII class has the same keystroke targets.
    for q in [q for q in queries if q["mode"] in ("blind", "language", "pinyin")]:
        tag = f'search/{q["label"]}/{q["mode"]}'
        one = s["search"].get(tag + "/1 thread")
        many = s["search"].get(tag + "/default threads")
        grep = s["peers"][(q["label"], q["mode"], "grep")]["ms"]
        plocate = s["peers"][(q["label"], q["mode"], "plocate")]["ms"]
        name = f"keystroke, {q['label']} `{q['query']}`, 1 thread"
        plain = q["mode"] == "blind"
        if plain and q["label"] == "Chinese word":
            r = div(one, plocate)
            row(name, "≤ 0.5× plocate", r, f"{r:.2f}× plocate" if r else "", lambda v: v <= 0.5)
        elif plain and q["label"] == "extension":
            r = div(one, memchr)
            row(name, "≤ 1× the memchr floor", r, f"{r:.2f}× floor" if r else "", lambda v: v <= 1)
        else:
            r = div(one, memchr)
            row(name, "≤ 4× the memchr floor", r, f"{r:.1f}× floor" if r else "", lambda v: v <= 4)
            g = div(grep, one)
            peer = "grep -F -i" if plain else "grep"  # the peer line of queries.tsv
            row(name, f"≥ 8× faster than {peer}", g, f"{g:.2f}× faster" if g else "", lambda v: v >= 8)
        speedup = div(one, many)
        row(f"keystroke, {q['label']}, default threads", "≥ 5× faster than 1 thread", speedup,
            f"{speedup:.2f}× faster" if speedup else "", lambda v: v >= 5)
        r = div(many, memchr)
        row(f"keystroke, {q['label']}, default threads", "≤ 1× the 1-thread memchr floor", r,
            f"{r:.2f}× floor" if r else "", lambda v: v <= 1)
    r = div(s["load"].get("load/lumidex"), s["load"].get("load/read the files"))
    row("load of the saved index", "≤ 5× reading the files", r, f"{r:.1f}×" if r else "", lambda v: v <= 5)
    lv, lc = s["live"], s["live counters"]
    r = div(lv.get("live/catch-up"), lv.get("live/journal read"))
    row("catch-up", "≤ 2× reading the journal records", r, f"{r:.1f}×" if r else "", lambda v: v <= 2)
    rate = lc.get("live/catch-up", {}).get("records/s")
    r = div(rate, CATCH_UP_RATE_BEFORE)
    row("catch-up", f"≥ 4× {CATCH_UP_RATE_BEFORE:,} records/s (10M, before)", r,
        f"{rate:,.0f} records/s ({r:.2f}×)" if r else "", lambda v: v >= 4)
    r = div(s["scan"].get("scan/lumidex"), s["scan"].get("scan/raw $MFT read"))
    row("scan of the image", "≤ 2.5× the raw $MFT read", r, f"{r:.2f}×" if r else "", lambda v: v <= 2.5)
    objects = s["scan facts"]["objects"]
    resident = s["memory"]["resident after load"] - s["memory"]["resident before load"]
    row("memory, resident after the load", "≤ 44 B/object", resident / objects, f"{resident / objects:.1f} B/object",
        lambda v: v <= 44)
    peak = None if s["peak load"] is None or s["peak empty"] is None else s["peak load"] - s["peak empty"]
    r = div(peak, resident)
    row("memory, peak during the load", "≤ 1.2× resident", r, f"{r:.2f}× resident" if r else "", lambda v: v <= 1.2)
    return rows


def window_rows(window, n):
    """Target 7 at `n` objects: the window's keystroke beside the same
    search by `lumidex search --repeat`, medians over the queries."""
    what = "keystroke to updated list, the window under Wine"
    limit = "≤ 1.5× `lumidex search --repeat`"
    lines = window["sizes"].get(n)
    if not lines:
        return [(what, limit, "not run: " + (window["skipped"] or "no Wine run"), False)]
    w = median(l["window"] for l in lines)
    t = median(l["search"] for l in lines)  # a search below the timer's noise counts as 0
    r = w / t if w and t else None
    text = f"{w:.1f} ms ÷ {t:.1f} ms = {r:.2f}×" if r else "–"
    return [(what, limit, text, r is not None and r <= 1.5)]


def volume_search_ms(v, queries):
    """The keystroke on the default threads per blind query, in ms."""
    return {q["label"]: v["search"].get(f'search/{q["label"]}/blind/default threads')
            for q in queries if q["mode"] == "blind"}


def volume_rows(volumes, queries):
    """Target 8: the in-memory volume at 100M objects beside 10M."""
    small, big = volumes.get(10_000_000), volumes.get(100_000_000)
    if big is None:
        return [("100M objects on the in-memory volume", "≤ 40 B/object; keystroke/object ≤ 1.2× 10M",
                 "not run (`make bench BENCH_100M=1`)", False)]
    rows = []
    objects = big["memory"]["objects"]
    resident = (big["memory"]["resident after load"] - big["memory"]["resident before load"]) / objects
    rows.append(("100M, memory, resident after the load", "≤ 40 B/object", f"{resident:.1f} B/object",
                 resident <= 40))
    load = big["load"].get("load/lumidex")
    rows.append(("100M, load of the saved index", "reported", f"{ms(load)} ms" if load else "–", load is not None))
    if small is None:
        return rows + [("100M, keystroke per object, default threads", "≤ 1.2× 10M", "no 10M run beside it",
                        False)]
    ours, theirs = volume_search_ms(big, queries), volume_search_ms(small, queries)
    scale = small["memory"]["objects"] / objects
    for label in ours:
        r = None if not ours[label] or not theirs.get(label) else ours[label] * scale / theirs[label]
        rows.append((f"100M, keystroke, {label}, default threads, per object", "≤ 1.2× 10M",
                     f"{ms(ours[label])} ms, {r:.2f}× 10M's per object" if r else "–",
                     r is not None and r <= 1.2))
    return rows


def add_plot(add, pngs, alt, name):
    if name in pngs:
        add(f"![{alt}]({name})")
    else:
        add("(No plot: a plot of cost against index size needs at least two sizes.)")


def write_report(args, sizes, queries, pngs, window, volumes):
    m = machine()
    # Repetitions as the reports of this run record them.
    runs = sorted({b.get("repetitions") for path in (os.path.join(args.work, str(s["n"]), "search.json")
                                                       for s in sizes)
                   for b in load_json(path)["benchmarks"] if b.get("repetitions")})
    runs = "/".join(str(r) for r in runs) or "?"
    fls_runs = ", ".join(f"{s['fls runs']} at {size_label(s['n'])}" for s in sizes)
    lines = []
    add = lines.append
    add("# Lumidex against its peers")
    add("")
    add(f"Run of `make bench` started {args.started} (UTC), commit {m['commit']}.  ")
    add(f"Machine: {m['cpu']}, {m['cores']} cores, {m['memory'] / 2**30:.1f} GiB of memory, "
        f"Linux {m['kernel']}; load average at the start of the search step: "
        + ", ".join(f"{s['search context']['load_avg'][0]:.1f} ({size_label(s['n'])})" for s in sizes) + ".  ")
    add("Tools: " + "; ".join(f"{v}" for v in m["tools"].values()) + f"; locale {m['locale']}.")
    add("")
    cvs = sorted(v for s in sizes for v in s["spreads"])
    spread = (f"in this run their coefficient of variation was {100 * cvs[len(cvs) // 2]:.0f}% at the median and up "
              f"to {100 * cvs[-1]:.0f}%") if cvs else "their spread was not recorded"
    add(f"Every figure below comes from this run. Times are medians of {runs} runs (fls: of {fls_runs}), "
        "single-threaded unless a column says otherwise, with the files in the page cache; the machine is "
        f"shared, so wall times are noisy ({spread}) while callgrind's instruction counts are not. "
        "Ratios are peer ÷ Lumidex (above 1: Lumidex is faster) or Lumidex ÷ floor (how far from the least "
        "the work needs).")
    add("")
    first = sizes[0]
    folders = first["scan facts"]["directories"] / first["scan facts"]["objects"]
    add("The index is the scan of an NTFS image (mkntfs, written through ntfs-3g) of a synthetic Windows-like "
        f"tree (bench/support/synthetic_corpus.cpp; at {size_label(first['n'])} objects: {100 * folders:.0f}% "
        f"folders, {100 * first['chinese share']:.1f}% of the names with Chinese, {100 * first['dll share']:.0f}% "
        "ending in .dll; names from WinSxS-style words with versions and hashes). The peers get the names and paths of that "
        "same index: grep the base names one a line, plocate a database of the full paths built with "
        "`plocate-build -p -l no` from the sorted list.")
    add("")

    big = sizes[-1]
    bn = size_label(big["n"])
    sf = big["scan facts"]
    scan_ms = big["scan"].get("scan/lumidex")
    load_ms = big["load"].get("load/lumidex")
    all_targets = [row + (s["n"],) for s in sizes for row in target_rows(s, queries)]
    window_and_volume = ([row + (1_000_000,) for row in window_rows(window, 1_000_000)]
                         + [row + (100_000_000,) for row in volume_rows(volumes, queries)])
    all_targets += window_and_volume
    add(f"## Headline ({bn} objects)")
    add("")
    met = [t for t in all_targets if t[3]]
    at_big = [t for t in all_targets if t[4] == big["n"]]
    missed = [f"{t[0]}: {t[2]} ({t[1]})" for t in at_big if not t[3]]
    add(f"- Targets met: {len(met)} of {len(all_targets)} rows (table below); at {bn} "
        f"{len(at_big) - len(missed)} of {len(at_big)}" + (", not met: " + "; ".join(missed) if missed else "") + ".")
    for what, limit, text, met_, n in all_targets[len(all_targets) - len(window_and_volume):]:
        add(f"- {what} ({size_label(n)}): {text}, limit {limit}{'' if met_ else ' (not met)'}.")
    add(f"- Scan of the NTFS image to the sorted index: {ms(scan_ms)} ms "
        f"({sf['objects'] / scan_ms * 1e3:,.0f} objects/s); `fls -r -p` takes {ratio(big['fls ms'], scan_ms)} as "
        f"long; reading the raw $MFT alone takes {ms(big['scan'].get('scan/raw $MFT read'))} ms "
        f"(the scan is {ratio(scan_ms, big['scan'].get('scan/raw $MFT read'))} the floor).")
    add(f"- Load of the saved index: {ms(load_ms)} ms, {ratio(scan_ms, load_ms)} faster than the scan, "
        f"{ratio(load_ms, big['load'].get('load/read the files'))} the time to read the files' bytes.")
    res = big["memory"]["resident after load"] - big["memory"]["resident before load"]
    saved = sf["saved index bytes"] + sf["saved extension bytes"] + sf["saved pair bytes"]
    add(f"- Memory: {res / sf['objects']:.1f} bytes of resident index per object; the saved files "
        f"{saved / sf['objects']:.1f} bytes per object (plocate's database: "
        f"{big['plocate db bytes'] / sf['objects']:.1f}).")
    for q in [q for q in queries if q["mode"] == "blind"]:
        tag = f'search/{q["label"]}/blind'
        ours = big["search"].get(tag + "/1 thread")
        g = big["peers"][(q["label"], "blind", "grep")]
        p = big["peers"][(q["label"], "blind", "plocate")]
        add(f"- Keystroke, {q['label']} `{q['query']}`: {ms(ours)} ms on one thread "
            f"({ms(big['search'].get(tag + '/default threads'))} on the default threads); grep "
            f"{ratio(g['ms'], ours)}, plocate {ratio(p['ms'], ours)} as long; in instructions grep "
            f"{ratio(g['instructions'], big['instructions'].get(tag))}, plocate "
            f"{ratio(p['instructions'], big['instructions'].get(tag))}.")
    # The query language and pinyin: no target of their own, each beside
    # the peer's nearest equivalent (the peers read no pinyin: they search
    # the ideographs the word spells).
    for q in [q for q in queries if q["mode"] in ("language", "pinyin")]:
        tag = f'search/{q["label"]}/{q["mode"]}'
        ours = big["search"].get(tag + "/1 thread")
        g = big["peers"][(q["label"], q["mode"], "grep")]
        p = big["peers"][(q["label"], q["mode"], "plocate")]
        add(f"- Keystroke, {q['label']} `{q['query']}` ({q['mode']}): {ms(ours)} ms on one thread "
            f"({ms(big['search'].get(tag + '/default threads'))} on the default threads); grep "
            f"{ratio(g['ms'], ours)}, plocate {ratio(p['ms'], ours)} as long.")
    lv, lc, lf = big["live"], big["live counters"], big["live facts"]
    catch_up = lv.get("live/catch-up")
    add(f"- Live update on the simulated volume: catch-up of {int(lf['changes per batch']):,} changes "
        f"({count(lc['live/catch-up']['records'])} journal records) in {ms(catch_up)} ms, "
        f"{lc['live/catch-up']['records/s']:,.0f} records/s; a full rescan takes {ms(lv.get('live/rescan'))} ms "
        f"({ratio(lv.get('live/rescan'), catch_up)} as long); change to result {ms(lv.get('live/latency/program pause'))} ms with the program's pause between "
        f"journal reads, {ms(lv.get('live/latency/1 ms pause'))} ms with a 1 ms pause "
        f"(one search: {ms(lv.get('live/search'))} ms).")
    add("")

    add("## Targets")
    add("")
    add("Each target is a ratio of two figures of this run (peers and floors as in the sections below), at "
        "every size run; the window's at 1M objects (bench/wine_window.sh), the 100M one on the in-memory "
        "volume beside 10M on the same volume.")
    add("")
    add("| objects | target | limit | this run | met |")
    add("|---:|---|---|---:|---|")
    for what, limit, text, met, n in all_targets:
        add(f"| {size_label(n)} | {what} | {limit} | {text} | {'yes' if met else '**no**'} |")
    add("")

    add("## Full scan of an NTFS image")
    add("")
    add("Lumidex: discovery done, `ScanVolumes` from the first enumeration call to both lists sorted. Floor: "
        "every $MFT record's raw bytes read in 4 MiB steps (what any scan must at least read). Peer: "
        "sleuthkit's `fls -r -p IMAGE` (hyperfine, output through a pipe to wc; timed while callgrind counted "
        "the searches on another core).")
    add("")
    add("| objects | $MFT records | Lumidex scan ms | objects/s | raw $MFT read ms | scan ÷ floor | fls -r -p ms "
        "| fls lines | fls ÷ Lumidex |")
    add("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for s in sizes:
        f = s["scan facts"]
        t = s["scan"].get("scan/lumidex")
        floor = s["scan"].get("scan/raw $MFT read")
        add(f"| {count(f['objects'])} | {count(f['mft records'])} | {ms(t)} | {f['objects'] / t * 1e3:,.0f} | "
            f"{ms(floor)} | {ratio(t, floor)} | {ms(s['fls ms'])} | {count(s['fls lines'])} | "
            f"{ratio(s['fls ms'], t)} |")
    add("")
    add_plot(add, pngs, "scan", "scan.png")
    add("")

    add("## Load of the saved index")
    add("")
    add("Lumidex: `LoadSavedIndex` as at start-up (the pair settled, both files read and checked, the records "
        "carved and listed), into empty pools. Floor: reading the three files' bytes (8 MiB reads). The image has "
        "no change journal, so the load finds the index " + f"\"{big['load facts']['outcome']}\"" +
        " and keeps it; the work is the same as for a current one.")
    add("")
    add("| objects | load ms | objects/s | scan ms | scan ÷ load | read the files ms | load ÷ floor | saved bytes |")
    add("|---:|---:|---:|---:|---:|---:|---:|---:|")
    for s in sizes:
        f = s["scan facts"]
        t = s["load"].get("load/lumidex")
        floor = s["load"].get("load/read the files")
        saved = f["saved index bytes"] + f["saved extension bytes"] + f["saved pair bytes"]
        add(f"| {count(f['objects'])} | {ms(t)} | {f['objects'] / t * 1e3:,.0f} | {ms(s['scan'].get('scan/lumidex'))} "
            f"| {ratio(s['scan'].get('scan/lumidex'), t)} | {ms(floor)} | {ratio(t, floor)} | {count(saved)} |")
    add("")
    add_plot(add, pngs, "load", "load.png")
    add("")

    add("## Memory")
    add("")
    add("Resident: VmRSS of a fresh `bench_measure memory` after `LoadSavedIndex`, minus its VmRSS just before "
        "(the empty program). Peak: `/usr/bin/time -v lumidex load --db DIR`'s maximum resident set minus the same "
        "command's on an empty folder (the load holds the file's bytes while it carves). Held: what the pools, "
        "lists and key map account for. Saved: ntfslx.db + ext.db + ntfslx.pair.")
    add("")
    add("| objects | resident B/object | peak B/object | held B/object | saved B/object | ntfslx.db | ext.db "
        "| plocate db B/object | names.txt B/object |")
    add("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for s in sizes:
        f = s["scan facts"]
        o = f["objects"]
        mem = s["memory"]
        peak = None if s["peak load"] is None or s["peak empty"] is None else s["peak load"] - s["peak empty"]
        saved = f["saved index bytes"] + f["saved extension bytes"] + f["saved pair bytes"]
        add(f"| {count(o)} | {per_object(mem['resident after load'] - mem['resident before load'], o)} | "
            f"{per_object(peak, o)} | {per_object(mem['index bytes held'], o)} | {per_object(saved, o)} | "
            f"{count(f['saved index bytes'])} | {count(f['saved extension bytes'])} | "
            f"{per_object(s['plocate db bytes'], o)} | {per_object(f['name file bytes'], o)} |")
    add("")
    add_plot(add, pngs, "memory", "memory.png")
    add("")

    add("## One keystroke's search")
    add("")
    add("Lumidex: one full `RunSearch` (query split and compiled, both lists walked, result vectors refilled, "
        "never skipped) on the loaded index, on one thread and on the program's default threads "
        f"({int(sizes[0]['search facts'].get('default threads', 0))} here). Peers on one core through hyperfine "
        "(output through a pipe: GNU grep stops at the first match when its output is /dev/null). Floor: one "
        "pass over the packed name bytes of the same index — memmem of the query's longest word, counting every "
        "hit, or memchr of an absent byte when the query has no word. \"blind\" folds letter case, as the "
        "program does by default (the peers get -i); \"case\" turns the case option on (the peers lose -i). "
        "Results: Lumidex's count, then grep's and plocate's (grep sees extensions in the names; plocate matches "
        "base names with -b; so counts differ a little). The floor is that of a pass reading every name; a search "
        "that need not read them all can beat it (an ASCII-only name cannot hold 文件; the extension class "
        "compares extension ids).")
    for s in sizes:
        o = s["scan facts"]["objects"]
        add("")
        add(f"### {count(o)} objects ({s['search facts']['packed name bytes'] / o:.1f} packed name bytes each; "
            f"memchr pass {ms(s['search'].get('floor/memchr'))} ms)")
        add("")
        add("| class | query | case | results (Lumidex / grep / plocate) | Lumidex 1 thread ms | default threads ms "
            "| grep ms | grep ÷ Lumidex | plocate ms | plocate ÷ Lumidex | floor ms | Lumidex ÷ floor |")
        add("|---|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for q in queries:
            tag = f'search/{q["label"]}/{q["mode"]}'
            ours = s["search"].get(tag + "/1 thread")
            g = s["peers"][(q["label"], q["mode"], "grep")]
            p = s["peers"][(q["label"], q["mode"], "plocate")]
            floor = s["search"].get(f'floor/memmem/{q["label"]}', s["search"].get("floor/memchr"))
            results = s["search facts"].get(f'results/{q["label"]}/{q["mode"]}', 0)
            add(f"| {q['label']} | `{q['query']}` | {q['mode']} | {count(results)} / {g['count']} / {p['count']} | "
                f"{ms(ours)} | {ms(s['search'].get(tag + '/default threads'))} | {ms(g['ms'])} | "
                f"{ratio(g['ms'], ours)} | {ms(p['ms'])} | {ratio(p['ms'], ours)} | {ms(floor)} | "
                f"{ratio(ours, floor)} |")
        add("")
        add("Instructions (callgrind; Lumidex's second run of the query on one thread, counted between client "
            "requests; a peer's whole process, every process of a pipeline, the shell left out):")
        add("")
        add("| class | case | Lumidex | per object | grep | grep ÷ Lumidex | plocate | plocate ÷ Lumidex | floor |")
        add("|---|---|---:|---:|---:|---:|---:|---:|---:|")
        for q in queries:
            tag = f'search/{q["label"]}/{q["mode"]}'
            ours = s["instructions"].get(tag)
            g = s["peers"][(q["label"], q["mode"], "grep")]["instructions"]
            p = s["peers"][(q["label"], q["mode"], "plocate")]["instructions"]
            floor = s["instructions"].get(f'floor/memmem/{q["label"]}', s["instructions"].get("floor/memchr"))
            add(f"| {q['label']} | {q['mode']} | {mega(ours)} | {'–' if not ours else f'{ours / o:.0f}'} | "
                f"{mega(g)} | {ratio(g, ours)} | {mega(p)} | {ratio(p, ours)} | {mega(floor)} |")
        for reason in s["not counted"]:
            add("")
            add(f"Left out at {size_label(s['n'])}: {reason}.")
    add("")
    add_plot(add, pngs, "search, time", "search_time.png")
    add("")
    add_plot(add, pngs, "search, instructions", "search_instructions.png")
    add("")
    add("Peer commands at the largest size:")
    add("")
    for q in queries:
        for peer in ("grep", "plocate"):
            add(f"- {q['label']} ({q['mode']}), {peer}: `{big['peers'][(q['label'], q['mode'], peer)]['command']}`")
    add("")

    add("## Live update")
    add("")
    renames = int(lc.get("live/catch-up/folder renames", {}).get("renames", 0))
    pause = lc.get("live/latency/program pause", {})
    pause_text = (f"{int(pause['pause ms'])}–{int(pause['pause ms'] + pause['pause spread ms'])} ms"
                  if pause else "–")
    add("The simulated volume (platform/memory_volume) holds the tree of the NTFS image of that size and answers "
        "the volume and journal controls as NTFS does; discovery creates its journal, a scan builds the index. "
        f"Catch-up: a batch of {int(lf['changes per batch']):,} changes as programs make them "
        f"({lf['change mix']}), then "
        "`CatchUpJournals` as at start-up; records/s is each run's records over its own time. Floor: the same "
        "journal records read and parsed through the same 4 KiB replies, nothing applied. Peer: a full rescan "
        "of the changed volume, what a tool without the journal does to see the changes. Folder renames: "
        f"{renames} renames of folders of the tree alone, caught up. Check: the objects the catch-ups left "
        "against a fresh scan of the volume afterwards.")
    add("")
    add("| objects | journal records | catch-up ms | records/s | journal read ms | catch-up ÷ floor | rescan ms "
        "| rescan ÷ catch-up | folder renames ms | ms per rename | after catch-ups / fresh scan |")
    add("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for s in sizes:
        lv, lc, lf = s["live"], s["live counters"], s["live facts"]
        t = lv.get("live/catch-up")
        floor = lv.get("live/journal read")
        rescan = lv.get("live/rescan")
        fr = lv.get("live/catch-up/folder renames")
        n_renames = lc.get("live/catch-up/folder renames", {}).get("renames", 0)
        agree = "agree" if lf["objects after catch-up"] == lf["objects after a fresh scan"] else "**differ**"
        add(f"| {count(lf['objects'])} | {count(lc['live/catch-up']['records'])} | {ms(t)} | "
            f"{lc['live/catch-up']['records/s']:,.0f} | {ms(floor)} | {ratio(t, floor)} | {ms(rescan)} | "
            f"{ratio(rescan, t)} | {ms(fr)} | {ms(fr / n_renames if fr and n_renames else None)} | "
            f"{count(lf['objects after catch-up'])} / {count(lf['objects after a fresh scan'])} ({agree}) |")
    add("")
    add("Change to result: one new file whose name matches the query shown, made while the journal monitor runs, "
        "until the search shows it: the monitor reads and applies the change and asks for a refresh, and the "
        "thread standing in for the window runs the search (the program's default threads). With the "
        f"program's pause between journal reads ({pause_text}), the change made at a random moment of it; "
        "and with the pause cut to 1 ms, which leaves the work itself. Floor: one run of that search. Peer: "
        "what a tool without the journal needs to show the change at best, a rescan and a search.")
    add("")
    add("| objects | program's pause ms | 1 ms pause ms | one search ms | 1 ms pause ÷ search | rescan + search ms "
        "| (rescan + search) ÷ 1 ms pause | probes shown |")
    add("|---:|---:|---:|---:|---:|---:|---:|---:|")
    for s in sizes:
        lv, lf = s["live"], s["live facts"]
        fast = lv.get("live/latency/1 ms pause")
        search = lv.get("live/search")
        peer = None if lv.get("live/rescan") is None or search is None else lv["live/rescan"] + search
        add(f"| {count(lf['objects'])} | {ms(lv.get('live/latency/program pause'))} | {ms(fast)} | {ms(search)} | "
            f"{ratio(fast, search)} | {ms(peer)} | {ratio(peer, fast)} | "
            f"{count(lf['probes shown'])} of {count(lf['probes'])} |")
    add("")
    add_plot(add, pngs, "live", "live.png")
    add("")
    add("## The window under Wine")
    add("")
    add("bench/wine_window.sh: Lumidex.exe on its own ntfs-3g image of the size under Wine on Xvfb; a keystroke "
        "is the lumidex-driver's WM_SETTEXT to the edit box until the window has painted what it changed (the "
        "search, the sort, the status bar, the list's item count and its shown rows). Beside it the same query by the Linux `lumidex search --count` on the "
        "index the window saved, timed from outside as (time of `--repeat 41` − time of `--repeat 1`) ÷ 40, "
        "median of three. Whole report: bench/results/wine_window.txt.")
    add("")
    if not window["sizes"]:
        add(f"Not run: {window['skipped'] or 'no Wine run'}.")
    for n, typed in sorted(window["sizes"].items()):
        add(f"| {size_label(n)} objects: query | window ms | search ms | window ÷ search | results (window / search) |")
        add("|---|---:|---:|---:|---:|")
        for l in typed:
            search = l["search"] if l["search"] is None or l["search"] > 0 else None
            add(f"| `{l['query']}` | {ms(l['window'])} | {ms(search) if search or l['search'] is None else '≈ 0'} | "
                f"{ratio(l['window'], search)} | "
                f"{l['window results']} / {l['search results']} |")
        add("")
    add("")
    add("## 100M objects on the in-memory volume")
    add("")
    if not volumes:
        add("Not run (`make bench BENCH_100M=1`).")
    else:
        add("`bench_measure volume`: the corpus made on the in-memory volume (platform/memory_volume) and scanned, "
            "no NTFS image; then the saved index's load, its resident bytes in a fresh process and the keystrokes, "
            "as for the images. Peak: the whole step's maximum resident set (corpus, volume and index at once).")
        add("")
        labels = [q["label"] for q in queries if q["mode"] == "blind"]
        add("| objects | step s | peak GB | resident B/object | load ms | " +
            " | ".join(f"{l}, default threads ms (ns/object)" for l in labels) + " |")
        add("|---:|---:|---:|---:|---:|" + "---:|" * len(labels))
        for n, v in sorted(volumes.items()):
            objects = v["memory"]["objects"]
            resident = (v["memory"]["resident after load"] - v["memory"]["resident before load"]) / objects
            searches = volume_search_ms(v, queries)
            cells = [f"{ms(searches[l])} ({1e6 * searches[l] / objects:.2f})" if searches.get(l) else "–"
                     for l in labels]
            peak = f"{v['peak'] / 1e9:.1f}" if v["peak"] else "–"
            seconds = f"{v['seconds']:.0f}" if v["seconds"] else "–"
            add(f"| {count(objects)} | {seconds} | {peak} | {resident:.1f} | {ms(v['load'].get('load/lumidex'))} | "
                + " | ".join(cells) + " |")
    add("")
    add("## Reproducing")
    add("")
    add("`make bench` (add `BENCH_10M=1` for 10M objects, `BENCH_100M=1` for 10M and 100M on the in-memory "
        "volume; `BENCH_RUNS=N` for more repetitions; "
        "`BENCH_CHANGES=N` for the catch-up batch). The trees and "
        "NTFS images are cached in bench/work/ and remade only when the generator or the image maker change; "
        "everything else is measured afresh. bench/run.sh lists the steps.")
    with open(os.path.join(args.out, "latest.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--started", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sizes", required=True)
    parser.add_argument("--queries", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    queries = read_queries(args.queries)
    sizes = [read_size(args.work, int(n), queries) for n in args.sizes.split()]
    os.makedirs(args.out, exist_ok=True)
    plots = os.path.join(args.work, "plots")
    os.makedirs(plots, exist_ok=True)
    pngs = make_plots(sizes, queries, args.out, plots)
    window = read_window(args.work)
    volumes = {n: v for n in (10_000_000, 100_000_000) if (v := read_volume(args.work, n))}
    write_report(args, sizes, queries, pngs, window, volumes)


if __name__ == "__main__":
    main()
