"""Throughput of the Python package against a C++ program doing the same opens in the same run: Session.open in
a loop (over the column, and on one envelope over and over as the C++ hot loop does), Session.open_many, four
threads on one session, and the Dask recipe on one and on two worker processes.

Run by tools/run-python-benchmark, which builds the module and the C++ yardstick (column_reference.cpp) and passes
their places. Every figure is wall time per envelope. The measurements take turns, round after round (the C++
program included), and a ratio is the median of the ratios within each round: this machine's speed drifts by tens
of percent over seconds, and a ratio of two figures taken a minute apart would mostly measure that.
"""

import argparse
import json
import logging
import os
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def timed(work, repetitions):
    """Wall times of `repetitions` calls of work(), in seconds."""
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return times


def hot_loop(session, envelope, times):
    """Opens one envelope over and over, each result dropped before the next: the per-call cost of Session.open,
    as the C++ hot loop measures the session's, with the freed block at hand for the next result."""
    open_ = session.open
    for _ in range(times):
        open_(envelope)


def on_threads(count, tasks):
    """A callable that runs `tasks` (callables) on `count` threads, each taking the next task when it is free."""
    def run():
        pending = iter(tasks)
        lock = threading.Lock()

        def worker():
            while True:
                with lock:
                    task = next(pending, None)
                if task is None:
                    return
                task()

        threads = [threading.Thread(target=worker) for _ in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    return run


class Figures:
    def __init__(self):
        self.per_item = {}  # name -> list of seconds per envelope

    def add(self, name, times, items):
        self.per_item[name] = [t / items for t in times]

    def append(self, name, seconds, items):
        self.per_item.setdefault(name, []).append(seconds / items)

    def median(self, name):
        return statistics.median(self.per_item[name])

    def best(self, name):
        return min(self.per_item[name])

    def ratio(self, slow, fast):
        """Median over the rounds of slow/fast (how many times the throughput of `slow` `fast` has), and the ratio
        of the best times."""
        pairs = zip(self.per_item[slow], self.per_item[fast])
        return statistics.median(a / b for a, b in pairs), self.best(slow) / self.best(fast)


def reference(binary, column_file, figures):
    """Runs one round of the C++ yardstick on the same envelopes and adds its figures."""
    out = subprocess.run([binary, column_file, "1"], check=True, capture_output=True, text=True).stdout
    for line in out.split("\n"):
        if line:
            mode, count, ns = line.split()
            name = f"C++ column, {count} thread{'s' if count != '1' else ''}" if mode == "column" else "C++ hot loop"
            figures.per_item.setdefault(name, []).append(float(ns) * 1e-9)


# glibc gives freed memory back to the system once a free leaves enough at the top of the heap; the next column's
# results then fault their pages in again, under the GIL. These settings make it keep what it has.
KEEP_FREED_MEMORY = "glibc.malloc.trim_threshold=4294967295:glibc.malloc.top_pad=67108864"
KEPT = ", glibc keeping freed memory"


def threads_round(session, column, figures):
    """One round of four threads against one on the same session: each calling Session.open per envelope, and each
    calling open_many on slices of 1000 envelopes (the column four times over, so that 40 slices share out evenly).
    """
    quarters = [column[i::4] for i in range(4)]
    chunks = [column[i:i + 1000] for i in range(0, len(column), 1000)] * 4

    def loop_over(part):
        return lambda: [session.open(e) for e in part]

    def many_of(part):
        return lambda: session.open_many(part)

    for count in (1, 4):
        label = f"{count} thread{'s' if count > 1 else ''}"
        figures.append(f"Python Session.open loop, {label}",
                       timed(on_threads(count, [loop_over(q) for q in quarters]), 1)[0], len(column))
        figures.append(f"Python open_many of 1000, {label}",
                       timed(on_threads(count, [many_of(c) for c in chunks]), 1)[0], 4 * len(column))


def dask_open(envelopes, session, workers, repetitions, partitions):
    """Times open_column on a LocalCluster of `workers` single-threaded processes, the envelopes already held by the
    workers (as when they read them) and the results kept there (as when they write them)."""
    import dask.dataframe as dd
    from dask.distributed import Client, LocalCluster, wait

    from qxenvelope.dask import open_column

    with tempfile.TemporaryDirectory() as scratch, \
            LocalCluster(n_workers=workers, processes=True, threads_per_worker=1, dashboard_address=None,
                         host="127.0.0.1", silence_logs=logging.ERROR, local_directory=scratch) as cluster, \
            Client(cluster) as client:
        client.wait_for_workers(workers, timeout=120)
        n = len(envelopes)
        parts = client.scatter([envelopes.iloc[i * n // partitions:(i + 1) * n // partitions]
                                for i in range(partitions)])
        held = dd.from_delayed(parts, meta=envelopes.iloc[:0])

        def once():
            opened = client.persist(open_column(held, session))
            wait(opened, timeout=600)
            return opened

        once()  # warm-up: workers import qxenvelope and rebuild the session
        times = []
        for i in range(repetitions):
            start = time.perf_counter()
            opened = once()
            times.append(time.perf_counter() - start)
            if i < repetitions - 1:
                del opened  # released before the next round starts its clock
        # A sample checked, so that a broken run cannot pass for a fast one.
        if opened.partitions[0].compute().iloc[0] != session.open(envelopes.iloc[0]):
            raise SystemExit("the cluster opened the column wrongly")
        del opened
        # End to end, for information: the column sent from here and its data brought back here.
        start = time.perf_counter()
        back = client.compute(open_column(dd.from_pandas(envelopes, npartitions=partitions), session)).result(
            timeout=600)
        round_trip = time.perf_counter() - start
        if len(back) != len(envelopes):
            raise SystemExit("the cluster lost rows")
    return times, round_trip


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--reference", required=True, help="the qxenvelope_python_reference binary")
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--rows", type=int, default=10000, help="envelopes in the column of the single-process runs")
    parser.add_argument("--dask-rows", type=int, default=200000, help="envelopes opened by the Dask recipe (0: skip)")
    parser.add_argument("--dask-partitions", type=int, default=16)
    parser.add_argument("--markdown", help="write the tables here, for python/bench/RESULTS.md")
    parser.add_argument("--threads-only", action="store_true", help=argparse.SUPPRESS)  # the second pass, as JSON
    args = parser.parse_args()

    import qxenvelope as qx

    session = qx.Session(qx.Key.default())
    rng = random.Random(7)
    # 1 KiB of data each, no checksum: the least work per envelope, where the binding's overhead shows most.
    column = [session.seal(rng.randbytes(1024)) for _ in range(args.rows)]
    reps = args.repetitions
    figures = Figures()

    if args.threads_only:
        for _ in range(reps):
            threads_round(session, column, figures)
        json.dump(figures.per_item, sys.stdout)
        return 0

    expected = session.open_many(column)
    if [session.open(e) for e in column[:100]] != expected[:100]:
        raise SystemExit("open and open_many disagree")
    with tempfile.NamedTemporaryFile(suffix=".col") as column_file:
        for e in column:
            column_file.write(len(e).to_bytes(4, "little") + e)
        column_file.flush()
        for _ in range(reps):
            reference(args.reference, column_file.name, figures)
            figures.append("Python Session.open_many", timed(lambda: session.open_many(column), 1)[0], args.rows)
            figures.append("Python Session.open loop", timed(lambda: [session.open(e) for e in column], 1)[0],
                           args.rows)
            figures.append("Python Session.open hot loop",
                           timed(lambda: hot_loop(session, column[0], args.rows), 1)[0], args.rows)
            threads_round(session, column, figures)
    second = subprocess.run([sys.executable, __file__, *sys.argv[1:], "--threads-only"], check=True,
                            capture_output=True, text=True, env={**os.environ, "GLIBC_TUNABLES": KEEP_FREED_MEMORY})
    for name, times in json.loads(second.stdout).items():
        figures.per_item[name + KEPT] = times

    round_trips = {}
    if args.dask_rows:
        import pandas

        envelopes = pandas.Series([session.seal(rng.randbytes(1024)) for _ in range(args.dask_rows)], dtype=object)
        from qxenvelope.dask import open_partition
        figures.add("Dask recipe's open_partition, in this process", timed(lambda: open_partition(envelopes, session), 3),
                    args.dask_rows)
        # The two clusters cannot both stand at once on two cores; their rounds come one cluster after the other,
        # so this ratio is of medians.
        for workers in (1, 2):
            times, round_trip = dask_open(envelopes, session, workers, max(3, reps // 2), args.dask_partitions)
            label = f"{workers} worker{'s' if workers > 1 else ''}"
            figures.add(f"Dask open_column, {label}", times, args.dask_rows)
            round_trips[label] = round_trip / args.dask_rows

    def throughput(slow, fast):  # how many times the throughput of `slow` that `fast` has, round by round
        return figures.ratio(slow, fast)

    ratios = [
        ("Session.open_many vs C++ doing the same, 1 KiB",
         *throughput("C++ column, 1 thread", "Python Session.open_many"), ">= 0.8"),
        ("Session.open_many vs C++ hot loop, 1 KiB", *throughput("C++ hot loop", "Python Session.open_many"), ">= 0.8"),
        ("Session.open loop vs C++ doing the same, 1 KiB",
         *throughput("C++ column, 1 thread", "Python Session.open loop"), ">= 0.5"),
        ("Session.open loop vs C++ hot loop, 1 KiB", *throughput("C++ hot loop", "Python Session.open loop"), ""),
        ("Session.open hot loop vs C++ hot loop, 1 KiB",
         *throughput("C++ hot loop", "Python Session.open hot loop"), ">= 0.5"),
        ("Four threads vs one, Session.open loop",
         *throughput("Python Session.open loop, 1 thread", "Python Session.open loop, 4 threads"), ">= 1.6"),
        ("Four threads vs one, open_many of 1000 each",
         *throughput("Python open_many of 1000, 1 thread", "Python open_many of 1000, 4 threads"), ">= 1.6"),
        ("Four threads vs one, Session.open loop" + KEPT,
         *throughput("Python Session.open loop, 1 thread" + KEPT, "Python Session.open loop, 4 threads" + KEPT),
         ">= 1.6"),
        ("Four threads vs one, open_many of 1000 each" + KEPT,
         *throughput("Python open_many of 1000, 1 thread" + KEPT, "Python open_many of 1000, 4 threads" + KEPT),
         ">= 1.6"),
        ("C++: four threads vs one (what the machine allows)",
         *throughput("C++ column, 1 thread", "C++ column, 4 threads"), ""),
    ]
    if args.dask_rows:
        one, two = "Dask open_column, 1 worker", "Dask open_column, 2 workers"
        ratios.append((f"Dask recipe, two workers vs one, {args.dask_rows} envelopes",
                       figures.median(one) / figures.median(two), figures.best(one) / figures.best(two), ">= 1.5"))

    def met(value, target):
        return "" if not target else ("yes" if value >= float(target.split()[1]) else "no")

    names = [*figures.per_item, *(f"Dask end to end from and back to the client, {label}" for label in round_trips)]
    width = max(len(n) for n in names + [r[0] for r in ratios])
    print(f"Medians (and minima) of {reps} rounds, wall time per envelope")
    print(f"{'measurement':<{width}} {'median µs':>10} {'min µs':>8}")
    for name in figures.per_item:
        print(f"{name:<{width}} {figures.median(name) * 1e6:>10.3f} {figures.best(name) * 1e6:>8.3f}")
    for label, per in round_trips.items():
        print(f"{'Dask end to end from and back to the client, ' + label:<{width}} {per * 1e6:>10.3f}")
    print()
    print(f"{'ratio':<{width}} {'median':>7} {'best':>7}  target   met (median)")
    for name, value, best, target in ratios:
        print(f"{name:<{width}} {value:>7.2f} {best:>7.2f}  {target:<7}  {met(value, target)}")

    if args.markdown:
        with open(args.markdown, "w") as out:
            out.write("| ratio | median of rounds | of best times | target | met (median) |\n|---|---:|---:|---|---|\n")
            for name, value, best, target in ratios:
                out.write(f"| {name} | {value:.2f} | {best:.2f} | {target} | {met(value, target)} |\n")
            out.write("\n| measurement | median µs per envelope | min |\n|---|---:|---:|\n")
            for name in figures.per_item:
                out.write(f"| {name} | {figures.median(name) * 1e6:.3f} | {figures.best(name) * 1e6:.3f} |\n")
            for label, per in round_trips.items():
                out.write(f"| Dask end to end from and back to the client, {label} | {per * 1e6:.3f} | |\n")


if __name__ == "__main__":
    sys.exit(main())
