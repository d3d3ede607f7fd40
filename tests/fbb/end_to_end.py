"""The yellow pages inside a running FBB: requests sent to QUERYX by telnet
users and through FBB's import file come back, through FBB's telnet port,
as messages from QUERYX, to the right address, with the subject and the
text drovik itself gives for the same request.

The oracle is drovik run directly, in a copy of the server directory taken
before FBB started, on a request file made of the very message FBB stored
(its text file m_NNNNNN.mes), with the header FBB writes for a server plus
the blank drovik-fbb adds. The oracle answers the requests in the order FBB
ran them, so the rotating trailer and the activity log advance alike, and
at the end the server directory must hold what the copy holds, byte for
byte (the log's dates and times aside).

Run by run.sh, which lays out the BBS, starts xfbbd and stops it:

  end_to_end.py BBS_DIR PORT ORACLE_DIR DROVIK
"""

import os
import re
import subprocess
import sys
import time
from dataclasses import dataclass, field

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fbb_telnet  # noqa: E402

SERVICE = "QUERYX"
READER = "N0RDR"
ROUTE = "W1HOME.#EMA.MA.USA.NOAM"


def r_lines(number):
    """R: lines as BBSs write them, the last naming the sender's home BBS.
    FBB takes the $: field of the first as the message's BID, also from a
    telnet user, and drops a message whose BID it has seen: each request
    gets its own number."""
    return [
        f"R:261222/1440Z @:W1BBS.#EMA.MA.USA.NOAM #:1234 [Boston] $:{number}_W1HOME",
        f"R:261222/1430Z {number}@{ROUTE} BPQ6.0.23",
    ]



@dataclass
class Request:
    name: str
    sender: str
    subject: str
    lines: list
    # Where the replies must go; None: no reply may reach FBB.
    to: str | None
    # The subject of the first reply, known without drovik.
    first_subject: str | None = None
    number: int = 0
    replies: list = field(default_factory=list)


# Sent by telnet users, one login each, in this order.
TELNET_REQUESTS = [
    Request("search with results", "N0SRC", "C BOSTON", ["Please send the list."],
            "N0SRC", "Accepted > C BOSTON"),
    Request("search cut short (many hits)", "N0TRU", "S MA", [],
            "N0TRU", "Truncated > S MA"),
    Request("information", "N0INF", "I", [], "N0INF", "Accepted > Information"),
    Request("unrecognized", "N0UNK", "x foo", ["What does this do?"],
            "N0UNK", "Not recognized > X FOO"),
    Request("home BBS from R: lines", "W1USR", "Z 02134", r_lines(5678) + ["", "Thanks."],
            f"W1USR@{ROUTE}", "Accepted > Z 02134"),
    # drovik takes the text after "@" in a first line with "@" as the home
    # BBS; a mail domain is no BBS address, FBB would drop a reply to it.
    Request("e-mail address in the first line", "N0EML", "C SPRINGFIELD",
            ["bob@example.com", "Please answer here."], "N0EML", "Accepted > C SPRINGFIELD"),
    # "@" and a blank: an empty home BBS, which FBB would drop too.
    Request("R: line with '@' and a blank", "N0ATB", "I",
            ["R:261222/1430Z @ N0BBS.#TST.USA.NOAM #:99", "", "Hello"],
            "N0ATB", "Accepted > Information"),
    # TESSEL.CFG holds .#NNJ.: the replies wait in 900.OUT for the sysop.
    Request("held sender", "KB2HLD", "S NJ",
            ["R:261222/1430Z @:W2BBS.#NNJ.NJ.USA.NOAM #:88", "", "List NJ please."], None),
]

# Put into FBB's import file together, in this order: a request whose
# sender is the service itself (a reply to it would run the server again
# without end, and no telnet user can log in as QUERYX), then an ordinary
# request that must still be answered.
IMPORTED_REQUESTS = [
    Request("request from the service itself", SERVICE, "S MA", ["Loop?"], None),
    Request("request after it, by import", "W1ABC", "C BOSTON",
            r_lines(5679) + ["", "Please send the list."], f"W1ABC@{ROUTE}", "Accepted > C BOSTON"),
]

# One more telnet request once the import is done.
LAST_REQUEST = Request("request after the import", "N0AFT", "?", [], "N0AFT",
                       "Accepted > Information")

failures = []


def fail(request, what):
    failures.append(f"{request.name} ({request.sender} '{request.subject}'): {what}")
    print(f"FAILS: {failures[-1]}", flush=True)


def wait_for(what, condition, timeout, step=0.5):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError(f"waited {timeout:.0f} s for {what}")
        time.sleep(step)


