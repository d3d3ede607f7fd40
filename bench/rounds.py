"""Interleaved rounds: a program and its anchor timed in turn, the ratio taken
round by round.

A side of a pair is one or more steps, whole processes run one after the
other; the side's time is the sum of its steps' times and its peak the
largest resident set among them. Each step runs under bench/run_one.c, which
times it from just before its fork to just after its reaping and reports the
kernel's accounting of its peak (its waited-for children included). A
step's set-up (copying a request file in, removing what the last run wrote)
runs before it and is not timed.

Round r runs the program then the anchor when r is even, the anchor then the
program when it is odd (program, anchor, anchor, program, ...), so a machine
whose speed drifts within minutes moves both sides of a round alike, and the
ratio of each round is the figure; the median of the rounds' ratios is the
row's, their minimum and maximum its range.
"""
import dataclasses
import os
import statistics
from typing import Callable, List, Optional


class BenchError(Exception):
    """A step that did not run to a good end: the benchmark cannot go on."""


@dataclasses.dataclass
class Step:
    argv: List[str]
    cwd: Optional[str] = None
    env: Optional[dict] = None  # added to the environment of the run
    stdin: str = "/dev/null"
    setup: Optional[Callable[[], None]] = None  # untimed, before each run


@dataclasses.dataclass
class Outcome:
    seconds: float
    peak_kb: int
    output: str  # the standard output of the side's first step


def run_step(step: Step, scratch: str, run_one: str) -> Outcome:
    """Runs one step as its own process, timed from its start to its reaping."""
    if step.setup is not None:
        step.setup()
    out_path = os.path.join(scratch, "step.out")
    err_path = os.path.join(scratch, "step.err")
    report_path = os.path.join(scratch, "step.report")
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, step.stdin, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
        (os.POSIX_SPAWN_OPEN, 2, err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
    ]
    env = dict(os.environ)
    env.update(step.env or {})
    here = os.getcwd()
    os.chdir(step.cwd or here)
    try:
        argv = [run_one, report_path, *step.argv]
        pid = os.posix_spawn(run_one, argv, env, file_actions=actions)
        _, status = os.waitpid(pid, 0)
    finally:
        os.chdir(here)
    with open(out_path, "rb") as f:
        output = f.read().decode("latin-1")
    if os.waitstatus_to_exitcode(status) != 0:
        with open(err_path, "rb") as f:
            error = f.read().decode("latin-1")[-2000:]
        raise BenchError(f"{' '.join(step.argv)} (in {step.cwd}) ended with status "
                         f"{os.waitstatus_to_exitcode(status)}:\n{error}{output[-2000:]}")
    with open(report_path, encoding="ascii") as f:
        fields = f.read().split()
    return Outcome(float(fields[1]), int(fields[3]), output)


def side(steps: List[Step], scratch: str, run_one: str) -> Outcome:
    outcomes = [run_step(step, scratch, run_one) for step in steps]
    return Outcome(sum(o.seconds for o in outcomes), max(o.peak_kb for o in outcomes),
                   outcomes[0].output)


@dataclasses.dataclass
class Rounds:
    program: List[Outcome]
    anchor: List[Outcome]  # empty for a side measured alone


@dataclasses.dataclass
class Timer:
    run_one: str  # the path of the built bench/run_one.c
    scratch: str  # a directory for the steps' output and reports


def interleave(program: List[Step], anchor: List[Step], rounds: int, timer: Timer,
               warmup: bool = True) -> Rounds:
    """ROUNDS rounds of the two sides in turn, after one untimed round when
    WARMUP (the files in the page cache, the service's pages read)."""
    run_side = lambda steps: side(steps, timer.scratch, timer.run_one)
    if warmup:
        run_side(program)
        if anchor:
            run_side(anchor)
    result = Rounds([], [])
    for r in range(rounds):
        if r % 2 == 0 or not anchor:
            result.program.append(run_side(program))
            if anchor:
                result.anchor.append(run_side(anchor))
        else:
            result.anchor.append(run_side(anchor))
            result.program.append(run_side(program))
    return result


@dataclasses.dataclass
class Spread:
    median: float
    low: float
    high: float
    count: int


def spread(values: List[float]) -> Spread:
    return Spread(statistics.median(values), min(values), max(values), len(values))
