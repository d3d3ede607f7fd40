#!/usr/bin/env python3
"""The benchmarks' rows: the workloads, their anchors and targets. Run by
bench/run.sh, which installs the packages, builds the programs and the C
tools and passes their paths; this script generates the inputs, starts the
servers it times against and prints the table.

    suite.py --scale full|small --root ROOT --work DIR --runtime DIR
             --tools DIR --drovik P --corvane P --callsignd P [--save-baseline]
"""
import argparse
import dataclasses
import os
import shutil
import subprocess
import sys
import time
from typing import Dict, List

import report
from report import Row, fmt_bytes, fmt_count, fmt_mb, fmt_rate, fmt_seconds
from rounds import BenchError, Rounds, Step, Timer, interleave, spread

# The 1-client service row's target: no worse than the ratio the main
# branch gave when the row was made (2026-12-26, the full run).
SERVICE_ONE_CLIENT_TODAY = 0.40


@dataclasses.dataclass
class Scale:
    licences: List[int]  # the import rows; the first is the service's database
    service_calls: Dict[int, int]  # clients: calls
    service_rounds: int
    import_rounds: int
    hub_lines: List[int]  # the builder rows
    builder_rounds: List[int]
    small_records: int  # the small run's lookup file
    base_records: int  # the batches' and the single request's
    high_records: int
    lineless_bytes: int
    rounds_small: int  # a run of milliseconds
    rounds_base: int
    rounds_high: int
    rounds_batch: List[int]  # 400, 4,000 requests


SCALES = {
    "full": Scale(licences=[1500000, 3000000], service_calls={1: 50000, 8: 200000, 64: 200000},
                  service_rounds=5, import_rounds=3, hub_lines=[100000, 1000000],
                  builder_rounds=[3, 3], small_records=20000, base_records=200000,
                  high_records=2000000, lineless_bytes=300 * 1024 * 1024, rounds_small=41,
                  rounds_base=21, rounds_high=7, rounds_batch=[9, 5]),
    "small": Scale(licences=[100000, 200000], service_calls={1: 5000, 8: 20000, 64: 20000},
                   service_rounds=3, import_rounds=2, hub_lines=[5000, 20000],
                   builder_rounds=[3, 2], small_records=20000, base_records=50000,
                   high_records=200000, lineless_bytes=30 * 1024 * 1024, rounds_small=11,
                   rounds_base=7, rounds_high=3, rounds_batch=[3, 3]),
}

DROVIK_MEMORY_LIMIT_KB = 10 * 1024
IMPORT_MEMORY_LIMIT_KB = 100 * 1024
MIB = 1024 * 1024


