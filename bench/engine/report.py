"""The run's figures as one table of medians, spreads (IQR) and ratios to each workload's
reference, the goals with their figures, and the files: latest.md, latest.json and the
README's benchmark block."""

import json
import os
import re

from records import median, quartiles, run_ratios

MB = 1e6


def fmt(value):
    """Three significant figures, no exponent."""
    magnitude = abs(value)
    if magnitude >= 100:
        return f"{value:.0f}"
    if magnitude >= 10:
        return f"{value:.1f}"
    if magnitude >= 1:
        return f"{value:.2f}"
    return f"{value:.3f}"


def _medians(workload):
    return {p: median(v) for p, v in workload.samples.items() if v}


# The prototype of a direct channel: what the product's direct path is measured against.
DIRECT_REFERENCE = "bare-direct"


def _run_spread(w, program, reference=None):
    """The per-run ratio (or difference, for memory) to the reference (the workload's, or
    `reference`): median and IQR."""
    reference = reference or w.reference
    if program == reference or not reference:
        return ""
    if w.unit == "MB":
        values = run_ratios(w, program, lambda mine, ref: mine - ref, reference)
        if not values:
            return ""
        q1, q3 = quartiles(values)
        return f"{median(values):+.1f} MB ({q1:+.1f} to {q3:+.1f})"
    values = run_ratios(w, program, reference=reference)
    if not values:
        return ""
    q1, q3 = quartiles(values)
    return f"{median(values):.2f}x ({q1:.2f}-{q3:.2f})"


def rows(groups):
    """[group, workload, program, median, IQR, n, vs reference, by run, vs bare-direct] for
    every figure."""
    out = []
    for group in groups:
        for w in group.workloads.values():
            medians = _medians(w)
            ref = medians.get(w.reference)
            direct = medians.get(DIRECT_REFERENCE)
            for program in group.programs:
                if program in w.samples and w.samples[program]:
                    values = w.samples[program]
                    m = medians[program]
                    q1, q3 = quartiles(values)
                    cell = f"{fmt(m)} {w.unit}"
                    if w.bytes:
                        cell += f" ({fmt(w.bytes / MB / (m / 1000))} MB/s)"
                    if program == w.reference:
                        versus = "reference"
                    elif ref is None:
                        versus = ""
                    elif w.unit == "MB":
                        versus = f"{m - ref:+.1f} MB"
                    else:
                        versus = f"{m / ref:.2f}x"
                    out.append([group.title, w.name, program, cell, f"{fmt(q1)}-{fmt(q3)}",
                                str(len(values)), versus, _run_spread(w, program),
                                "" if direct is None or program == DIRECT_REFERENCE
                                else f"{m / direct:.2f}x"])
                elif program in w.na:
                    out.append([group.title, w.name, program, f"n/a: {w.na[program]}", "", "",
                                "", "", ""])
    return out


def _find(groups, group_title, workload_start):
    """The first workload of the group whose name starts so, or None."""
    for g in groups:
        if g.title != group_title:
            continue
        for w in g.workloads.values():
            if w.name.startswith(workload_start):
                return w
    return None


