#!/usr/bin/env python3
"""Writes the inputs of the benchmarks, the same bytes for the same arguments.

    generate.py lookup RECORDS DIR    a BBS directory: HLOOKUP.YP of RECORDS
                                      records, QUERYX.IN of 40 searches that
                                      read the whole file, DROVIK.CFG, DROVIK.TRL
                                      and KEYS (the requests' keys, one a line)
    generate.py requests COUNT FILE   COUNT requests of the searches of the
                                      lookup files in turn, as QUERYX.IN holds
                                      them (its first 40 are QUERYX.IN), each
                                      with its own sender and message number
    generate.py uls RECORDS DIR       EN.dat, HD.dat and AM.dat of RECORDS
                                      licences each, in the layouts of the
                                      public files, shuffled; CALLS (the call
                                      signs served, shuffled, one a line)
    generate.py hlookup LINES ULSDIR DIR
                                      HLOOKUP.KX of LINES usable lines, most of
                                      them call signs of ULSDIR/CALLS, and the
                                      six batch files the builder sorts
                                      (1A.TMP to 6A.TMP, for its anchor)

Every search key is planted a fixed number of times whatever the size, and
the common records never hold one, so the answers stay small and every
search reads the whole file at every size.
"""
import os
import random
import sys

BUILD_DATE = "261215"
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"

# State, first digits of its ZIP codes.
STATES = [
    ("AL", "35"), ("AK", "99"), ("AZ", "85"), ("AR", "72"), ("CA", "90"), ("CO", "80"),
    ("CT", "06"), ("DE", "19"), ("FL", "32"), ("GA", "30"), ("HI", "96"), ("ID", "83"),
    ("IL", "60"), ("IN", "46"), ("IA", "50"), ("KS", "66"), ("KY", "40"), ("LA", "70"),
    ("ME", "04"), ("MD", "21"), ("MA", "01"), ("MI", "48"), ("MN", "55"), ("MS", "38"),
    ("MO", "63"), ("MT", "59"), ("NE", "68"), ("NV", "89"), ("NH", "03"), ("NJ", "07"),
    ("NM", "87"), ("NY", "10"), ("NC", "27"), ("ND", "58"), ("OH", "44"), ("OK", "73"),
    ("OR", "97"), ("PA", "15"), ("RI", "02"), ("SC", "29"), ("SD", "57"), ("TN", "37"),
    ("TX", "75"), ("UT", "84"), ("VT", "05"), ("VA", "22"), ("WA", "98"), ("WV", "24"),
    ("WI", "53"), ("WY", "82"),
]
FRONTS = ["SPRING", "GREEN", "OAK", "MAPLE", "RIVER", "LAKE", "HILL", "STONE", "CEDAR",
          "PINE", "MILL", "FAIR", "BROOK", "ASH", "ELM", "WEST", "EAST", "NORTH", "SOUTH",
          "BELL", "CLAY", "DEER", "FOX", "GLEN", "HOLLY", "IRON", "JUNE", "LIN", "MARSH",
          "NEW", "ORCH", "PARK", "RED", "SAND", "TALL", "UNION", "VALE", "WOOD", "BRIGHT"]
BACKS = ["FIELD", "VILLE", "TON", "BURG", "DALE", "FORD", "PORT", "WOOD", "LAND", "MONT",
         "HAVEN", "BROOK", "CREST", "VIEW", "RIDGE", "SIDE", "WELL", "BURY", "STEAD"]
REGION_WORDS = ["N", "S", "E", "W", "C", "NE", "SE"]


def plain_word(word):
    return len(word) > 2  # no two-letter word may look like a state


def call_sign(rng, digit=None):
    prefix = rng.choice(["K", "N", "W", "K", "W", "KA", "KB", "KC", "KD", "KE", "KF", "KG",
                         "KI", "KJ", "KK", "NA", "N", "WA", "WB", "AA", "AB", "AC", "AD"])
    digit = str(rng.randrange(10)) if digit is None else digit
    size = rng.choice([1, 2, 2, 3, 3, 3]) if len(prefix) == 1 else rng.choice([2, 3, 3])
    return prefix + digit + "".join(rng.choice(LETTERS) for _ in range(size))


