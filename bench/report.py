"""The benchmark's table: each row's figure beside its anchor, the ratio of
the rounds (median, range), how many rounds, the target and whether it is
met, and how far the ratio moved from the committed baseline.

A baseline is the tab-separated table of an earlier run (bench/baseline-full.tsv
for the full scale, bench/baseline-quick.tsv for --quick). A row whose median
ratio moved the wrong way by more than a fifth of the baseline's is marked
REGRESSED; one that moved the right way as much, "better". Ratios are
compared, not times: a ratio is measured against its anchor in the same
rounds, so a slower or faster machine moves it far less than a time.
"""
import dataclasses
import os
from typing import Dict, List, Optional

from rounds import Spread

# How far a ratio may move from its baseline before the table says so.
MOVE_FLAGGED = 0.20

COLUMNS = ["benchmark", "figure", "anchor", "anchor figure", "ratio (min-max)", "rounds",
           "target", "met", "vs baseline"]


@dataclasses.dataclass
class Row:
    name: str
    figure: str
    anchor: str
    anchor_figure: str
    ratio: Spread
    op: str  # "<=" when a lower ratio is better, ">=" when a higher one is
    target: float

    def met(self) -> bool:
        if self.op == "<=":
            return self.ratio.median <= self.target
        return self.ratio.median >= self.target

    def moved(self, baseline: Dict[str, float]) -> str:
        before = baseline.get(self.name)
        if not before:
            return "(new)"
        change = self.ratio.median / before - 1
        worse = change > MOVE_FLAGGED if self.op == "<=" else change < -MOVE_FLAGGED
        better = change < -MOVE_FLAGGED if self.op == "<=" else change > MOVE_FLAGGED
        text = f"{change * 100:+.0f}% of {before:.2f}x"
        if worse:
            return text + " REGRESSED"
        if better:
            return text + " better"
        return text

    def cells(self, baseline: Dict[str, float]) -> List[str]:
        r = self.ratio
        return [self.name, self.figure, self.anchor, self.anchor_figure,
                f"{r.median:.2f}x ({r.low:.2f}-{r.high:.2f})", str(r.count),
                f"{self.op} {self.target:.2f}x", "met" if self.met() else "MISSED",
                self.moved(baseline)]


def read_baseline(path: str) -> Dict[str, float]:
    """The median ratio of each row of a saved table; empty when there is none."""
    if not os.path.exists(path):
        return {}
    baseline = {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for line in lines[1:]:
        cells = line.split("\t")
        if len(cells) >= 5:
            baseline[cells[0]] = float(cells[4].split("x")[0])
    return baseline


def write_tsv(rows: List[Row], baseline: Dict[str, float], path: str) -> None:
    with open(path, "w", encoding="utf-8") as f:
        f.write("\t".join(COLUMNS) + "\n")
        for row in rows:
            f.write("\t".join(row.cells(baseline)) + "\n")


def table(rows: List[Row], baseline: Dict[str, float]) -> str:
    """The rows as a Markdown table, columns padded to their widest cell."""
    cells = [COLUMNS] + [row.cells(baseline) for row in rows]
    widths = [max(len(r[i]) for r in cells) for i in range(len(COLUMNS))]
    lines = []
    for n, r in enumerate(cells):
        lines.append("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
        if n == 0:
            lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    return "\n".join(lines)


def regressions(rows: List[Row], baseline: Dict[str, float]) -> List[str]:
    return [row.name for row in rows if row.moved(baseline).endswith("REGRESSED")]


def fmt_seconds(seconds: float) -> str:
    if seconds < 1:
        return f"{seconds * 1000:.1f} ms"
    return f"{seconds:.2f} s"


def fmt_mb(kb: float) -> str:
    return f"{kb / 1024:.1f} MB"


def fmt_rate(rate: float) -> str:
    return f"{rate:,.0f}/s"


def fmt_count(n: int) -> str:
    return f"{n:,}"


def fmt_bytes(size: Optional[int]) -> str:
    return "?" if size is None else f"{size / 1e6:.0f} MB"