def goals(groups):
    """[(goal, figure, verdict)]; verdict is "met", "not met" or "not measured"."""
    out = []

    def check(goal, workload, a, b, figure, holds, context=None):
        """Goal on program a against program b; `context` adds a's ratio to another."""
        medians = _medians(workload) if workload else {}
        if a in medians and b in medians:
            value = figure(medians[a], medians[b])
            spread = _run_spread(workload, a, b)
            text = value[0] + (f"; by run {spread}" if spread else "")
            if context in medians:
                text += f"; {medians[a] / medians[context]:.2f}x {context}"
            out.append((goal, text, "met" if holds(value[1]) else "not met"))
        else:
            out.append((goal, "", "not measured"))

    def at_most(goal, workload, reference, limit, unit, program="zunelo", context=None):
        check(f"{goal} at most {limit:.2f}x {reference}", workload, program, reference,
              lambda z, b: (f"{z / b:.2f}x ({fmt(z)} vs {fmt(b)} {unit})", z / b),
              lambda r: r <= limit, context)

    at_most("start-up", _find(groups, "start-up", "start-up"), "bare-window", 1.05, "ms")
    check("memory (Pss) at most 5 MB more than the bare window",
          _find(groups, "start-up", "memory, Pss"), "zunelo", "bare-window",
          lambda z, b: (f"{z - b:+.1f} MB ({fmt(z)} vs {fmt(b)} MB)", z - b),
          lambda d: d <= 5)
    for kind in ("sequential", "parallel"):
        calls = _find(groups, "calls", f"small invoke, {kind}")
        at_most(f"small invoke ({kind})", calls, "bare-echo", 0.25, "us")
        at_most(f"small invoke ({kind})", calls, "qt-webengine", 0.50, "us")
        at_most(f"small invoke ({kind})", calls, DIRECT_REFERENCE, 1.50, "us")
    for n in ("1 listener", "100 listeners", "1,000 listeners"):
        at_most(f"event delivery to {n}", _find(groups, "calls", f"event delivery to {n}"),
                "bare-echo", 1.0, "ms")
    for kind, limit in (("JSON", 0.50), ("raw bytes", 0.30)):
        at_most(f"10 MB result as {kind}", _find(groups, "calls", f"10 MB result as {kind}"),
                "bare-echo", limit, "ms")
    # The fallbacks no worse than the build before the direct channel (which took the fetch
    # path, or the message channel on the fallback page), within the 10 % a run moves.
    for kind in ("sequential", "parallel"):
        at_most(f"fetch path ({kind}), no worse than before:",
                _find(groups, "calls", f"small invoke, {kind}"), "zunelo before", 1.10, "us",
                "zunelo fetch", "bare-echo")
        at_most(f"message path ({kind}), no worse than before:",
                _find(groups, "fallback path", f"fallback path, {kind}"), "zunelo before", 1.10,
                "us", "zunelo message", "bare-echo message")
    return out


# Per group: the product's row, and the row of the path the build before the direct channel
# took there (the fetch to ipc://, or the message channel on the fallback group's CSP page).
BEFORE_AFTER_ROWS = {"fallback path": ("zunelo direct", "zunelo message")}
BEFORE_AFTER_DEFAULT = ("zunelo", "zunelo fetch")


def before_after(groups):
    """[group, workload, before, after, after/before, same path/before] for every workload that
    the build named by BENCH_BEFORE ran: the shell before the direct channel against the
    product now, and against the same shell on the path the older one took."""
    out = []
    for group in groups:
        product, same_path = BEFORE_AFTER_ROWS.get(group.title, BEFORE_AFTER_DEFAULT)
        for w in group.workloads.values():
            medians = _medians(w)
            before = medians.get("zunelo before")
            if before is None:
                continue

            def versus(program):
                if program not in medians:
                    return ""
                if w.unit == "MB":
                    return f"{medians[program] - before:+.1f} MB"
                return f"{medians[program] / before:.2f}x"

            after = medians.get(product)
            out.append([group.title, w.name, f"{fmt(before)} {w.unit}",
                        f"{fmt(after)} {w.unit}" if after is not None else "", versus(product),
                        versus(same_path)])
    return out


BEFORE_AFTER_HEADER = ["group", "workload", "zunelo before", "zunelo", "zunelo / before",
                       "same path / before"]
BEFORE_AFTER_NOTE = ("`zunelo before` is the build in BENCH_BEFORE, run in turn with the others;"
                     " `zunelo` the product on its direct channel (`zunelo direct` in the"
                     " fallback group); `same path` the shell now on the path the older build"
                     " took there: `zunelo fetch`, or `zunelo message` in the fallback group."
                     " Ratios of medians; for memory, the difference.")


