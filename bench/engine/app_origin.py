"""Load time of the built-in front-end at the shell's app origin (served from its compressed
table), against the same files served uncompressed by a bare custom-scheme program
(bare-scheme-server).

A timing page at each origin loads /index.html into a same-origin frame again and again and
reads the frame's navigation timing, from navigation start to the load event. The first loads
of each process warm up and are dropped; the two programs take turns run by run.
"""

import os
import shutil

from common import REPO, Run, harness
from programs import BARE_SCHEME_SERVER, PEERS, ZUNELO
from records import Group

WARM_UP = 2
LOAD = "app-origin page load (front-end index.html)"

TIMING_PAGE = """<!doctype html><meta charset=utf-8>{report}
<iframe id=frame style="width:1000px;height:700px;border:0"></iframe>
<script>
const times = [];
const frame = document.getElementById('frame');
frame.addEventListener('load', () => setTimeout(() => {{
  const nav = frame.contentWindow.performance.getEntriesByType('navigation')[0];
  times.push(nav.loadEventStart - nav.startTime);
  if (times.length < {total}) frame.src = '/index.html?run=' + times.length;
  else report({{run: {run}, times}});
}}, 0));
frame.src = '/index.html?run=0';
</script>
"""


def run(session, options, log):
    group = Group("app origin", BARE_SCHEME_SERVER.name)
    group.workload(LOAD, "ms")
    programs = group.available((ZUNELO, BARE_SCHEME_SERVER))
    # The peers load pages from their own servers or files: no app origin to compare.
    for peer in PEERS:
        group.not_applicable(LOAD, peer, "no app origin")
    bare_dir = os.path.join(session.app_dir, "bare")
    shutil.copytree(os.path.join(REPO, "dist"), bare_dir)
    total = options.origin_loads + WARM_UP
    try:
        for i in range(options.origin_runs):
            html = TIMING_PAGE.format(report=harness.report_script(session.server), total=total,
                                      run=i)
            for name in ("timing.html", "bare/timing.html"):
                with open(os.path.join(session.app_dir, name), "w") as f:
                    f.write(html)
            for program in group.rotation(programs, i):
                page = ("timing.html" if program is ZUNELO else
                        (bare_dir, "bare://localhost/timing.html"))
                with Run(session, program, page):
                    got = session.server.report(timeout=120 + 5 * total,
                                                match=lambda r: r.get("run") == i)
                for ms in got["times"][WARM_UP:]:
                    group.add(LOAD, program, ms, i)
            log(f"  app-origin load run {i + 1}/{options.origin_runs} done")
    finally:
        shutil.rmtree(bare_dir, True)
    return group