class Geography:
    """States, the BBSes in them and their cities with their ZIP codes."""

    def __init__(self, rng):
        self.bbses = []  # hierarchical addresses
        self.places = []  # (city, state, zip)
        used_cities = set()
        for state, zip_prefix in STATES:
            for r in range(rng.randint(2, 4)):
                region = "#" + REGION_WORDS[r] + state
                for _ in range(rng.randint(4, 12)):
                    bbs = call_sign(rng)
                    self.bbses.append(f".{bbs}.{region}.{state}.USA.NOAM")
            zips = set()
            for _ in range(rng.randint(30, 60)):
                city = rng.choice(FRONTS) + rng.choice(BACKS)
                if rng.random() < 0.15:
                    city = rng.choice(["NEW", "EAST", "WEST", "PORT", "MOUNT"]) + " " + city
                if city in used_cities:
                    continue
                used_cities.add(city)
                for _ in range(rng.randint(1, 3)):
                    code = zip_prefix + "%03d" % rng.randrange(1000)
                    if code not in zips:
                        zips.add(code)
                        self.places.append((city, state, code))
        self.cities = used_cities

    def record(self, rng, call, address=None, place=None):
        address = address or rng.choice(self.bbses)
        if place is None and rng.random() < 0.85:
            place = " ".join(rng.choice(self.places))
        line = call.ljust(12)[:12] + address + " "
        line += (" { " + place + " } ") if place else " "
        return line + BUILD_DATE


# The searches: type, key word, how many records hold the key. Keys that no
# common record can hold: BBS calls with a digit-first suffix, regions and
# states of the territories, cities with unused fronts, ZIP codes below 00900.
SEARCHES = [
    ("H", "KH2GUM", 12), ("H", "#GUAM", 30), ("H", "NP4PR", 5), ("H", "#PRICO", 0),
    ("H", "KP2VI", 40), ("H", "#VISL", 8), ("H", "KL7Q9", 1), ("H", "OCEA", 150),
    ("H", "#XYZ", 0), ("H", "KH6Q7", 20),
    ("C", "QUAYTON", 3), ("C", "ZEPHYR FALLS", 10), ("C", "YARBOROUGH", 0),
    ("C", "XAVIERTOWN", 25), ("C", "QUILLBY", 1), ("C", "UMBERCREEK", 60),
    ("C", "ZANESBORO", 7), ("C", "OXBOW JUNCTION", 15), ("C", "QUINTON", 2),
    ("C", "YELLOWPINE", 0),
    ("S", "GU", 30), ("S", "VI", 40), ("S", "PR", 5), ("S", "AS", 2), ("S", "MP", 0),
    ("S", "FM", 11), ("S", "MH", 4), ("S", "PW", 1), ("S", "AE", 200), ("S", "AP", 9),
    ("Z", "00601", 4), ("Z", "00802", 16), ("Z", "00123", 0), ("Z", "00456", 1),
    ("Z", "00777", 33), ("Z", "00888", 7), ("Z", "00311", 100), ("Z", "00222", 2),
    ("Z", "00544", 0), ("Z", "00699", 12),
]


def planted_record(rng, geo, kind, key, call):
    city, state, code = rng.choice(geo.places)
    address = rng.choice(geo.bbses)
    if kind == "H":
        if key.startswith("#"):
            address = f".{call_sign(rng)}.{key}.GU.USA.OCEA"
        elif key == "OCEA":
            address = f".{call_sign(rng)}.#PAC.HI.USA.OCEA"
        else:
            address = f".{key}.#TERR.GU.USA.NOAM"
    elif kind == "C":
        city = key
    elif kind == "S":
        state = key
    else:
        code = key
    return geo.record(rng, call, address, f"{city} {state} {code}")


def write_lookup(records, out_dir):
    rng = random.Random(1994)
    geo = Geography(rng)
    for kind, key, _ in SEARCHES:
        if kind == "C":
            assert not any(c.startswith(key) for c in geo.cities), key
    planted = [(k, key) for k, key, count in SEARCHES for _ in range(count)]
    assert len(planted) < records
    lines = []
    for kind, key in planted:
        lines.append(planted_record(rng, geo, kind, key, call_sign(rng)))
    while len(lines) < records:
        lines.append(geo.record(rng, call_sign(rng)))
    lines.sort()
    with open(os.path.join(out_dir, "HLOOKUP.YP"), "wb") as out:
        out.write("".join(line + "\r\n" for line in lines).encode("ascii"))
    write_requests(len(SEARCHES), os.path.join(out_dir, "QUERYX.IN"))
    with open(os.path.join(out_dir, "KEYS"), "wb") as out:
        out.write("".join(key_text(kind, key) + "\n" for kind, key, _ in SEARCHES).encode())
    # Large enough that no answer is cut short: every search reads the file.
    with open(os.path.join(out_dir, "DROVIK.CFG"), "wb") as out:
        out.write(b"N0BBS\r\nQUERYX\r\n \r\nHLOOKUP.YP\r\n30000\r\n3000\r\n")
    with open(os.path.join(out_dir, "DROVIK.TRL"), "wb") as out:
        out.write(b"73 de N0BBS\r\n")


