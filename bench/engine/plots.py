"""One PNG per workload group: a box plot of every workload's samples per program (a bar chart
of medians for the host-side figures), drawn with matplotlib's Agg backend."""

import math
import os
import re
import textwrap

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from records import median  # noqa: E402


def _file_name(title):
    return re.sub(r"[^a-z0-9]+", "-", title.lower()).strip("-") + ".png"


def _boxes(ax, workload, programs):
    names = [p for p in programs if workload.samples.get(p)]
    data = [workload.samples[p] for p in names]
    ax.boxplot(data, labels=names, showfliers=True, whis=(0, 100))
    ax.set_title(workload.name, fontsize=9)
    ax.set_ylabel(workload.unit)
    ax.tick_params(axis="x", labelrotation=20, labelsize=8)
    medians = [median(d) for d in data]
    if medians and min(medians) > 0 and max(medians) / min(medians) > 20:
        ax.set_yscale("log")
    else:
        ax.set_ylim(bottom=0)
    missing = [f"{p} ({workload.na[p]})" for p in programs
               if p in workload.na and not workload.samples.get(p)]
    if missing:
        ax.set_xlabel(textwrap.fill("n/a: " + ", ".join(missing), 110), fontsize=7, color="grey")


def _bars(group, path):
    names = list(group.workloads)
    values = [median(group.workloads[n].samples["zunelo"]) for n in names]
    fig, ax = plt.subplots(figsize=(9, 0.35 * len(names) + 1.2))
    ax.barh([n.replace("host: ", "") for n in names], values)
    ax.set_xscale("log")
    ax.set_xlabel("ns per iteration (median of repetitions)")
    ax.invert_yaxis()
    ax.tick_params(axis="y", labelsize=8)
    ax.set_title("host-side cost per call (zunelo_host_bench)")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def _one_program(group, measured, path):
    """Every workload of a group that only one program runs, side by side on one axis."""
    program = next(p for p in measured[0].samples if measured[0].samples[p])
    fig, ax = plt.subplots(figsize=(2 + 1.6 * len(measured), 4.2))
    ax.boxplot([w.samples[program] for w in measured], whis=(0, 100),
               labels=[w.name.split(": ", 1)[-1] for w in measured])
    ax.set_ylabel(measured[0].unit)
    ax.set_ylim(bottom=0)
    ax.tick_params(axis="x", labelrotation=15, labelsize=8)
    na = sorted({f"{p} ({r})" for w in measured for p, r in w.na.items()})
    ax.set_title(f"{group.title}: {program}" + (f"  (n/a: {', '.join(na)})" if na else ""),
                 fontsize=9)
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)


def draw(folder, groups):
    """Writes the plots into folder; returns their file names."""
    os.makedirs(folder, exist_ok=True)
    written = []
    for group in groups:
        measured = [w for w in group.workloads.values() if any(w.samples.values())]
        if not measured:
            continue
        path = os.path.join(folder, _file_name(group.title))
        programs = {p for w in measured for p, v in w.samples.items() if v}
        if group.title == "host":
            _bars(group, path)
        elif len(programs) == 1 and len({w.unit for w in measured}) == 1:
            _one_program(group, measured, path)
        else:
            cols = 1 if len(measured) == 1 else 2
            rows = math.ceil(len(measured) / cols)
            # Wide enough for every program's label under its box.
            width = max(6, 0.75 * len(programs))
            fig, axes = plt.subplots(rows, cols, figsize=(width * cols, 3.6 * rows),
                                     squeeze=False)
            for ax, w in zip(axes.flat, measured):
                _boxes(ax, w, group.programs)
            for ax in list(axes.flat)[len(measured):]:
                ax.axis("off")
            fig.suptitle(group.title)
            fig.tight_layout()
            fig.savefig(path, dpi=90)
            plt.close(fig)
        written.append(os.path.basename(path))
    return written
