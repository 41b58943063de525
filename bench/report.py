#!/usr/bin/env python3
"""The markdown report of bench/run, written from its figures file to standard output.

    report.py full FIGURES COMMAND        list, logout, scrolling, start-up and the targets
    report.py big-value FIGURES COMMAND   the grid over one huge name

FIGURES holds one line per run of a case: tab-separated labels (case, rows, transport,
run) and then "key=value ..." figures. COMMAND is the bench/run command line the report
names.
"""
import statistics
import sys
from collections import defaultdict


def full_report(figures_path, command):
    rows = defaultdict(list)  # (case, n, transport) -> [dict]
    for line in open(figures_path, encoding="utf-8"):
        fields = line.rstrip("\n").split("\t")
        labels, values = fields[:-1], fields[-1]
        case, n, transport = labels[0], int(labels[1]), labels[2]
        figures = {k: float(v) for k, v in (p.split("=") for p in values.split())}
        figures["_run"] = labels[3] if len(labels) > 3 else "1"
        rows[(case, n, transport)].append(figures)

    def vals(case, n, transport, key):
        return [r[key] for r in rows.get((case, n, transport), []) if key in r]

    def med(case, n, transport, key):
        v = vals(case, n, transport, key)
        return statistics.median(v) if v else None

    def span(v, unit=1.0, fmt="{:.3f}"):
        if not v:
            return "n/a"
        return f"{fmt.format(statistics.median(v) * unit)} ({fmt.format(min(v) * unit)}–{fmt.format(max(v) * unit)})"

    def ratio(a, b):
        return f"{a / b:.2f}" if a is not None and b else "n/a"

    def paired(case, base, n, transport, key):
        """Median of case/base taken run by run: the two ran next to each other, so a
        burst of load on the machine touches both sides of each ratio."""
        b = {r["_run"]: r[key] for r in rows.get((base, n, transport), []) if key in r}
        q = [r[key] / b[r["_run"]] for r in rows.get((case, n, transport), []) if key in r and b.get(r["_run"])]
        return f"{statistics.median(q):.2f}" if q else "n/a"

    sizes = sorted({n for (c, n, t) in rows if c == "raw-list"})
    transports = [t for t in ("tcp", "embedded") if any((("raw-list", n, t) in rows) for n in sizes)]
    name = {"tcp": "TCP", "embedded": "embedded"}
    targets = []

    if sizes:  # absent with --startup-only
        print("### Opening the list (\"②ユーザー一覧\"), seconds: median (min–max); ratio = median / raw loop's median\n")
        print("| rows | transport | raw OO-API loop | window (click → grid painted) | ratio | paired ratio | Qt QIBASE + QSqlQueryModel | ratio | isql-fb, whole process | isql-fb net of its empty query | ratio (net) |")
        print("|---:|---|---|---|---:|---:|---|---:|---|---|---:|")
        for n in sizes:
            for t in transports:
                raw = med("raw-list", n, t, "list_s")
                win = med("window-list", n, t, "list_s")
                qt = med("qt-list", n, t, "list_s")
                isql = med("isql", n, t, "list_s")
                empty = med("isql-empty", n, t, "list_s")
                net = isql - empty if isql is not None and empty is not None else None
                net_all = [v - empty for v in vals("isql", n, t, "list_s")] if empty is not None else []
                print(f"| {n:,} | {name[t]} | {span(vals('raw-list', n, t, 'list_s'))} | {span(vals('window-list', n, t, 'list_s'))} | {ratio(win, raw)} | {paired('window-list', 'raw-list', n, t, 'list_s')} "
                      f"| {span(vals('qt-list', n, t, 'list_s'))} | {ratio(qt, raw)} | {span(vals('isql', n, t, 'list_s'))} | {span(net_all)} | {ratio(net, raw)} |")
                if n == 1000000:
                    limit = 1.25
                    targets.append((f"list of 10^6 rows, {name[t]}: window ≤ {limit:.2f}× raw loop", f"{win / raw:.2f}×", win / raw <= limit))
                if qt is not None:
                    targets.append((f"list of {n:,} rows, {name[t]}: window ahead of Qt's driver (informational)", f"{win:.3f} s vs {qt:.3f} s", win < qt))
                if net is not None:
                    targets.append((f"list of {n:,} rows, {name[t]}: window ahead of isql-fb, net (informational)", f"{win:.3f} s vs {net:.3f} s", win < net))

        print("\n### The list filling as it is read: click → first painted row, and → whole list painted, seconds: median (min–max)\n")
        print("| rows | transport | first row painted | whole list painted | raw loop, whole list |")
        print("|---:|---|---|---|---|")
        for n in sizes:
            for t in transports:
                first = med("window-list", n, t, "first_row_s")
                print(f"| {n:,} | {name[t]} | {span(vals('window-list', n, t, 'first_row_s'))} | {span(vals('window-list', n, t, 'list_s'))} | {span(vals('raw-list', n, t, 'list_s'))} |")
                if first is not None and t == "tcp":
                    targets.append((f"list of {n:,} rows, {name[t]}: first row painted ≤ 0.2 s after the click", f"{first:.3f} s", first <= 0.2))

        print("\n### CPU time of the client process during the same list, seconds (median): the client's own work, apart from waiting on the server or on other load\n")
        print("| rows | transport | raw loop | window | ratio | Qt QIBASE | ratio |")
        print("|---:|---|---:|---:|---:|---:|---:|")
        for n in sizes:
            for t in transports:
                c = {k: med(k, n, t, "cpu_s") for k in ("raw-list", "window-list", "qt-list")}
                f = lambda v: f"{v:.3f}" if v is not None else "n/a"
                print(f"| {n:,} | {name[t]} | {f(c['raw-list'])} | {f(c['window-list'])} | {ratio(c['window-list'], c['raw-list'])} | {f(c['qt-list'])} | {ratio(c['qt-list'], c['raw-list'])} |")

        print("\n### Peak memory (max RSS of the process), MiB, median\n")
        print("| rows | transport | raw loop | window | ratio | Qt QIBASE | isql-fb |")
        print("|---:|---|---:|---:|---:|---:|---:|")
        for n in sizes:
            for t in transports:
                m = {c: med(c, n, t, "maxrss_kib") for c in ("raw-list", "window-list", "qt-list", "isql")}
                f = lambda v: f"{v / 1024:.0f}" if v is not None else "n/a"
                print(f"| {n:,} | {name[t]} | {f(m['raw-list'])} | {f(m['window-list'])} | {ratio(m['window-list'], m['raw-list'])} | {f(m['qt-list'])} | {f(m['isql'])} |")
                if n == 1000000:
                    r = m["window-list"] / m["raw-list"]
                    targets.append((f"peak memory, 10^6 rows, {name[t]}: window ≤ 1.5× raw loop", f"{r:.2f}×", r <= 1.5))

        print("\n### Logout (\"④ログアウト処理\": lookup + update + commit + refresh), seconds: median (min–max)\n")
        print("| rows | transport | raw: lookup + update + commit + refetch | window: ResetButtonClick → grid painted | ratio | paired ratio | of which raw lookup + update + commit |")
        print("|---:|---|---|---|---:|---:|---|")
        for n in sizes:
            for t in transports:
                raw = med("raw-logout", n, t, "logout_s")
                win = med("window-logout", n, t, "logout_s")
                print(f"| {n:,} | {name[t]} | {span(vals('raw-logout', n, t, 'logout_s'))} | {span(vals('window-logout', n, t, 'logout_s'))} | {ratio(win, raw)} | {paired('window-logout', 'raw-logout', n, t, 'logout_s')} | {span(vals('raw-logout', n, t, 'lookup_update_s'), 1000, '{:.1f}')} ms |")
                targets.append((f"logout of {n:,} rows, {name[t]}: window ≤ 1.10× raw (informational)", f"{win / raw:.2f}×", win / raw <= 1.10))

        stall = 0.050
        print(f"\n### Scrolling the filled grid (offscreen, each step followed by a synchronous repaint), milliseconds: median over runs (min–max)\n")
        print("| rows | transport | scroll bar to the end | back to the top | page by page (200 steps): mean | slowest page | PageDown key (100 presses): mean | slowest key | Ctrl+End |")
        print("|---:|---|---|---|---|---|---|---|---|")
        for n in sizes:
            for t in transports:
                g = lambda k: span(vals("window-list", n, t, k), 1000, "{:.1f}")
                print(f"| {n:,} | {name[t]} | {g('scroll_end_s')} | {g('scroll_top_s')} | {g('page_mean_s')} | {g('page_max_s')} | {g('pgdn_key_mean_s')} | {g('pgdn_key_max_s')} | {g('ctrl_end_key_s')} |")
                keys = ("scroll_end_s", "scroll_top_s", "page_max_s", "pgdn_key_max_s", "ctrl_end_key_s")
                # Each run's slowest step of any kind; their median is what a session typically
                # meets, the maximum also holds the runs where the machine's other load struck.
                worst = [max(r.get(k, 0) for k in keys) for r in rows.get(("window-list", n, t), [])]
                if n == max(sizes) and worst:
                    typical = statistics.median(worst)
                    targets.append((f"grid of {n:,} rows, {name[t]}: each run's slowest step (median over runs) ≤ {stall * 1000:.0f} ms (informational)",
                                    f"{typical * 1000:.1f} ms (slowest in any run {max(worst) * 1000:.1f} ms)", typical <= stall))

    print("\n### Start-up to the first paint of the window (offscreen), seconds: median (min–max)\n")
    print("The programs run one after the other in each run, in a turning order. *Paired* is the")
    print("median of the run-by-run ratios, which a burst of load on the machine touches on both")
    print("sides; the CPU time (user + system, to exit) is what other load moves least.\n")
    print("| program | start → first paint | ratio to minimal | paired | ratio to minimal, same font | paired | start → exit | CPU time, start → exit, ms | ratio to minimal, same font | peak RSS, MiB |")
    print("|---|---|---:|---:|---:|---:|---|---|---:|---:|")
    ja_cpu = med("startup-minimal-ja", 0, "none", "cpu_s")
    base = med("startup-minimal", 0, "none", "startup_s")
    ja = med("startup-minimal-ja", 0, "none", "startup_s")
    for c, label in (("startup-minimal", "minimal Qt Widgets program (window + button)"),
                     ("startup-minimal-ja", "the same with a Japanese caption in the window's font"),
                     ("startup-window-baseline", "logout window, the baseline build (--baseline-window)"),
                     ("startup-window", "logout window (app/main.cpp's start-up)")):
        s = med(c, 0, "none", "startup_s")
        if s is None:
            continue
        print(f"| {label} | {span(vals(c, 0, 'none', 'startup_s'))} | {ratio(s, base)} | {paired(c, 'startup-minimal', 0, 'none', 'startup_s')} "
              f"| {ratio(s, ja)} | {paired(c, 'startup-minimal-ja', 0, 'none', 'startup_s')} | {span(vals(c, 0, 'none', 'process_s'))} "
              f"| {span(vals(c, 0, 'none', 'cpu_s'), 1000, '{:.1f}')} | {ratio(med(c, 0, 'none', 'cpu_s'), ja_cpu)} | {med(c, 0, 'none', 'maxrss_kib') / 1024:.0f} |")
    win = med("startup-window", 0, "none", "startup_s")
    # The target is against the minimal window; the same-font figures show how much of the
    # difference is the window's Japanese text alone.
    targets.append(("start-up: window ≤ 1.5× minimal Qt window", f"{win / base:.2f}× (paired {paired('startup-window', 'startup-minimal', 0, 'none', 'startup_s')}×)", win / base <= 1.5))
    win_cpu = med("startup-window", 0, "none", "cpu_s")
    base_cpu = med("startup-minimal", 0, "none", "cpu_s")
    if win_cpu is not None and base_cpu:
        # What other load on the machine moves least: the target read on a shared machine.
        targets.append(("start-up CPU time: window ≤ 1.5× minimal Qt window", f"{win_cpu / base_cpu:.2f}×", win_cpu / base_cpu <= 1.5))
    if win_cpu is not None and ja_cpu:
        targets.append(("start-up CPU time: window ≤ 1.5× minimal Qt program with the same font (informational)", f"{win_cpu / ja_cpu:.2f}×", win_cpu / ja_cpu <= 1.5))
    targets.append(("start-up: window ≤ 1.5× minimal Qt program with the same font (informational)", f"{win / ja:.2f}× (paired {paired('startup-window', 'startup-minimal-ja', 0, 'none', 'startup_s')}×)", win / ja <= 1.5))

    if any(c == "gen" for (c, n, t) in rows):
        print("\n### Generating the tables\n")
        print("| rows | load through | create | insert + commit every 20,000 | primary key | total | rows/s |")
        print("|---:|---|---:|---:|---:|---:|---:|")
        for (c, n, t), rs in sorted(rows.items()):
            if c != "gen":
                continue
            r = rs[0]
            print(f"| {n:,} | {name[t]} | {r['create_s']:.2f} s | {r['load_s']:.2f} s | {r['index_s']:.2f} s | {r['total_s']:.2f} s | {n / r['load_s']:,.0f} |")

    loads = [r["load"] for rs in rows.values() for r in rs if "load" in r]
    if loads:
        print(f"\nMachine load while the cases ran (1-minute load average read before each): median {statistics.median(loads):.2f}, min {min(loads):.2f}, max {max(loads):.2f}.")

    print("\n### Targets\n")
    print("| target | measured | |")
    print("|---|---|---|")
    for label, measured, ok in targets:
        print(f"| {label} | {measured} | {'met' if ok else '**missed**'} |")
    print(f"\nCommand: `{command}`")


