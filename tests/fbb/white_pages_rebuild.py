"""The directory from FBB's own white pages, inside the running FBB: a
second BBS forwards messages from stations of several home BBSs into it
over its telnet port, FBB records each sender with its home BBS in wp.sys,
drovik-fbb --export-wp and --rebuild make the lookup file from them with
the callsign service's place data, and H and S requests sent to QUERYX
list exactly those stations, with their routes and place data, as drovik
itself answers them on the new lookup file.

Run by end_to_end.py after its own checks (its messages to the sysop
would otherwise count there). The callsign service, callsignd with the
repository's example data, runs for this part only; run.sh stops it by
its pid (in callsignd.pid) should the test end early.
"""

import os
import shutil
import signal
import subprocess
import time

import fbb_telnet

RELAY = "W1RLY"
# Every home BBS lies in area #WPT, which nothing else of the test uses,
# so that "H #WPT" finds the senders and their home BBSs only.
SENDERS = [
    # call sign, home BBS, place data as the builder writes them from the
    # example callsign data (city, state, county, postal code)
    ("W1AW", "W1BOS.#WPT.MA.USA.NOAM", "NEWINGTON CT Hartford 06111"),
    ("K1ABC", "W1SPR.#WPT.MA.USA.NOAM", "SPRINGFIELD MA Hampden 01101"),
    ("N2XYZ", "W2NYC.#WPT.NY.USA.NOAM", "NEW YORK NY New York 10001"),
    ("KD6MNO", "W6SFO.#WPT.CA.USA.NOAM", "SAN FRANCISCO CA San Francisco 94105"),
    ("VE3JKL", "VE3TOR.#WPT.ON.CAN.NOAM", "TORONTO ON M5H1J9"),
]


def forwarded_messages():
    """One message a sender, to the sysop; the last R: line names the
    sender's home BBS, which FBB records for the sender."""
    messages = []
    for i, (call, home, _) in enumerate(SENDERS):
        bbs = home.split(".")[0]
        messages.append((f"SP N0SYS @ N0BBS.#TST.USA.NOAM < {call} $WPT{i:04d}", f"Hello from {call}", [
            f"R:261225/1200Z @:{RELAY}.#EMA.MA.USA.NOAM #:{100 + i}",
            f"R:261225/1100Z @:{home} #:{10 + i}",
            "",
            "Greetings.",
        ]))
    return messages


def expected_export_lines():
    return [f"{call:<12}.{home}\r\n".encode() for call, home, _ in SENDERS]


