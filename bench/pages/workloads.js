// The workloads, written against window.__bench alone so that every program runs the same
// code. window.__BENCH_CONFIG__ names the workloads of this run and their sizes; the results
// go to the driver's page server as one report. Times come from performance.now(), whose
// steps are coarse in some engines (1 ms here), so each sample is a batch's mean.
(function () {
  const C = window.__BENCH_CONFIG__;
  const now = () => performance.now();

  function report(value) {
    return fetch(C.reportUrl, { method: "POST", mode: "no-cors", body: JSON.stringify(value) });
  }

  // The peers define __bench from their own scripts, maybe only after the load event.
  function benchObject(deadline) {
    return new Promise((resolve, reject) => {
      const poll = () => {
        if (window.__bench) resolve(window.__bench);
        else if (now() > deadline) reject(new Error("window.__bench never appeared"));
        else setTimeout(poll, 10);
      };
      poll();
    });
  }

  const VALUE = { id: 7, text: "bench", list: [1, 2, 3], flag: true };

  // JSON text with the members of every object in name order: a host may reorder them.
  function canonical(value) {
    if (Array.isArray(value)) return "[" + value.map(canonical).join(",") + "]";
    if (value && typeof value === "object") {
      const keys = Object.keys(value).sort();
      return "{" + keys.map((k) => JSON.stringify(k) + ":" + canonical(value[k])).join(",") + "}";
    }
    return JSON.stringify(value);
  }

  async function checkedCall(b) {
    const back = await b.call(VALUE);
    if (canonical(back) !== canonical(VALUE)) {
      throw new Error("the echo answered " + JSON.stringify(back).slice(0, 80));
    }
  }

  // A sample is a batch of `calls` calls, longer if need be to last `least` ms, so that the
  // clock's steps stay small beside it however fast the calls are; cut short once `budget` ms
  // have passed (a slow program gets fewer calls, never fewer than `fewest`). Its figure is the
  // mean per call.
  const goOn = (done, calls, elapsed, budget, least, fewest) =>
    done < fewest || (elapsed < budget && (done < calls || elapsed < least));

  async function sequential(b, calls, budget, least = 0, fewest = 5) {
    const t = now();
    let done = 0;
    while (goOn(done, calls, now() - t, budget, least, fewest)) {
      await b.call(VALUE);
      done++;
    }
    return ((now() - t) / done) * 1000;
  }

  // The same with `inflight` calls at a time (in microseconds per call).
  async function parallel(b, calls, inflight, budget, least = 0, fewest = 5) {
    let started = 0;
    let done = 0;
    const t = now();
    async function lane() {
      while (goOn(started, calls, now() - t, budget, least, fewest)) {
        started++;
        await b.call(VALUE);
        done++;
      }
    }
    await Promise.all(Array.from({ length: inflight }, lane));
    return ((now() - t) / done) * 1000;
  }

  async function timedResult(make, size, bytes) {
    const t = now();
    const value = await make(bytes);
    const ms = now() - t;
    if (size(value) !== bytes) {
      const what = Object.prototype.toString.call(value);
      throw new Error(`a result of ${size(value)} bytes (${what}), not ${bytes}`);
    }
    return ms;
  }

  // Up to p.samples results, no more once p.budget ms have passed.
  async function results(one, p) {
    const t = now();
    const samples = [];
    while (samples.length < p.samples && (!samples.length || now() - t < p.budget)) {
      samples.push(await one());
    }
    return samples;
  }

  const workloads = {
    async seq(b, p) {
      await checkedCall(b);
      await sequential(b, p.warm, p.budget);
      const samples = [];
      for (let s = 0; s < p.samples; s++) {
        samples.push(await sequential(b, p.calls, p.budget, p.least));
      }
      return { unit: "us/call", samples };
    },
    async par(b, p) {
      await checkedCall(b);
      await parallel(b, p.warm, p.inflight, p.budget);
      const samples = [];
      for (let s = 0; s < p.samples; s++) {
        samples.push(await parallel(b, p.calls, p.inflight, p.budget, p.least));
      }
      return { unit: "us/call", samples };
    },
    async big(b, p) {
      if (!b.big) return { na: "no JSON result path" };
      const size = (v) => (typeof v === "string" ? v.length : -1);
      await timedResult(b.big, size, 1024);
      return { unit: "ms", samples: await results(() => timedResult(b.big, size, p.bytes), p) };
    },
    async raw(b, p) {
      if (!b.raw) return { na: "no binary path" };
      const size = (v) => (v instanceof Uint8Array ? v.byteLength : -1);
      await timedResult(b.raw, size, 1024);
      return { unit: "ms", samples: await results(() => timedResult(b.raw, size, p.bytes), p) };
    },
    // Listeners are only ever added, so the sizes are measured in increasing order. A sample
    // is the mean time from an emit call to the call of the last listener, over a batch of
    // emissions each started when the previous one reached its last listener, as long as a
    // batch of calls.
    async events(b, p) {
      let calls = 0;
      let target = 0;
      let seq = 0;
      let reached = null;
      const listener = (payload) => {
        if (payload.seq !== seq) return;
        calls++;
        if (calls === target) reached(now());
      };
      const out = {};
      let registered = 0;
      for (const n of p.sizes) {
        while (registered < n) {
          await b.listen(listener);
          registered++;
        }
        target = n;
        const emitOnce = (answers) => {
          calls = 0;
          seq++;
          const delivered = new Promise((resolve) => (reached = resolve));
          answers.push(b.emit({ seq, name: "tick", count: 42 }));
          return delivered;
        };
        // `size` emissions, more to last `least` ms, fewer once the budget is spent (at least
        // two).
        const batch = async (size, least) => {
          const answers = [];
          const t0 = now();
          let t1 = t0;
          let done = 0;
          while (goOn(done, size, now() - t0, p.budget, least, 2)) {
            t1 = await emitOnce(answers);
            done++;
          }
          await Promise.all(answers);
          return (t1 - t0) / done;
        };
        await batch(p.warm, 0);
        const samples = [];
        for (let s = 0; s < p.samples; s++) samples.push(await batch(p.batch, p.least));
        out[n] = samples;
      }
      return { unit: "ms", bySize: out };
    },
  };

  async function main() {
    const b = await benchObject(now() + 30000);
    await b.ready;
    const results = {};
    for (const [name, params] of C.workloads) {
      try {
        results[name] = await workloads[name](b, params);
      } catch (e) {
        results[name] = { error: String((e && e.message) || e) };
      }
    }
    await report({ run: C.run, name: b.name, results });
  }

  addEventListener("load", () =>
    main().catch((e) => report({ run: C.run, error: String((e && e.message) || e) })),
  );
})();