class Suite:
    def __init__(self, args):
        self.args = args
        self.scale = SCALES[args.scale]
        self.work = args.work
        self.runtime = args.runtime
        self.tools = args.tools
        self.scratch = os.path.join(self.work, "scratch")
        os.makedirs(self.scratch, exist_ok=True)
        self.timer = Timer(os.path.join(self.tools, "run_one"), self.scratch)
        self.rows: List[Row] = []
        self.servers: List[subprocess.Popen] = []
        self.empty_runtime = os.path.join(self.runtime, "empty")
        os.makedirs(self.empty_runtime, mode=0o700, exist_ok=True)

    def tool(self, name: str) -> str:
        return os.path.join(self.tools, name)

    def say(self, text: str) -> None:
        print(text, flush=True)

    def generate(self, *arguments) -> None:
        subprocess.run([sys.executable, os.path.join(self.args.root, "bench", "generate.py"),
                        *map(str, arguments)], check=True)

    # -- rows ----------------------------------------------------------------

    def time_row(self, name: str, anchor: str, r: Rounds, op: str, target: float) -> None:
        ratios = [p.seconds / a.seconds for p, a in zip(r.program, r.anchor)]
        self.rows.append(Row(name, fmt_seconds(spread([p.seconds for p in r.program]).median),
                             anchor, fmt_seconds(spread([a.seconds for a in r.anchor]).median),
                             spread(ratios), op, target))

    def peak_row(self, name: str, r: Rounds, limit_kb: int) -> None:
        peaks = [p.peak_kb for p in r.program]
        self.rows.append(Row(name, fmt_mb(max(peaks)), "limit", fmt_mb(limit_kb),
                             spread([kb / limit_kb for kb in peaks]), "<=", 1.0))

    # -- servers -------------------------------------------------------------

    def start_server(self, argv: List[str], log: str, env: Dict[str, str]) -> None:
        with open(log, "wb") as err:
            server = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=err, env={**os.environ, **env})
        self.servers.append(server)
        for _ in range(200):
            with open(log, "rb") as f:
                if b"listening on" in f.read():
                    return
            if server.poll() is not None:
                break
            time.sleep(0.05)
        with open(log, "rb") as f:
            sys.stderr.write(f.read().decode("latin-1"))
        raise BenchError(f"{argv[0]} did not start")

    def stop_servers(self) -> None:
        for server in self.servers:
            server.terminate()
        for server in self.servers:
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        self.servers = []

    # -- the import ----------------------------------------------------------

    def import_rows(self, licences: int, uls: str, db: str) -> None:
        self.say(f"Import: {fmt_count(licences)} licences, callsignd against sqlite3 .import...")
        files = [os.path.join(uls, name) for name in ("EN.dat", "HD.dat", "AM.dat")]
        plain = os.path.join(self.work, "plain.db")
        script = os.path.join(self.work, "plain-import.sql")
        columns = lambda n: ",".join(f"f{i}" for i in range(1, n + 1))
        with open(script, "w", encoding="ascii") as f:
            f.write(f"CREATE TABLE en({columns(30)});\nCREATE TABLE hd({columns(59)});\n"
                    f"CREATE TABLE am({columns(18)});\n.separator |\nBEGIN;\n"
                    f".import {files[0]} en\n.import {files[1]} hd\n.import {files[2]} am\n"
                    "COMMIT;\n")
        ours = Step([self.args.callsignd, "import", "uls", *files, "--db", db,
                     "--as-of", "2026-12-01"], cwd=self.work,
                    setup=lambda: remove(db, db + "-wal", db + "-shm"))
        theirs = Step(["sqlite3", plain], cwd=self.work, stdin=script,
                      setup=lambda: remove(plain))
        r = interleave([ours], [theirs], self.scale.import_rounds, self.timer, warmup=False)
        ours_size, theirs_size = file_size(db), file_size(plain)
        remove(plain)
        self.time_row(f"import, {fmt_count(licences)} licences, db {fmt_bytes(ours_size)}",
                      f"sqlite3 .import, db {fmt_bytes(theirs_size)}", r, "<=", 0.5)
        self.peak_row(f"import peak, {fmt_count(licences)} licences", r, IMPORT_MEMORY_LIMIT_KB)

    # -- the service ---------------------------------------------------------

    def service_rows(self, uls: str, service_socket: str, echo_socket: str) -> None:
        calls_file = os.path.join(uls, "CALLS")
        for clients, calls in self.scale.service_calls.items():
            self.say(f"Service: {clients} client(s), look-ups a second against the bare server...")

            def load(socket: str) -> Step:
                return Step([self.tool("frame_client"), socket, str(clients), str(calls),
                             calls_file, "lookup"])

            r = interleave([load(service_socket)], [load(echo_socket)],
                           self.scale.service_rounds, self.timer)
            if any(int(o.output.split()[7]) == 0 for o in r.program):
                raise BenchError("the service answered every call sign with blanks")
            rate = lambda o: float(o.output.split()[5])
            ours = [rate(o) for o in r.program]
            bare = [rate(o) for o in r.anchor]
            target = SERVICE_ONE_CLIENT_TODAY if clients == 1 else 0.9
            self.rows.append(Row(f"service, {clients} client(s), calls", fmt_rate(median(ours)),
                                 "bare C server", fmt_rate(median(bare)),
                                 spread([o / b for o, b in zip(ours, bare)]), ">=", target))

    # -- the builder ---------------------------------------------------------

    def builder_rows(self, uls: str, service_socket: str, service_runtime: str) -> None:
        yes = os.path.join(self.work, "yes")
        with open(yes, "wb") as f:
            f.write(b"Y")
        for lines, rounds in zip(self.scale.hub_lines, self.scale.builder_rounds):
            self.say(f"Builder: corvane on a hub's HLOOKUP.KX of {fmt_count(lines)} lines...")
            hub = os.path.join(self.work, "hub")
            anchor_dir = os.path.join(self.work, "hub-anchor")
            kx = os.path.join(self.work, "HLOOKUP.KX")
            for d in (hub, anchor_dir):
                shutil.rmtree(d, ignore_errors=True)
                os.makedirs(d)
            self.generate("hlookup", lines, uls, anchor_dir)
            os.replace(os.path.join(anchor_dir, "HLOOKUP.KX"), kx)

            def fresh_hub():
                shutil.rmtree(hub)
                os.makedirs(hub)
                shutil.copyfile(kx, os.path.join(hub, "HLOOKUP.KX"))

            ours = Step([self.args.corvane], cwd=hub, stdin=yes,
                        env={"XDG_RUNTIME_DIR": service_runtime}, setup=fresh_hub)
            sorts = Step(["sh", "-c", "for i in 1 2 3 4 5 6; do sort <${i}A.TMP >$i.TMP; done; "
                          "cat 1.TMP 2.TMP 3.TMP 4.TMP 5.TMP 6.TMP >HL.KX"], cwd=anchor_dir)
            pipelined = Step([self.tool("frame_client"), "--window", "64", service_socket, "1",
                              str(lines), os.path.join(uls, "CALLS"), "lookup"])
            r = interleave([ours], [sorts, pipelined], rounds, self.timer, warmup=False)
            if file_size(os.path.join(hub, "HLOOKUP.YP")) in (None, 0):
                raise BenchError("corvane wrote no HLOOKUP.YP")
            self.time_row(f"builder, {fmt_count(lines)} lines",
                          "6 sorts + 1 pipelined call/line", r, "<=", 2.0)
            shutil.rmtree(hub)
            shutil.rmtree(anchor_dir)
            remove(kx)

    # -- the search ----------------------------------------------------------

    def search_dir(self, records: int) -> str:
        d = os.path.join(self.work, f"search-{records}")
        if not os.path.isdir(d):
            os.makedirs(d)
            self.generate("lookup", records, d)
            shutil.copyfile(os.path.join(d, "QUERYX.IN"), os.path.join(d, "REQUESTS-40"))
        return d

    def requests(self, d: str, count: int) -> str:
        path = os.path.join(d, f"REQUESTS-{count}")
        if not os.path.exists(path):
            self.generate("requests", count, path)
        return path

    def drovik(self, d: str, count: int) -> Step:
        requests = self.requests(d, count)

        def fresh_run():
            shutil.copyfile(requests, os.path.join(d, "QUERYX.IN"))
            remove(*(os.path.join(d, name) for name in ("QUERYX.OUT", "DROVIK.LOG", "QUERYX.ERR")))

        return Step([self.args.drovik], cwd=d, env={"XDG_RUNTIME_DIR": self.empty_runtime},
                    setup=fresh_run)

    def read_floor(self, d: str, passes: int) -> Step:
        return Step([self.tool("read_floor"), os.path.join(d, "HLOOKUP.YP"), str(passes)])

    def one_record_dir(self, base: str) -> str:
        """A BBS directory like BASE whose lookup file holds its first record."""
        d = os.path.join(self.work, "search-1")
        os.makedirs(d, exist_ok=True)
        for name in ("DROVIK.CFG", "DROVIK.TRL"):
            shutil.copyfile(os.path.join(base, name), os.path.join(d, name))
        with open(os.path.join(base, "HLOOKUP.YP"), "rb") as f:
            first = f.readline()
        with open(os.path.join(d, "HLOOKUP.YP"), "wb") as f:
            f.write(first)
        return d

    def search_rows(self) -> None:
        s = self.scale
        small = self.search_dir(s.small_records)
        base = self.search_dir(s.base_records)
        high = self.search_dir(s.high_records)
        self.say(f"Search: the small run, 1 request on {fmt_count(s.small_records)} records...")
        r = interleave([self.drovik(small, 1)],
                       [Step([self.args.drovik, "--help"], cwd=small)], s.rounds_small,
                       self.timer)
        self.time_row(f"small run, 1 request, {fmt_count(s.small_records)} records",
                      "drovik --help", r, "<=", 2.0)

        self.say(f"Search: 1 request and 40 on {fmt_count(s.base_records)} records...")
        r = interleave([self.drovik(base, 1)], [self.read_floor(base, 1)], s.rounds_base,
                       self.timer)
        self.time_row(f"search, 1 request, {fmt_count(s.base_records)} records",
                      "1 read pass, 1 MiB reads", r, "<=", 1.25)
        r = interleave([self.drovik(base, 40)], [self.read_floor(base, 40)], s.rounds_base,
                       self.timer)
        self.time_row(f"search, 40 requests, {fmt_count(s.base_records)} records",
                      "40 read passes", r, "<=", 1.25)
        peak_base = r
        self.say(f"Search: 40 requests on {fmt_count(s.high_records)} records...")
        r = interleave([self.drovik(high, 40)], [self.read_floor(high, 40)], s.rounds_high,
                       self.timer)
        self.time_row(f"search, 40 requests, {fmt_count(s.high_records)} records",
                      "40 read passes", r, "<=", 1.25)
        peak_high = r

        one = self.one_record_dir(base)
        peak_batch = None
        for count, rounds in zip((400, 4000), s.rounds_batch):
            self.say(f"Batch: {fmt_count(count)} requests on {fmt_count(s.base_records)} "
                     "records...")
            r = interleave([self.drovik(base, count)],
                           [self.read_floor(base, 1), self.drovik(one, count)], rounds,
                           self.timer)
            self.time_row(f"batch, {fmt_count(count)} requests, {fmt_count(s.base_records)} "
                          "records", f"1 read pass + {fmt_count(count)} on a 1-record file", r,
                          "<=", 1.5)
            peak_batch = r

        self.peak_row(f"drovik peak, 40 requests, {fmt_count(s.base_records)} records",
                      peak_base, DROVIK_MEMORY_LIMIT_KB)
        self.peak_row(f"drovik peak, 40 requests, {fmt_count(s.high_records)} records",
                      peak_high, DROVIK_MEMORY_LIMIT_KB)
        self.peak_row(f"drovik peak, 4,000 requests, {fmt_count(s.base_records)} records",
                      peak_batch, DROVIK_MEMORY_LIMIT_KB)
        self.lineless_rows(high)

    def lineless_rows(self, high: str) -> None:
        """A lookup file without a line end (sparse, all 00h) searched by the
        40 requests; then a request file without a line end."""
        mb = self.scale.lineless_bytes // MIB
        self.say(f"Memory: drovik on {mb} MB without a line end...")
        lookup = os.path.join(self.work, "lineless-lookup")
        os.makedirs(lookup, exist_ok=True)
        with open(os.path.join(high, "DROVIK.CFG"), "rb") as f:
            config = f.read().replace(b"HLOOKUP.YP", b"LINELESS.YP")
        with open(os.path.join(lookup, "DROVIK.CFG"), "wb") as f:
            f.write(config)
        shutil.copyfile(os.path.join(high, "DROVIK.TRL"), os.path.join(lookup, "DROVIK.TRL"))
        shutil.copyfile(os.path.join(high, "REQUESTS-40"), os.path.join(lookup, "REQUESTS-40"))
        sparse(os.path.join(lookup, "LINELESS.YP"), self.scale.lineless_bytes)
        r = interleave([self.drovik(lookup, 40)], [], 1, self.timer, warmup=False)
        self.peak_row(f"drovik peak, {mb} MB line-less lookup file", r, DROVIK_MEMORY_LIMIT_KB)
        shutil.rmtree(lookup)

        requests = os.path.join(self.work, "lineless-requests")
        os.makedirs(requests, exist_ok=True)
        for name in ("DROVIK.CFG", "DROVIK.TRL", "HLOOKUP.YP"):
            shutil.copyfile(os.path.join(high, name), os.path.join(requests, name))
        sparse(os.path.join(requests, "REQUESTS-0"), self.scale.lineless_bytes)
        r = interleave([self.drovik(requests, 0)], [], 1, self.timer, warmup=False)
        self.peak_row(f"drovik peak, {mb} MB line-less request file", r,
                      DROVIK_MEMORY_LIMIT_KB)
        shutil.rmtree(requests)

    # -- the whole run -------------------------------------------------------

    def callsign_rows(self) -> None:
        first, *more = self.scale.licences
        uls = os.path.join(self.work, "uls")
        db = os.path.join(self.work, "callsigns.db")
        os.makedirs(uls)
        self.say(f"Generating {fmt_count(first)} US licences...")
        self.generate("uls", first, uls)
        self.import_rows(first, uls, db)
        subprocess.run([self.args.callsignd, "import", "postal",
                        os.path.join(self.args.root, "examples", "callsign", "US.txt"), "--db",
                        db], check=True, stdout=subprocess.DEVNULL)
        service_runtime = os.path.join(self.runtime, "service")
        os.makedirs(service_runtime, mode=0o700)
        service_socket = os.path.join(service_runtime, "callsign-service", "mpx-99.sock")
        echo_socket = os.path.join(self.runtime, "echo.sock")
        try:
            self.start_server([self.args.callsignd, "serve", "--foreground", "--db", db],
                              os.path.join(self.work, "callsignd.log"),
                              {"XDG_RUNTIME_DIR": service_runtime})
            self.start_server([self.tool("echo_server"), echo_socket],
                              os.path.join(self.work, "echo.log"), {})
            self.service_rows(uls, service_socket, echo_socket)
            self.builder_rows(uls, service_socket, service_runtime)
        finally:
            self.stop_servers()
        shutil.rmtree(uls)
        remove(db, db + "-wal", db + "-shm")
        for licences in more:
            os.makedirs(uls)
            self.say(f"Generating {fmt_count(licences)} US licences...")
            self.generate("uls", licences, uls)
            self.import_rows(licences, uls, db)
            shutil.rmtree(uls)
            remove(db, db + "-wal", db + "-shm")

    def run(self) -> int:
        began = time.monotonic()
        try:
            self.callsign_rows()
            self.search_rows()
        finally:
            self.stop_servers()
        minutes = (time.monotonic() - began) / 60
        label = "quick" if self.args.scale == "small" else "full"
        baseline_path = os.path.join(self.args.root, "bench", f"baseline-{label}.tsv")
        baseline = report.read_baseline(baseline_path)
        last = os.path.join(self.args.root, "build", f"bench-last-{label}.tsv")
        report.write_tsv(self.rows, baseline, last)
        print()
        system = os.uname()
        print(f"Benchmarks ({label} scale, {minutes:.1f} minutes) on {os.cpu_count()} cores, "
              f"{system.sysname} {system.release}, {time.strftime('%Y-%m-%d', time.gmtime())}:")
        print(report.table(self.rows, baseline))
        print()
        print(f"Ratios are the median of the rounds (range in brackets); the baseline is "
              f"{os.path.relpath(baseline_path, self.args.root)}"
              f"{'' if baseline else ' (none yet)'}, this run's table {last}.")
        print(f"The 1-client service row's target is the ratio the main branch gave when the "
              f"row was made ({SERVICE_ONE_CLIENT_TODAY:.2f}x).")
        moved = report.regressions(self.rows, baseline)
        if moved:
            print("Moved the wrong way by more than a fifth: " + "; ".join(moved) + ".")
        if self.args.save_baseline:
            report.write_tsv(self.rows, {}, baseline_path)
            print(f"Saved as the new baseline: {baseline_path}")
        return 0


def median(values: List[float]) -> float:
    return spread(values).median


def remove(*paths: str) -> None:
    for path in paths:
        try:
            os.remove(path)
        except FileNotFoundError:
            pass


def file_size(path: str):
    try:
        return os.path.getsize(path)
    except FileNotFoundError:
        return None


def sparse(path: str, size: int) -> None:
    with open(path, "wb") as f:
        f.truncate(size)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", choices=sorted(SCALES), required=True)
    for name in ("root", "work", "runtime", "tools", "drovik", "corvane", "callsignd"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--save-baseline", action="store_true")
    args = parser.parse_args()
    try:
        return Suite(args).run()
    except BenchError as error:
        print(f"bench: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