class CallsignService:
    """callsignd serving the example data as the machine's service, on the
    machine's socket (CALLSIGN_SYSTEM_SOCKET_DIR, which run.sh points into
    the test's directory), as callsignd.socket would have it; drovik-fbb,
    with no service of its own user answering, finds it there."""

    def __init__(self, root, program, examples):
        self.root = root
        self.program = program
        self.examples = examples
        self.db = os.path.join(root, "callsign.db")
        self.process = None

    def __enter__(self):
        e = self.examples
        for kind, files in [("uls", ["EN.dat", "HD.dat", "AM.dat"]),
                            ("canada", ["amateur_delim.txt"]), ("postal", ["US.txt"])]:
            subprocess.run([self.program, "import", kind] + [os.path.join(e, f) for f in files] +
                           ["--db", self.db], check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        log = open(os.path.join(self.root, "callsignd.log"), "wb")
        self.process = subprocess.Popen([self.program, "serve", "--system", "--foreground",
                                         "--db", self.db],
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        with open(os.path.join(self.root, "callsignd.pid"), "w") as f:
            f.write(f"{self.process.pid}\n")
        deadline = time.monotonic() + 10
        while b"listening on " not in open(os.path.join(self.root, "callsignd.log"), "rb").read():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("callsignd does not listen: " +
                                   open(os.path.join(self.root, "callsignd.log"), "rb").read().decode())
            time.sleep(0.1)
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def run_drovik_fbb(bbs, option):
    """drovik-fbb with option, as the weekly timer runs it: in the server
    directory with FBBCONF set."""
    env = dict(os.environ, FBBCONF=bbs.conf)
    run = subprocess.run(["./drovik-fbb", option], cwd=bbs.sdir, env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    print(f"drovik-fbb {option}: exit {run.returncode}: "
          f"{run.stdout.decode('latin-1').strip()} {run.stderr.decode('latin-1').strip()}",
          flush=True)
    return run


def white_pages_hold_senders(bbs):
    path = os.path.join(bbs.root, "data", "wp", "wp.sys")
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return False
    return all(call.encode() + b"\0" in data for call, _, _ in SENDERS)


def run(bbs, oracle, e2e):
    """The part's steps; failures go to e2e.fail. e2e is end_to_end."""
    part = e2e.Request("white pages", "-", "-", [], None)
    fbb_telnet.forward_messages(bbs.port, RELAY, forwarded_messages())
    print(f"{len(SENDERS)} messages forwarded by {RELAY}", flush=True)
    try:
        e2e.wait_for("FBB to record the senders in wp.sys", lambda: white_pages_hold_senders(bbs),
                     20, 0.1)
    except TimeoutError as e:
        e2e.fail(part, str(e))
        return

    exported = run_drovik_fbb(bbs, "--export-wp")
    if exported.returncode != 0:
        e2e.fail(part, f"drovik-fbb --export-wp exited {exported.returncode}: {exported.stderr!r}")
        return
    with open(os.path.join(bbs.sdir, "HLOOKUP.KX"), "rb") as f:
        export = f.read().split(b"\r\n")
    export = [line + b"\r\n" for line in export if line]
    for line in expected_export_lines():
        if line not in export:
            fail_line = line.decode().strip()
            e2e.fail(part, f"HLOOKUP.KX has no line '{fail_line}': {export!r}")

    program = os.environ.get("CALLSIGND") or shutil.which("callsignd")
    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                            "callsign")
    with CallsignService(bbs.root, program, examples):
        rebuilt = run_drovik_fbb(bbs, "--rebuild")
        if rebuilt.returncode != 0:
            e2e.fail(part, f"drovik-fbb --rebuild exited {rebuilt.returncode}: {rebuilt.stderr!r}")
            return
        with open(os.path.join(bbs.sdir, "HLOOKUP.YP"), "rb") as f:
            lookup = f.read().decode("latin-1")
        # The stations of area #WPT: the senders, with their place data,
        # and their home BBSs, which FBB recorded from the R: lines.
        wpt = sorted(line.split(" ")[0] for line in lookup.split("\r\n") if ".#WPT." in line)
        want = sorted([call for call, _, _ in SENDERS] + [home.split(".")[0] for _, home, _ in SENDERS])
        if wpt != want:
            e2e.fail(part, f"the new HLOOKUP.YP lists {wpt} in #WPT, not {want}")
        for call, home, place in SENDERS:
            if not any(line.startswith(f"{call:<12}.{home}  {{ {place} }} ")
                       for line in lookup.split("\r\n")):
                e2e.fail(part, f"the new HLOOKUP.YP has no record of {call} at {home} with "
                               f"'{place}': {lookup!r}")
        # drovik answers from the new file, in FBB as in its own copy.
        shutil.copyfile(os.path.join(bbs.sdir, "HLOOKUP.YP"), os.path.join(oracle.directory, "HLOOKUP.YP"))
        requests = [
            e2e.Request("home BBS area from the white pages", "N0WPH", "H #WPT", [], "N0WPH",
                        "Accepted > H #WPT"),
            e2e.Request("state from the white pages", "N0WPS", "S MA", [], "N0WPS",
                        "Accepted > S MA"),
        ]
        with bbs.session(e2e.READER) as reader:
            mailbox = e2e.Mailbox(reader)
            for r in requests:
                e2e.send_by_telnet(bbs, r)
                oracle.answer(bbs, r)
                e2e.await_replies(mailbox, r, 10)
            mailbox.refresh()
        for r in requests:
            e2e.check_replies(bbs, mailbox, r)
        texts = {r.subject: b"".join(t for _, _, t in r.replies).decode("latin-1") for r in requests}
        for call, home, _ in SENDERS:
            if f"{call:<12}.{home}" not in texts["H #WPT"]:
                e2e.fail(requests[0], f"the reply does not list {call} at {home}: {texts['H #WPT']!r}")
        listed = [call for call, _, _ in SENDERS if f"{call:<12}." in texts["S MA"]]
        if listed != ["K1ABC"]:
            e2e.fail(requests[1], f"the reply lists {listed} of the senders, not K1ABC alone: "
                                  f"{texts['S MA']!r}")
        # The sysop's view: the H request among this week's and the lookup
        # file just built.
        stats = run_drovik_fbb(bbs, "--stats")
        shown = stats.stdout.decode("latin-1").splitlines()
        if stats.returncode != 0:
            e2e.fail(part, f"drovik-fbb --stats exited {stats.returncode}: {stats.stderr!r}")
        home_bbs = [line.split() for line in shown if line.startswith("  H  home BBS ")]
        if not home_bbs or int(home_bbs[0][3]) < 1:
            e2e.fail(part, f"drovik-fbb --stats counts no H request this week: {shown!r}")
        if not any(line.startswith("Lookup file HLOOKUP.YP: ") and line.endswith(" 0 days ago")
                   for line in shown):
            e2e.fail(part, f"drovik-fbb --stats does not show the new HLOOKUP.YP: {shown!r}")

