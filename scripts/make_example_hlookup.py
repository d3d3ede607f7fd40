#!/usr/bin/env python3
"""Writes the example builder input examples/builder/HLOOKUP.KX.

Run once by a developer; the result is committed as data. It holds the
stations of the example lookup file examples/bbs/HLOOKUP.YP as the BBS's own
hierarchical address file has them (call sign, then the address), the
senders of the example requests, whom the example callsign data know, and a
few lines of the kinds the builder passes over or drops.
"""
import sys

# The senders of examples/bbs/QUERYX.IN at their home BBS.
SENDERS = [
    ("W1AW", ".W1BBS.#EMA.MA.USA.NOAM"), ("K1ABC", ".W1BBS.#EMA.MA.USA.NOAM"),
    ("N2XYZ", ".N2UPS.#WNY.NY.USA.NOAM"), ("WA1QRS", ".W1BBS.#EMA.MA.USA.NOAM"),
    ("KB2DEF", ".W2BBS.#NNJ.NJ.USA.NOAM"), ("VE3JKL", ".VE3BBS.#ON.ON.CAN.NOAM"),
    ("N0CALL", ".N0BBS.#EMA.MA.USA.NOAM"), ("KD6MNO", ".N6CA.#SCA.CA.USA.NOAM"),
    ("K2TUV", ".K2NYC.#NYC.NY.USA.NOAM"), ("VA2PQR", ".VE2QC.#QC.QC.CAN.NOAM"),
    ("N1WXY", ".N1NH.#NH.NH.USA.NOAM"),
]
# Lines the builder passes over, cleans or drops.
ODD_LINES = [
    "; this BBS's hierarchical address file",  # no "."
    "W1AW.W1OLD.#EMA.MA.USA.NOAM",  # a second address: a duplicate
    "   n2xyz.N2UPS.#WNY.NY.USA.NOAM",  # leading blanks, lower case
    "BAD CALL.W1BBS.#EMA.MA.USA.NOAM",  # a blank in the call sign
]


def main(lookup, path):
    lines = []
    with open(lookup, "rb") as records:
        for record in records:
            text = record.decode("ascii").rstrip("\r\n")
            call, _, rest = text.partition(" ")
            address = rest.strip().split(" ")[0]
            if address.startswith(".") and not address.endswith("."):
                lines.append(call + address)
    lines += [call + address for call, address in SENDERS] + ODD_LINES
    with open(path, "wb") as out:
        for line in lines:
            out.write(line.encode("ascii") + b"\r\n")


if __name__ == "__main__":
    main(*(sys.argv[1:] or ["examples/bbs/HLOOKUP.YP", "examples/builder/HLOOKUP.KX"]))