def big_value_report(figures_path, command):
    runs = []
    for line in open(figures_path, encoding="utf-8"):
        values = line.rstrip("\n").split("\t")[-1]
        runs.append({k: float(v) for k, v in (p.split("=") for p in values.split())})
    def span(key, unit=1.0, fmt="{:.1f}"):
        v = [r[key] * unit for r in runs]
        return f"{fmt.format(statistics.median(v))} ({fmt.format(min(v))}–{fmt.format(max(v))})"
    print(f"#### One 75 MiB name among 60 users, over TCP (`{command}`): median (min–max) of {len(runs)} runs\n")
    print("| name held, characters | shown, characters | ②ユーザー一覧 → painted, s | click in the grid, ms: mean | slowest click | Down/Up key, ms: mean | slowest key | scroll, ms: mean | slowest scroll | ④ログアウト処理 → painted, s | peak RSS, MiB |")
    print("|---:|---:|---|---|---|---|---|---|---|---|---:|")
    print(f"| {int(runs[0]['big_chars']):,} | {int(runs[0]['shown_chars']):,} | {span('list_s', 1, '{:.2f}')} | {span('click_mean_s', 1000)} | {span('click_max_s', 1000)} "
          f"| {span('key_mean_s', 1000)} | {span('key_max_s', 1000)} | {span('scroll_mean_s', 1000)} | {span('scroll_max_s', 1000)} "
          f"| {span('logout_s', 1, '{:.2f}')} | {statistics.median(r['maxrss_kib'] for r in runs) / 1024:.0f} |")
    print("\nThe same steps in CPU time of the program's process (its own work, apart from waiting for a core on a shared machine), ms: median (min–max) of the runs\n")
    print("| click: mean | slowest click | key: mean | slowest key | scroll: mean | slowest scroll |")
    print("|---|---|---|---|---|---|")
    print("| " + " | ".join(span(f"{k}_cpu_{m}_s", 1000) for k in ("click", "key", "scroll") for m in ("mean", "max")) + " |")
    loads = [r["load"] for r in runs if "load" in r]
    print(f"\n1-minute load average before each run: {', '.join(f'{v:.1f}' for v in loads)} (2 cores).")


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("full", "big-value"):
        sys.exit(__doc__)
    (full_report if sys.argv[1] == "full" else big_value_report)(sys.argv[2], sys.argv[3])
