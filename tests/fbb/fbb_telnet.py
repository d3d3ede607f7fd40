"""A user of FBB's telnet port: logs in with a call sign, sends private
messages (SP), lists (L) and reads (V) messages; or another BBS that
forwards messages to it in a forward session (forward_messages). Every wait is bounded: a
step that does not see what it waits for within its time raises
SessionError with what the BBS had sent so far."""

import re
import socket
import time

# FBB's command prompt: "(1) N0BBS BBS>" on a line of its own, the channel
# number first.
PROMPT = re.compile(rb"\(\d+\) [A-Z0-9]+ BBS>\r\n$")
TITLE_PROMPT = re.compile(rb"Enter the title for this message to [^\r\n]* : \r\n$")
TEXT_PROMPT = re.compile(rb"Enter the text for this message[^\r\n]*: \r\n$")
CALL_PROMPT = re.compile(rb"Callsign : $")
MID = re.compile(rb"Mid: (\S+) ")
# A row of "L": "104    PNL   2109 N0USR         QUERYX 1224/1525 Subject".
LIST_ROW = re.compile(rb"^(\d+) +([A-Z$]+) +(\d+) ")
# FBB's prompt in a forward session, and its answer to a proposed message.
FORWARD_PROMPT = re.compile(rb"(^|\r\n)>\r\n$")
FORWARD_ACCEPTED = re.compile(rb"(^|\r\n)OK ?\r\n$")
# The telnet option bytes FBB sends first (IAC WONT ECHO).
IAC_SEQUENCE = re.compile(rb"\xff[\xfb-\xfe].")


class SessionError(Exception):
    pass


class Session:
    """One login. Use as a context manager: leaving it says B (bye) and
    closes the connection."""

    def __init__(self, port, call, timeout=30.0):
        self.timeout = timeout
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.call = call
        self._expect(CALL_PROMPT)
        self.banner = self._send_and_expect(call, PROMPT)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            self.sock.settimeout(5.0)
            self.sock.sendall(b"B\r")
            # FBB says goodbye and closes; wait for that, bounded.
            deadline = time.monotonic() + 5.0
            while time.monotonic() < deadline and self.sock.recv(4096):
                pass
        except OSError:
            pass
        finally:
            self.sock.close()

    def _expect(self, pattern, timeout=None):
        """Reads until the bytes received end with pattern; returns them
        without the telnet option bytes."""
        deadline = time.monotonic() + (timeout or self.timeout)
        received = b""
        while True:
            text = IAC_SEQUENCE.sub(b"", received)
            if pattern.search(text):
                return text
            left = deadline - time.monotonic()
            if left <= 0:
                raise SessionError(
                    f"{self.call}: waited {timeout or self.timeout:.0f} s for "
                    f"{pattern.pattern!r}; the BBS sent {text[-2000:]!r}")
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                raise SessionError(
                    f"{self.call}: the BBS closed the connection; it sent {text[-2000:]!r}")
            received += chunk

    def _send_and_expect(self, line, pattern, timeout=None):
        self.sock.sendall(line.encode("latin-1") + b"\r")
        return self._expect(pattern, timeout)

    def command(self, line, timeout=None):
        """Sends one command line; returns everything up to the next prompt."""
        return self._send_and_expect(line, PROMPT, timeout)

    def newest_number(self):
        """The number of the newest message, from the login banner's "last
        is N"."""
        found = re.search(rb"last is (\d+)", self.banner)
        if not found:
            raise SessionError(f"{self.call}: no 'last is N' in the banner {self.banner!r}")
        return int(found.group(1))

    def send_private(self, to, title, lines, timeout=120.0):
        """SP to: the title and the text lines, then /EX. Returns the new
        message's MID as the BBS shows it (NNN_N0BBS: NNN is the message's
        number; but a text whose first line is an R: line with a $: field
        gets that as its MID). The BBS answers /EX only after it has run
        the server of the addressee, hence the long bound."""
        self._send_and_expect(f"SP {to}", TITLE_PROMPT)
        self._send_and_expect(title, TEXT_PROMPT)
        for line in lines:
            self.sock.sendall(line.encode("latin-1") + b"\r")
        answer = self._send_and_expect("/EX", PROMPT, timeout)
        found = MID.search(answer)
        if not found:
            raise SessionError(f"{self.call}: SP {to} got no MID: {answer!r}")
        return found.group(1).decode("latin-1")

    def list_numbers(self, first):
        """The numbers of the active messages from first on (L first-)."""
        numbers = []
        for row in self.command(f"L {first}-").split(b"\r\n"):
            found = LIST_ROW.match(row)
            if found:
                numbers.append(int(found.group(1)))
        return sorted(numbers)

    def read(self, number):
        """V number: the message as a dict of its header fields (From, To,
        Subject, ...; as bytes) and its text, "text", which is the text
        stored, CR LF line ends."""
        shown = self.command(f"V {number}")
        head, sep, rest = shown.partition(b"\r\n\r\n")
        if not sep:
            raise SessionError(f"{self.call}: V {number} shows no message: {shown!r}")
        message = {}
        for row in head.split(b"\r\n"):
            name, colon, value = row.partition(b" : ")
            if colon:
                # V pads a To with a route with blanks.
                message[name.strip().decode("latin-1")] = value.rstrip(b" ")
        # The text follows a line saying how often it was read and an
        # empty line, and ends before "--- End of message#: N ...".
        counter = re.match(rb"\(This message has been read [^\r\n]*\)\.\r\n\r\n", rest)
        end = rest.rfind(b"\r\n         --- End of message#: %d " % number)
        if "From" not in message or not counter or end < 0:
            raise SessionError(f"{self.call}: V {number} is not a message as expected: {shown!r}")
        message["text"] = rest[counter.end():end]
        return message


def forward_messages(port, station, messages, timeout=30.0):
    """Logs in as the BBS station, which sends its SID (plain messages, no
    compression: FBB then takes them line by line), and forwards each of
    messages, (header, title, lines): the header "SP TO @ BBS < FROM $BID",
    which FBB accepts with "OK", the title, the text (R: lines first), and
    Ctrl-Z. Raises SessionError when FBB refuses one or does not answer."""
    with Session(port, station, timeout) as bbs:
        bbs._send_and_expect("[TST-1.0-H$]", FORWARD_PROMPT)
        for header, title, lines in messages:
            answer = bbs._send_and_expect(header, re.compile(rb"\r\n$"))
            if not FORWARD_ACCEPTED.search(answer):
                raise SessionError(f"{station}: FBB does not take '{header}': {answer!r}")
            bbs.sock.sendall(title.encode("latin-1") + b"\r")
            for line in lines:
                bbs.sock.sendall(line.encode("latin-1") + b"\r")
            bbs._send_and_expect("\x1a", FORWARD_PROMPT)