def write_requests(count, path):
    requests = []
    for n in range(1001, 1001 + count):
        kind, key, _ = SEARCHES[(n - 1001) % len(SEARCHES)]
        sender = call_sign(random.Random(n))
        requests.append(f"SP QUERYX @ N0BBS < {sender} ${n}_W1BBS\r\n{kind} {key}\r\n"
                        f"R:261221/2301Z @:W1BBS.#EMA.MA.USA.NOAM #{n}\r\n\r\n/EX\r\n")
    with open(path, "wb") as out:
        out.write("".join(requests).encode("ascii"))


def key_text(kind, key):
    """The text the request's records hold, for grep."""
    if kind == "H":
        return "." + key + "."
    if kind == "C":
        return "{ " + key
    return " " + key + " "


# ---------------------------------------------------------------------------
# The US licence files.

FIRST_NAMES = ["James", "Mary", "John", "Patricia", "Robert", "Jennifer", "Michael", "Linda",
               "William", "Elizabeth", "David", "Barbara", "Richard", "Susan", "Joseph",
               "Jessica", "Thomas", "Sarah", "Charles", "Karen", "Christopher", "Nancy",
               "Daniel", "Lisa", "Matthew", "Betty", "Anthony", "Margaret", "Mark", "Sandra",
               "Donald", "Ashley", "Steven", "Kimberly", "Paul", "Emily", "Andrew", "Donna",
               "Joshua", "Michelle", "Kenneth", "Dorothy", "Kevin", "Carol", "Brian", "Amanda",
               "George", "Melissa", "Edward", "Deborah", "Ronald", "Stephanie", "Timothy",
               "Rebecca", "Jason", "Sharon", "Jeffrey", "Laura", "Ryan", "Cynthia", "Gary",
               "Kathleen", "Jacob", "Amy", "Nicholas", "Shirley", "Eric", "Angela", "Jose",
               "Helen", "Stephen", "Anna", "Jonathan", "Brenda", "Larry", "Pamela", "Scott",
               "Nicole", "Frank", "Ruth", "Raymond", "Katherine", "Gregory", "Christine"]
LAST_NAMES = ["Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis",
              "Rodriguez", "Martinez", "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson",
              "Thomas", "Taylor", "Moore", "Jackson", "Martin", "Lee", "Perez", "Thompson",
              "White", "Harris", "Sanchez", "Clark", "Ramirez", "Lewis", "Robinson", "Walker",
              "Young", "Allen", "King", "Wright", "Scott", "Torres", "Nguyen", "Hill", "Flores",
              "Green", "Adams", "Nelson", "Baker", "Hall", "Rivera", "Campbell", "Mitchell",
              "Carter", "Roberts", "Gomez", "Phillips", "Evans", "Turner", "Diaz", "Parker",
              "Cruz", "Edwards", "Collins", "Reyes", "Stewart", "Morris", "Morales", "Murphy",
              "Cook", "Rogers", "Gutierrez", "Ortiz", "Morgan", "Cooper", "Peterson", "Bailey"]
STREETS = ["Main St", "Oak Ave", "Maple Dr", "Cedar Ln", "Park Rd", "Elm St", "Pine St",
           "Washington Ave", "Lake Rd", "Hill St", "Church St", "River Rd", "High St"]
CLASSES = "EEEGGGGTTTTTTTAPN"
SUFFIXES = ["", "", "", "", "", "", "", "", "", "", "", "", "JR", "SR", "III"]


def us_date(year, rng):
    return "%02d/%02d/%04d" % (rng.randint(1, 12), rng.randint(1, 28), year)


def unique_calls(rng, count):
    seen = set()
    calls = []
    while len(calls) < count:
        call = call_sign(rng)
        if call not in seen:
            seen.add(call)
            calls.append(call)
    return calls


