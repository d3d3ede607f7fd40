#!/usr/bin/env python3
"""Writes the example lookup file examples/bbs/HLOOKUP.YP.

Run once by a developer; the result is committed as data. The records are
made up but shaped like the builder's output: a 12-column call sign, the
hierarchical address of the station's BBS, the place section when place data
are known, and the build date. A fixed seed keeps the file the same.
"""
import random
import sys

BUILD_DATE = "261215"

# BBS, hierarchical address, places (city, state, postal code).
REGIONS = [
    ("W1BBS", ".W1BBS.#EMA.MA.USA.NOAM", [("BOSTON", "MA", "02134"), ("SPRINGFIELD", "MA", "01101"),
                                          ("WORCESTER", "MA", "01608"), ("CAMBRIDGE", "MA", "02139")]),
    ("K1RGN", ".K1RGN.#WMA.MA.USA.NOAM", [("PITTSFIELD", "MA", "01201"), ("NORTHAMPTON", "MA", "01060")]),
    ("N1NH", ".N1NH.#NH.NH.USA.NOAM", [("CONCORD", "NH", "03301"), ("NASHUA", "NH", "03060")]),
    ("W2BBS", ".W2BBS.#NNJ.NJ.USA.NOAM", [("NEWARK", "NJ", "07102"), ("PATERSON", "NJ", "07501")]),
    ("K2NYC", ".K2NYC.#NYC.NY.USA.NOAM", [("NEW YORK", "NY", "10001"), ("BROOKLYN", "NY", "11201")]),
    ("N2UPS", ".N2UPS.#WNY.NY.USA.NOAM", [("BUFFALO", "NY", "14201"), ("NEW YORK MILLS", "NY", "13417"),
                                         ("ROCHESTER", "NY", "14604")]),
    ("W3PA", ".W3PA.#EPA.PA.USA.NOAM", [("PHILADELPHIA", "PA", "19104"), ("ALLENTOWN", "PA", "18101")]),
    ("K4VA", ".K4VA.#VA.VA.USA.NOAM", [("RICHMOND", "VA", "23219"), ("ROANOKE", "VA", "24011")]),
    ("W5TX", ".W5TX.#NTX.TX.USA.NOAM", [("DALLAS", "TX", "75201"), ("FORT WORTH", "TX", "76102")]),
    ("N6CA", ".N6CA.#SCA.CA.USA.NOAM", [("SAN DIEGO", "CA", "92101"), ("LOS ANGELES", "CA", "90012")]),
    ("K7WA", ".K7WA.#WWA.WA.USA.NOAM", [("SEATTLE", "WA", "98101"), ("SPOKANE", "WA", "99201")]),
    ("W8OH", ".W8OH.#NEOH.OH.USA.NOAM", [("CLEVELAND", "OH", "44114"), ("AKRON", "OH", "44308")]),
    ("W9IL", ".W9IL.#NIL.IL.USA.NOAM", [("CHICAGO", "IL", "60601"), ("ROCKFORD", "IL", "61101")]),
    ("K0CO", ".K0CO.#CO.CO.USA.NOAM", [("DENVER", "CO", "80202"), ("BOULDER", "CO", "80302")]),
    ("VE3BBS", ".VE3BBS.#ON.ON.CAN.NOAM", [("TORONTO", "ON", "M5H2N2"), ("OTTAWA", "ON", "K1P1J1")]),
    ("VE2QC", ".VE2QC.#QC.QC.CAN.NOAM", [("MONTREAL", "QC", "H2Y1C6"), ("QUEBEC", "QC", "G1R4P5")]),
]
US_PREFIXES = ["K", "W", "N", "KA", "KB", "KC", "KD", "WA", "WB", "N", "AA", "KE"]
CA_PREFIXES = ["VE", "VA"]
COUNTIES = {"01101": "Hampden", "02134": "Suffolk", "10001": "New York", "60601": "Cook"}


def call_sign(rng, bbs):
    area = next(c for c in bbs if c.isdigit())
    prefix = rng.choice(CA_PREFIXES if bbs.startswith("V") else US_PREFIXES)
    suffix = "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(rng.choice([2, 3, 3])))
    return prefix + area + suffix


def record(call, address, place):
    line = call.ljust(12)[:12] + address + " "
    line += (" { " + place + " } ") if place else " "
    return line + BUILD_DATE


def main(path):
    rng = random.Random(1994)
    lines = set()
    for bbs, address, places in REGIONS:
        for _ in range(rng.randint(150, 230)):
            call = call_sign(rng, bbs)
            if rng.random() < 0.82:
                city, state, postal = rng.choice(places)
                extra = COUNTIES.get(postal)
                fields = [city, state] + ([extra] if extra and rng.random() < 0.5 else []) + [postal]
                place = " ".join(fields)
            else:
                place = ""
            lines.add(record(call, address, place))
    # A few lines a search must pass over: a call sign that begins with a
    # digit, an address that ends with a point, a section without its "}".
    lines.add(record("4X1ZZ", ".4X4BBS.ISR.MDLE", ""))
    lines.add("W1OLD       .W1BBS.#EMA.MA.USA.NOAM.")
    lines.add("K1BAD       .W1BBS.#EMA.MA.USA.NOAM  { BOSTON MA 02134 " + BUILD_DATE)
    with open(path, "wb") as out:
        for line in sorted(lines):
            out.write(line.encode("ascii") + b"\r\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "examples/bbs/HLOOKUP.YP")
