"""Page-to-host calls, 10 MB results and event delivery, against the engine's limits, the
prototype of a direct channel and the peers; and the shell's fallback path against the
engine's message round trip.

Every program runs the same page (bench/pages/workloads.js) through window.__bench: one process
per run, the programs taking turns run by run. The shell's page is served at its app origin,
the others' from the loopback page server. The shell runs on each of its paths: the direct
channel (its default), and forced onto the fetch to ipc:// or the message channel; and, with
BENCH_BEFORE, as an older build. The fallback page carries a CSP (connect-src 'self' and the
page server) that blocks a fetch to ipc://, which is how a build without the direct channel
was sent to the message channel; its engine limit is bare-echo's script message answered by
evaluating a script. The direct channel is not a fetch: the product runs there too.
"""

import dataclasses

from common import Run, bench_page
from programs import (BARE_DIRECT, BARE_MESSAGE, BARE_REPLY, BARE_SCHEME, PEERS, ZUNELO,
                      ZUNELO_BEFORE, ZUNELO_FETCH, ZUNELO_MESSAGE, present)
from records import Group

MB10 = 10 * 1000 * 1000
SEQ, PAR, BIG, RAW = ("small invoke, sequential", "small invoke, parallel (50 in flight)",
                      "10 MB result as JSON (host to page)", "10 MB result as raw bytes")


def events_name(n):
    return f"event delivery to {n:,} listener{'' if n == 1 else 's'}"


def _params(options):
    # budget: the milliseconds after which a sample (a batch of calls or emissions, or a
    # series of 10 MB results) is cut short, so that a slow peer does not hold up the run.
    # least: the milliseconds a batch lasts at least, going on past its count, so that the
    # page clock's steps stay small beside it however fast the calls are.
    budget = options.budget_ms
    least = options.sample_ms
    calls = dict(calls=options.calls, samples=options.samples, warm=options.warm, budget=budget,
                 least=least)
    return {
        "seq": calls,
        "par": dict(calls, inflight=50),
        "big": dict(bytes=MB10, samples=options.big_samples, budget=3 * budget),
        "raw": dict(bytes=MB10, samples=options.big_samples, budget=3 * budget),
        "events": dict(sizes=options.listeners, batch=options.event_batch,
                       samples=options.samples, warm=3, budget=budget, least=least),
    }


def _page_run(session, program, config, run_id, timeout, csp=None):
    config = dict(config, run=run_id, adapter=program.adapter)
    page = session.serve(program, "calls.html", bench_page(session, config, csp))
    with Run(session, program, page):
        got = session.server.report(timeout=timeout, match=lambda r: r.get("run") == run_id)
    if "error" in got:
        raise AssertionError(got["error"])
    return got["results"]


def _record(group, program, results, names, log, sizes, run):
    for key, result in results.items():
        if "error" in result:
            # Shown only where no other run of the program has figures.
            log(f"  {program.name}: {key} failed: {result['error']}")
            for name in [events_name(n) for n in sizes] if key == "events" else [names[key]]:
                group.not_applicable(name, program, "failed: " + result["error"][:60])
            continue
        if key == "events":
            for n, samples in result["bySize"].items():
                for v in samples:
                    group.add(events_name(int(n)), program, v, run)
            continue
        if "na" in result:
            group.not_applicable(names[key], program, result["na"])
            continue
        for v in result["samples"]:
            group.add(names[key], program, v, run)


def _rounds(session, group, programs, workloads_of, names, runs, csp, log, sizes=()):
    for i in range(runs):
        for program in group.rotation(programs, i):
            params = workloads_of(program)
            try:
                results = _page_run(session, program, {"workloads": params},
                                    f"{group.title}-{i}-{program.name}", 900, csp)
            except AssertionError as e:
                log(f"  {group.title} run {i + 1}: {program.name} failed: {e}")
                continue
            _record(group, program, results, names, log, sizes, i)
            log(f"  {group.title} run {i + 1}/{runs} {program.name} done")


def run_calls(session, options, log):
    group = Group("calls", BARE_SCHEME.name)
    group.workload(SEQ, "us/call")
    group.workload(PAR, "us/call")
    group.workload(BIG, "ms", bytes=MB10)
    group.workload(RAW, "ms", bytes=MB10)
    for n in options.listeners:
        group.workload(events_name(n), "ms", reference=BARE_SCHEME.name)
    programs = group.available(present(ZUNELO, ZUNELO_FETCH, ZUNELO_MESSAGE, ZUNELO_BEFORE,
                                       BARE_SCHEME, BARE_REPLY, BARE_MESSAGE, BARE_DIRECT, *PEERS))
    if ZUNELO_MESSAGE in programs:
        # Its big answers are parked and fetched over ipc://, which this path fails.
        for w in (BIG, RAW):
            group.not_applicable(w, ZUNELO_MESSAGE, "big answers are fetched over ipc://")
    params = _params(options)
    names = {"seq": SEQ, "par": PAR, "big": BIG, "raw": RAW}

    def workloads_of(program):
        # The bare programs reach page listeners one way only (bare-direct not at all), so one
        # of them runs events.
        keys = ["seq", "par"]
        if program is not ZUNELO_MESSAGE:
            keys += ["big", "raw"]
        if program not in (BARE_REPLY, BARE_MESSAGE, BARE_DIRECT):
            keys.append("events")
        return [[k, params[k]] for k in keys]

    _rounds(session, group, programs, workloads_of, names, options.call_runs, None, log,
            options.listeners)
    return group


def run_fallback(session, options, log):
    group = Group("fallback path", BARE_MESSAGE.name)
    seq, par = (name.replace("small invoke", "fallback path") for name in (SEQ, PAR))
    group.workload(seq, "us/call")
    group.workload(par, "us/call")
    # The product on the same page, named apart from the message path that "zunelo" was here
    # before the direct channel.
    direct = dataclasses.replace(ZUNELO, name="zunelo direct")
    programs = group.available(present(ZUNELO_MESSAGE, ZUNELO_BEFORE, BARE_MESSAGE, direct))
    for peer in PEERS:
        for w in (seq, par):
            group.not_applicable(w, peer, "one path only")
    params = _params(options)
    csp = f"connect-src 'self' {session.server.origin}"
    _rounds(session, group, programs, lambda p: [["seq", params["seq"]], ["par", params["par"]]],
            {"seq": seq, "par": par}, options.fallback_runs, csp, log)
    return group