def write_uls(records, out_dir):
    rng = random.Random(1912)
    geo = Geography(random.Random(1994))
    # About one record in fourteen is an older licence of a call sign that
    # has a newer one; most newer ones are active and not expired.
    distinct = records - records // 14
    calls = unique_calls(rng, distinct)
    owners = calls + [rng.choice(calls) for _ in range(records - distinct)]
    hd, am, en = [], [], []
    served = []
    for n, call in enumerate(owners):
        ident = 1000000 + n * 3 + rng.randrange(3)
        file_number = "%010d" % (ident + 7000000)
        old = n >= distinct
        if old or rng.random() < 0.12:
            status = rng.choice("EECT") if old or rng.random() < 0.5 else "A"
            grant = rng.randint(1990, 2014)
        else:
            status = "A"
            grant = rng.randint(2017, 2026)
        granted = us_date(grant, rng)
        expires = granted[:6] + "%04d" % (grant + 10)
        cancel = us_date(grant + 4, rng) if status in "CT" else ""
        if status == "A" and grant >= 2017 and not old:
            served.append(call)
        hd.append(f"HD|{ident}|{file_number}||{call}|{status}|HA|{granted}|{expires}|{cancel}"
                  + "|" * 33 + f"{granted}|{granted}" + "|" * 15)
        club = rng.random() < 0.04
        klass = "" if club else rng.choice(CLASSES)
        previous = call_sign(rng) if rng.random() < 0.2 else ""
        prev_class = rng.choice(CLASSES) if previous else ""
        am.append(f"AM|{ident}|{file_number}||{call}|{klass}|D|{rng.randint(1, 13)}||||||||"
                  f"{previous}|{prev_class}|")
        city, state, code = rng.choice(geo.places)
        city = city.title()
        if rng.random() < 0.3:
            code += "%04d" % rng.randrange(10000)
        street, box = f"{rng.randint(1, 9999)} {rng.choice(STREETS)}", ""
        if rng.random() < 0.08:
            street, box = "", str(rng.randint(1, 9999))
        frn = "%010d" % (rng.randrange(10**9) + 10**9)
        if club:
            name = f"{rng.choice(LAST_NAMES)} Amateur Radio Club"
            first = middle = last = suffix = ""
            kind = "B"
        else:
            first, last = rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)
            middle = rng.choice(LETTERS) if rng.random() < 0.6 else ""
            suffix = rng.choice(SUFFIXES)
            name = f"{last}, {first}" + (f" {middle}" if middle else "")
            if rng.random() < 0.5:
                name, first, last = name.upper(), first.upper(), last.upper()
            kind = "I"
        en.append(f"EN|{ident}|{file_number}||{call}|L|L{ident:08d}|{name}|{first}|{middle}|"
                  f"{last}|{suffix}||||{street}|{city}|{state}|{code}|{box}||000|{frn}|{kind}"
                  "||||||")
    for name, lines in (("HD.dat", hd), ("AM.dat", am), ("EN.dat", en)):
        rng.shuffle(lines)
        with open(os.path.join(out_dir, name), "wb") as out:
            out.write("".join(line + "\r\n" for line in lines).encode("ascii"))
        lines.clear()
    rng.shuffle(served)
    with open(os.path.join(out_dir, "CALLS"), "wb") as out:
        out.write("".join(call + "\n" for call in served).encode("ascii"))


# ---------------------------------------------------------------------------
# The builder's input.

def batch_of(first):
    if not (first.isdigit() or first.isupper()):
        return 0
    code = ord(first)
    for batch, below in enumerate((75, 76, 78, 87, 88), start=1):
        if code < below:
            return batch
    return 6


def write_hlookup(count, uls_dir, out_dir):
    rng = random.Random(2013)
    geo = Geography(random.Random(1994))
    with open(os.path.join(uls_dir, "CALLS"), "rb") as f:
        served = f.read().decode("ascii").split()
    us = served[: count * 97 // 100]
    assert len(us) == count * 97 // 100, "too few call signs in the licence set"
    others = set(us)
    while len(others) < count:
        others.add(rng.choice(["VE3", "VA2", "VE7", "DL1", "G4", "F5", "JA1", "4X1"]) +
                   "".join(rng.choice(LETTERS) for _ in range(3)))
    calls = us + sorted(others - set(us))
    rng.shuffle(calls)
    lines = [call + rng.choice(geo.bbses) for call in calls]
    # The unusable lines a real file holds: a heading, an empty line.
    text = ["; HLOOKUP.KX of a hub BBS", ""] + lines
    with open(os.path.join(out_dir, "HLOOKUP.KX"), "wb") as out:
        out.write("".join(line + "\r\n" for line in text).encode("ascii"))
    # The builder's distribution pass: a line per usable line, its call field
    # of 12, its address and a blank, into the batch of its first byte.
    batches = [[] for _ in range(7)]
    for line in lines:
        dot = line.index(".")
        batches[batch_of(line[0])].append(line[:min(dot, 12)].ljust(12) + line[dot:] + " ")
    for batch in range(1, 7):
        with open(os.path.join(out_dir, f"{batch}A.TMP"), "wb") as out:
            out.write("".join(line + "\r\n" for line in batches[batch]).encode("ascii"))


def main(argv):
    if len(argv) == 4 and argv[1] == "lookup":
        write_lookup(int(argv[2]), argv[3])
    elif len(argv) == 4 and argv[1] == "requests":
        write_requests(int(argv[2]), argv[3])
    elif len(argv) == 4 and argv[1] == "uls":
        write_uls(int(argv[2]), argv[3])
    elif len(argv) == 5 and argv[1] == "hlookup":
        write_hlookup(int(argv[2]), argv[3], argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