class Bbs:
    def __init__(self, root, port):
        self.root = root
        self.port = port
        self.sdir = os.path.join(root, "server")
        self.import_file = os.path.join(root, "data", "mail", "mail.in")

    def session(self, call):
        return fbb_telnet.Session(self.port, call)

    def stored_text(self, number):
        """The text FBB stored for message number, as it keeps it on disk."""
        path = os.path.join(self.root, "data", "mail", f"mail{number % 10}", f"m_{number:06d}.mes")
        with open(path, "rb") as f:
            return f.read()

    def put_import_file(self, data):
        """Writes the import file under another name first: FBB takes the
        file at its minute tick and must never see half of it."""
        part = self.import_file + ".part"
        with open(part, "wb") as f:
            f.write(data)
        os.rename(part, self.import_file)


class Oracle:
    """drovik in its own copy of the server directory."""

    def __init__(self, directory, program):
        self.directory = directory
        self.program = program

    def answer(self, bbs, request):
        """The replies drovik gives to the message FBB stored as
        request.number: a list of (address, subject, text) with the text
        in CR LF lines, as FBB stores an imported message."""
        # FBB's request file for a server: header (plus drovik-fbb's blank)
        # and subject in LF lines, the stored text, an LF line, /EX.
        data = (b"SP QUERYX < " + request.sender.encode() + b" \n" + request.subject.encode() +
                b"\n" + bbs.stored_text(request.number) + b"\n/EX\n")
        with open(os.path.join(self.directory, "QUERYX.IN"), "wb") as f:
            f.write(data)
        run = subprocess.run([self.program, "/ QUERYX"], cwd=self.directory,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, timeout=60)
        if run.returncode != 0:
            raise RuntimeError(f"the oracle drovik exited {run.returncode}: {run.stderr!r}")
        out = os.path.join(self.directory, "QUERYX.OUT")
        if not os.path.exists(out):
            return []
        with open(out, "rb") as f:
            replies = parse_reply_file(f.read())
        os.remove(out)
        return replies


def parse_reply_file(data):
    replies = []
    lines = data.split(b"\r\n")
    at = 0
    while at < len(lines) and lines[at]:
        header, subject = lines[at], lines[at + 1]
        end = lines.index(b"/EX", at + 2)
        address = re.match(rb"SP (\S+) < (\S+)$", header)
        if not address or address.group(2) != SERVICE.encode():
            raise RuntimeError(f"the oracle's reply header {header!r} is not 'SP CALL < {SERVICE}'")
        text = b"".join(line + b"\r\n" for line in lines[at + 2:end])
        replies.append((address.group(1).decode(), subject, text))
        at = end + 1
    return replies


def answered(bbs, oracle, reader, request):
    """Runs the oracle on the request FBB stored, waits (bounded) until
    FBB holds as many replies right after the request, and checks each."""
    if request.sender == SERVICE:
        # drovik itself would answer it; drovik-fbb must not even run it.
        return
    request.replies = oracle.answer(bbs, request)
    if request.to is None:
        return
    if not request.replies:
        fail(request, "the oracle drovik gives no reply at all")
        return
    numbers = [request.number + i for i in range(1, len(request.replies) + 1)]
    try:
        wait_for(f"messages {numbers}",
                 lambda: set(numbers) <= set(reader.list_numbers(request.number)), 30)
    except TimeoutError as e:
        fail(request, f"{e}; FBB lists {reader.list_numbers(request.number)}")
        return
    first = request.replies[0][1].decode("latin-1")
    if first != request.first_subject:
        fail(request, f"drovik's first reply is '{first}', not '{request.first_subject}'")
    for number, (address, subject, text) in zip(numbers, request.replies):
        if address != request.to:
            fail(request, f"drovik addresses its reply to {address}, not {request.to}")
        shown = reader.read(number)
        checks = [
            ("From", shown["From"], SERVICE.encode()),
            ("To", shown["To"], request.to.encode()),
            # FBB drops a blank at the end of an imported subject.
            ("Subject", shown["Subject"], subject.rstrip(b" ")),
            ("text read by telnet", shown["text"], text),
            ("text stored by FBB", bbs.stored_text(number), text),
        ]
        for what, got, want in checks:
            if got != want:
                fail(request, f"message {number}: {what} is {got[:300]!r}, drovik's is {want[:300]!r}")


def send_by_telnet(bbs, request):
    """Logs in as the request's sender and sends it. Only this test writes
    to the BBS: the new message is the one after the newest at login."""
    with bbs.session(request.sender) as user:
        request.number = user.newest_number() + 1
        mid = user.send_private(SERVICE, request.subject, request.lines)
    print(f"{request.name}: message {request.number}, MID {mid}", flush=True)
    if re.fullmatch(r"\d+_N0BBS", mid) and mid != f"{request.number}_N0BBS":
        fail(request, f"FBB gave it the MID {mid}, the test expected message {request.number}")