def text_table(header, body):
    widths = [max(len(r[i]) for r in [header, *body]) for i in range(len(header))]
    line = lambda r: "  ".join(c.ljust(w) if i < 3 else c.rjust(w)
                               for i, (c, w) in enumerate(zip(r, widths))).rstrip()
    return "\n".join([line(header), "  ".join("-" * w for w in widths)] + [line(r) for r in body])


HEADER = ["group", "workload", "program", "median", "IQR", "n", "vs reference",
          "by run: median (IQR)", "vs " + DIRECT_REFERENCE]


def console(groups):
    lines = [text_table(HEADER, rows(groups))]
    changes = before_after(groups)
    if changes:
        lines += ["", "Before and after:", text_table(BEFORE_AFTER_HEADER, changes)]
    lines += ["", "Goals:"]
    lines += [f"  {verdict:12}  {goal}: {figure}" for goal, figure, verdict in goals(groups)]
    return "\n".join(lines)


def _md_cell(text):
    return text.replace("|", "\\|")


def _md_rows(header, body):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    return "\n".join(lines + ["| " + " | ".join(_md_cell(c) for c in r) + " |" for r in body])


def markdown_table(groups):
    body = []
    last = None
    for r in rows(groups):
        body.append([r[1] if r[1] != last else "", *r[2:]])
        last = r[1]
    text = _md_rows(HEADER[1:], body)
    changes = before_after(groups)
    if changes:
        text += ("\n\n## Before and after\n\n" + BEFORE_AFTER_NOTE + "\n\n"
                 + _md_rows(BEFORE_AFTER_HEADER[1:], [r[1:] for r in changes]))
    return text + "\n\n## Goals\n\n" + goals_table(groups)


def goals_table(groups):
    return _md_rows(["goal", "figure", "verdict"],
                    [[g, f, f"**{v}**"] for g, f, v in goals(groups)])


def write(folder, groups, meta, host_raw, plots):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "latest.json"), "w") as f:
        json.dump({"meta": meta, "groups": [g.to_json() for g in groups],
                   "host_benchmark": host_raw}, f, indent=1)
    with open(os.path.join(folder, "latest.md"), "w") as f:
        f.write("# Benchmark results\n\n")
        f.write(_meta_lines(meta) + "\n\n")
        f.write(markdown_table(groups) + "\n\n")
        f.write("Plots: " + ", ".join(f"[{p}]({p})" for p in plots) + "\n")


def _meta_lines(meta):
    return "\n".join([
        f"Run of `bash scripts/bench.sh` at {meta['date']} on commit {meta['commit']},"
        f" {meta['cpus']} CPUs; load average (1, 5, 15 min) {meta['load_before']} before and"
        f" {meta['load_after']} after; {meta['minutes']:.1f} minutes of measuring.",
        f"Settings: {meta['settings']}.",
        "Medians with the interquartile range; `vs reference` is the ratio of medians to the"
        " workload's reference (for memory, the difference); `by run` is that ratio taken run"
        " by run (each run's median over the reference's in the same run), its median and"
        " interquartile range across runs; `vs bare-direct` is the ratio of medians to the"
        " prototype of a direct channel. Times are lower-is-better; 10 MB results also show"
        " their throughput.",
    ])


def _summary_line(meta):
    return (f"Last run of `bash scripts/bench.sh`: {meta['date']}, commit {meta['commit']},"
            f" {meta['cpus']} CPUs, load average {meta['load_before']} before and"
            f" {meta['load_after']} after.")


def update_readme(path, groups, meta):
    with open(path) as f:
        text = f.read()
    # The README keeps the summary and the goals; the full table lives in bench/results/.
    block = ("<!-- bench:begin -->\n" + _summary_line(meta) + "\n\n" + goals_table(groups)
             + "\n\nEvery workload, the plots and every sample: [bench/results/latest.md]"
             "(bench/results/latest.md).\n<!-- bench:end -->")
    new, count = re.subn(r"<!-- bench:begin -->.*?<!-- bench:end -->", lambda _: block, text,
                         flags=re.S)
    if count:
        with open(path, "w") as f:
            f.write(new)
    return bool(count)
