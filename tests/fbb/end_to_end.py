"""The yellow pages inside a running FBB: requests sent to QUERYX by telnet
users and through FBB's import file come back, read through FBB's telnet
port, as messages from QUERYX, to the right address, with the subject and
the text drovik itself gives for the same request.

The oracle is drovik run directly, in a copy of the server directory taken
before FBB started, on a request file made of the very message FBB stored
(its text file m_NNNNNN.mes) with the header FBB writes for a server plus
the blank drovik-fbb adds. The oracle answers the requests in the order
drovik ran behind FBB, so the rotating trailer and the activity log advance
alike, and at the end the server directory must hold what the copy holds,
byte for byte (the log's dates and times aside).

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
import white_pages_rebuild  # noqa: E402

SERVICE = "QUERYX"
SYSOP = "N0SYS"
READER = "N0RDR"
ROUTE = "W1HOME.#EMA.MA.USA.NOAM"
# What the server directory holds besides what drovik alone leaves.
SERVER_LOG = "drovik-fbb.log"


def r_lines(number):
    """R: lines as BBSs write them, the last naming the sender's home BBS.
    FBB takes the $: field of the first as the message's BID, from a
    telnet user too, and drops a message whose BID it has seen: each
    request gets its own number."""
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
    # drovik's replies: (address, subject, text) each.
    replies: list = field(default_factory=list)


# Sent by telnet users, one login each, in this order.
TELNET_REQUESTS = [
    Request("search with results", "N0SRC", "C BOSTON", ["Please send the list."],
            "N0SRC", "Accepted > C BOSTON"),
    Request("search cut short (many hits)", "N0TRU", "S MA", [], "N0TRU", "Truncated > S MA"),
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
# without end; no telnet user can log in as QUERYX), then an ordinary
# request that must still be answered.
IMPORTED_REQUESTS = [
    Request("request from the service itself", SERVICE, "S MA", ["Loop?"], None),
    Request("request after it, by import", "W1ABC", "C BOSTON",
            r_lines(5679) + ["", "Please send the list."], f"W1ABC@{ROUTE}", "Accepted > C BOSTON"),
]

# Sent while DROVIK.CFG names a reply sender FBB would drop: drovik-fbb
# keeps it, FBB keeps its message, the sysop is told; once DROVIK.CFG is
# mended, the sysop's drovik-fbb --retry answers it.
KEPT_REQUEST = Request("kept, then answered by --retry", "N0KPT", "C BOSTON",
                       ["Sent while the set-up was wrong."], "N0KPT", "Accepted > C BOSTON")
BROKEN_REPLY_SENDER = b"YPSERVER"

# The last: FBB imports what --retry left at once after running the server.
LAST_REQUEST = Request("request after the import and the retry", "N0AFT", "?", [], "N0AFT",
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
        self.conf = os.path.join(root, "conf", "fbb.conf")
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


class Mailbox:
    """The messages FBB lists, each read once by telnet (V)."""

    def __init__(self, reader):
        self.reader = reader
        self.messages = {}

    def refresh(self):
        self.listed = self.reader.list_numbers(1)
        for number in self.listed:
            if number not in self.messages:
                self.messages[number] = self.reader.read(number)
        return self

    def addressed_to(self, address):
        return [n for n in sorted(self.messages) if self.messages[n]["To"] == address.encode()]


class Oracle:
    """drovik in its own copy of the server directory."""

    def __init__(self, directory, program):
        self.directory = directory
        self.program = program

    def answer(self, bbs, request):
        """Sets request.replies to what drovik answers to the message FBB
        stored as request.number (the replies to QUERYX.OUT only; a held
        sender's go to its hold file)."""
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
        request.replies = []
        if os.path.exists(out):
            with open(out, "rb") as f:
                request.replies = parse_reply_file(f.read())
            os.remove(out)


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


def await_replies(mailbox, request, timeout):
    """Waits, bounded, until FBB holds as many messages to the request's
    address as drovik gives replies."""
    if request.to is None or not request.replies:
        return
    try:
        wait_for(f"{len(request.replies)} messages to {request.to}",
                 lambda: len(mailbox.refresh().addressed_to(request.to)) >= len(request.replies),
                 timeout)
    except TimeoutError as e:
        fail(request, f"{e}; FBB holds {mailbox.addressed_to(request.to)}")


def check_replies(bbs, mailbox, request):
    """FBB's messages to the request's address are drovik's replies, one
    for one, in order."""
    if request.to is None:
        return
    if not request.replies:
        fail(request, "drovik itself gives no reply")
        return
    first = request.replies[0][1].decode("latin-1")
    if first != request.first_subject:
        fail(request, f"drovik's first reply is '{first}', not '{request.first_subject}'")
    numbers = mailbox.addressed_to(request.to)
    if len(numbers) != len(request.replies):
        fail(request, f"FBB holds the messages {numbers} to {request.to}, drovik gives "
                      f"{len(request.replies)} replies")
    for number, (address, subject, text) in zip(numbers, request.replies):
        if address != request.to:
            fail(request, f"drovik addresses its reply to {address}, not {request.to}")
        shown = mailbox.messages[number]
        checks = [
            ("From", shown["From"], SERVICE.encode()),
            # FBB drops a blank at the end of an imported subject.
            ("Subject", shown["Subject"], subject.rstrip(b" ")),
            ("text read by telnet", shown["text"], text),
            ("text stored by FBB", bbs.stored_text(number), text),
        ]
        for what, got, want in checks:
            if got != want:
                fail(request, f"message {number}: {what} {difference(got, want)}")


def send_by_telnet(bbs, request):
    """Logs in as the request's sender and sends it. Only this test writes
    to the BBS: the new message is the one after the newest at login (the
    MID shows the number too, unless an R: line gave the BID)."""
    with bbs.session(request.sender) as user:
        request.number = user.newest_number() + 1
        mid = user.send_private(SERVICE, request.subject, request.lines)
    if re.fullmatch(r"\d+_N0BBS", mid):
        request.number = int(mid.split("_")[0])
    print(f"{request.name}: message {request.number}, MID {mid}", flush=True)


def import_file(requests):
    data = b""
    for r in requests:
        header = f"SP QUERYX @ N0BBS.#TST.USA.NOAM < {r.sender}" if r.sender != SERVICE \
            else f"SP QUERYX < {r.sender}"
        data += b"".join(line.encode() + b"\r\n" for line in [header, r.subject] + r.lines + ["/EX"])
    return data


def difference(got, want):
    """Where got first differs from drovik's want, both shown from a little
    before that byte."""
    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    start = max(0, at - 40)
    return (f"differs from drovik's from byte {at} on: {got[start:at + 120]!r}"
            f" where drovik has {want[start:at + 120]!r}")


def mask_times(data):
    return re.sub(rb"\d\d-\d\d-\d{4} \d\d:\d\d:\d\d", b"MM-DD-YYYY HH:MM:SS", data)


def check_server_directory(bbs, oracle):
    """What drovik-fbb left where FBB ran it: what drovik alone leaves,
    and nothing of FBB's request files."""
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
            fail(every, f"{name} {difference(got, want)}")
    for name in sorted(sdir_files - oracle_files - {SERVER_LOG}):
        path = os.path.join(bbs.sdir, name)
        if name.upper() == "QUERYX.OUT" and os.path.getsize(path) == 0:
            continue
        fail(every, f"the server directory holds {name}, which drovik alone does not leave")
    left = [n for n in os.listdir(os.path.join(bbs.root, "data")) if n.startswith("l_serv")]
    if left:
        fail(every, f"FBB's request files are left in data/: {left}")
    if os.path.exists(bbs.import_file):
        fail(every, "the import file is still there")


def check_server_log(bbs, runs):
    """drovik-fbb.log tells, run by run, what drovik-fbb did: runs is a
    list of (request, what): "answered", "refused" (the mail loop, drovik
    not run), "kept" or "retried"."""
    try:
        with open(os.path.join(bbs.sdir, SERVER_LOG), "rb") as f:
            log = f.read().decode("latin-1")
    except OSError as e:
        fail(Request("drovik-fbb.log", "-", "-", [], None), str(e))
        return
    # One section a run, from its "request from" or "retry:" line on.
    sections = re.split(r"\n(?=\S+ \S+ (?:request from |retry: ))", log.strip("\n"))
    if len(sections) != len(runs):
        fail(Request("drovik-fbb.log", "-", "-", [], None),
             f"it tells of {len(sections)} runs, drovik-fbb ran {len(runs)} times: {log[-2000:]!r}")
        return
    for section, (r, what) in zip(sections, runs):
        first = section.split("\n")[0]
        if what == "retried":
            if " retry: " not in first:
                fail(r, f"drovik-fbb.log does not tell of the retry: {section!r}")
        elif f" request from {r.sender} to {SERVICE}: {r.subject}" not in first:
            fail(r, f"drovik-fbb.log does not name the request: {section!r}")
        imported = re.search(r" imported (\d+) repl", section)
        ran_drovik = " drovik: " in section
        if what in ("answered", "retried"):
            if not imported or int(imported.group(1)) != len(r.replies) or not ran_drovik:
                fail(r, f"drovik-fbb.log does not tell that {len(r.replies)} replies were "
                        f"imported: {section!r}")
        elif imported or ran_drovik:
            fail(r, f"drovik-fbb.log tells that drovik ran ({what} expected): {section!r}")


def run_retry(bbs):
    """drovik-fbb --retry, as the sysop runs it in the server directory."""
    env = dict(os.environ, FBBCONF=bbs.conf)
    run = subprocess.run(["./drovik-fbb", "--retry"], cwd=bbs.sdir, env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=90)
    print(f"drovik-fbb --retry: exit {run.returncode}: {run.stdout.decode('latin-1').strip()}",
          flush=True)
    if run.returncode != 0:
        fail(KEPT_REQUEST, f"drovik-fbb --retry exited {run.returncode}: {run.stdout!r} {run.stderr!r}")


def main():
    root, port, oracle_dir, drovik = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    bbs = Bbs(root, port)
    oracle = Oracle(oracle_dir, drovik)
    runs = []  # drovik-fbb's runs, in order
    every_request = TELNET_REQUESTS + IMPORTED_REQUESTS + [KEPT_REQUEST, LAST_REQUEST]
    with bbs.session(READER) as reader:
        mailbox = Mailbox(reader)
        # FBB runs the server and imports its replies before it answers a
        # user's /EX: the replies are there at once, the bound is generous.
        for r in TELNET_REQUESTS:
            send_by_telnet(bbs, r)
            oracle.answer(bbs, r)
            runs.append((r, "answered"))
            await_replies(mailbox, r, 10)

        with bbs.session(READER) as fresh:
            last = fresh.newest_number()
        bbs.put_import_file(import_file(IMPORTED_REQUESTS))
        print("import file written; FBB takes it at its next minute tick", flush=True)
        wait_for("FBB to take the import file", lambda: not os.path.exists(bbs.import_file), 130)
        for i, r in enumerate(IMPORTED_REQUESTS):
            r.number = last + 1 + i
            print(f"{r.name}: message {r.number} (by import)", flush=True)
            if r.sender == SERVICE:
                # drovik itself would answer it; drovik-fbb must not even run it.
                runs.append((r, "refused"))
                continue
            oracle.answer(bbs, r)
            runs.append((r, "answered"))
            await_replies(mailbox, r, 10)

        config = os.path.join(bbs.sdir, "DROVIK.CFG")
        with open(config, "rb") as f:
            good_config = f.read()
        broken_config = good_config.replace(b"\r\n" + SERVICE.encode() + b"\r\n",
                                            b"\r\n" + BROKEN_REPLY_SENDER + b"\r\n", 1)
        if broken_config == good_config:
            raise RuntimeError(f"DROVIK.CFG has no line 2 {SERVICE} to replace: {good_config!r}")
        with open(config, "wb") as f:
            f.write(broken_config)
        send_by_telnet(bbs, KEPT_REQUEST)
        runs.append((KEPT_REQUEST, "kept"))
        kept_file = os.path.isfile(os.path.join(bbs.sdir, "QUERYX.ERR"))
        with open(config, "wb") as f:
            f.write(good_config)
        run_retry(bbs)
        oracle.answer(bbs, KEPT_REQUEST)
        runs.append((KEPT_REQUEST, "retried"))

        send_by_telnet(bbs, LAST_REQUEST)
        oracle.answer(bbs, LAST_REQUEST)
        runs.append((LAST_REQUEST, "answered"))
        await_replies(mailbox, LAST_REQUEST, 10)
        # What --retry put in the import file came in with the replies to
        # the last request, or comes at the next minute tick.
        await_replies(mailbox, KEPT_REQUEST, 90)
        mailbox.refresh()

    for r in every_request:
        check_replies(bbs, mailbox, r)
    if not kept_file:
        fail(KEPT_REQUEST, "the request refused for its set-up is not kept in QUERYX.ERR")
    # FBB keeps the message of a request its server left unanswered (exit
    # 10) and never runs the server for it again.
    kept = mailbox.messages.get(KEPT_REQUEST.number, {})
    if (kept.get("From"), kept.get("To")) != (KEPT_REQUEST.sender.encode(), SERVICE.encode()):
        fail(KEPT_REQUEST, f"FBB does not keep its message {KEPT_REQUEST.number}: {kept!r}")
    # Two messages to the sysop: the kept request's cause, and the reply
    # held in 900.OUT.
    notices = mailbox.addressed_to(SYSOP)
    texts = {n: mailbox.messages[n].get("text", b"") for n in notices}
    kept_notices = [n for n in notices if b"QUERYX.ERR" in texts[n]]
    notice = mailbox.messages[kept_notices[0]] if len(kept_notices) == 1 else {}
    if notice.get("From") != SERVICE.encode() or BROKEN_REPLY_SENDER not in notice.get("text", b""):
        fail(KEPT_REQUEST, f"the sysop is not told the cause and where the request is: "
                           f"messages {notices} to {SYSOP}, {notice!r}")
    held_notices = [n for n in notices if b"--release 900" in texts[n]]
    if len(held_notices) != 1 or len(notices) != 2 \
            or mailbox.messages[held_notices[0]].get("From") != SERVICE.encode():
        fail(KEPT_REQUEST, f"the sysop is not told once of the reply held in 900.OUT: "
                           f"messages {notices} to {SYSOP}")

    # Every message FBB holds is accounted for: the replies, the kept
    # request and the sysop's notice. The requests answered or refused were
    # killed. Each request took one number and each message FBB imported
    # one more: nothing else came (no mail loop, no server error).
    everything = Request("all messages", "-", "-", [], None)
    accounted = set(notices) | {KEPT_REQUEST.number}
    for r in every_request:
        if r.to is not None:
            accounted |= set(mailbox.addressed_to(r.to))
    if sorted(accounted) != mailbox.listed:
        fail(everything, f"FBB lists the messages {mailbox.listed}, accounted for are {sorted(accounted)}")
    created = sum(1 + len(r.replies) for r in every_request) + len(notices)
    with bbs.session(READER) as fresh:
        newest = fresh.newest_number()
    if newest != 100 + created:
        fail(everything, f"the newest message is {newest}, expected {100 + created}" +
             (" (a mail loop?)" if newest > 100 + created else ""))
    check_server_directory(bbs, oracle)
    check_server_log(bbs, runs)
    # Last: it sends the sysop mail and changes the lookup file.
    white_pages_rebuild.run(bbs, oracle, sys.modules[__name__])
    if failures:
        return 1
    print("FBB answered every request as drovik does", flush=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (fbb_telnet.SessionError, TimeoutError, OSError, RuntimeError) as e:
        print(f"FAILS: {e}", flush=True)
        sys.exit(1)