def import_file(requests):
    data = b""
    for r in requests:
        header = f"SP QUERYX @ N0BBS.#TST.USA.NOAM < {r.sender}" if r.sender != SERVICE \
            else f"SP QUERYX < {r.sender}"
        data += b"".join(line.encode() + b"\r\n" for line in [header, r.subject] + r.lines + ["/EX"])
    return data


def mask_times(data):
    return re.sub(rb"\d\d-\d\d-\d{4} \d\d:\d\d:\d\d", b"MM-DD-YYYY HH:MM:SS", data)


def check_server_directory(bbs, oracle, requests):
    """What drovik-fbb left where FBB ran it: what drovik alone leaves,
    nothing of FBB's request files, and a log that names each request."""
    sdir_files = set(os.listdir(bbs.sdir))
    oracle_files = set(os.listdir(oracle.directory))
    every = Request("server directory", "-", "-", [], None)
    for name in sorted(oracle_files):
        if name not in sdir_files:
            fail(every, f"{name} is missing in the server directory")
            continue
        path = os.path.join(bbs.sdir, name)
        if os.path.islink(path):
            continue
        with open(path, "rb") as f:
            got = f.read()
        with open(os.path.join(oracle.directory, name), "rb") as f:
            want = f.read()
        if name == "DROVIK.LOG":
            got, want = mask_times(got), mask_times(want)
        if got != want:
            fail(every, f"{name} differs from drovik's own: {got[-400:]!r} / {want[-400:]!r}")
    for name in sorted(sdir_files - oracle_files - {"drovik-fbb.log"}):
        path = os.path.join(bbs.sdir, name)
        if name.upper() == "QUERYX.OUT" and os.path.getsize(path) == 0:
            continue
        fail(every, f"the server directory holds {name}, which drovik alone does not leave")
    left = [n for n in os.listdir(os.path.join(bbs.root, "data")) if n.startswith("l_serv")]
    if left:
        fail(every, f"FBB's request files are left in data/: {left}")
    if os.path.exists(bbs.import_file):
        fail(every, "the import file is still there")
    log_path = os.path.join(bbs.sdir, "drovik-fbb.log")
    if not os.path.exists(log_path):
        fail(every, "drovik-fbb.log is missing")
        return
    with open(log_path, "rb") as f:
        log = f.read()
    for r in requests:
        if r.sender.encode() not in log:
            fail(r, f"drovik-fbb.log does not name the sender: {log[-1500:]!r}")


def main():
    root, port, oracle_dir, drovik = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    bbs = Bbs(root, port)
    oracle = Oracle(oracle_dir, drovik)
    done = []
    with bbs.session(READER) as reader:
        for r in TELNET_REQUESTS:
            send_by_telnet(bbs, r)
            answered(bbs, oracle, reader, r)
            done.append(r)

        with bbs.session(READER) as fresh:
            last = fresh.newest_number()
        bbs.put_import_file(import_file(IMPORTED_REQUESTS))
        print("import file written; FBB takes it at its next minute tick", flush=True)
        wait_for("FBB to take the import file", lambda: not os.path.exists(bbs.import_file), 130)
        for i, r in enumerate(IMPORTED_REQUESTS):
            r.number = last + 1 + i
            print(f"{r.name}: message {r.number} (by import)", flush=True)
            answered(bbs, oracle, reader, r)
            done.append(r)

        send_by_telnet(bbs, LAST_REQUEST)
        answered(bbs, oracle, reader, LAST_REQUEST)
        done.append(LAST_REQUEST)

        # Every message FBB holds is accounted for: each request took one
        # number, its replies the ones after it; the requests themselves
        # were killed once answered; nothing else arrived (no mail loop, no
        # server error for the sysop).
        expected = sorted(r.number + i for r in done for i in range(1, len(r.replies) + 1)
                          if r.to is not None)
        listed = reader.list_numbers(1)
    with bbs.session(READER) as fresh:
        newest = fresh.newest_number()
    everything = Request("all messages", "-", "-", [], None)
    if listed != expected:
        fail(everything, f"FBB lists messages {listed}, expected the replies {expected}")
    if newest != expected[-1]:
        fail(everything, f"the newest message is {newest}, expected {expected[-1]}"
             " (a reply to the service itself would run the server again and again)")
    check_server_directory(bbs, oracle, done)
    if failures:
        return 1
    print("FBB answered every request as drovik does", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
