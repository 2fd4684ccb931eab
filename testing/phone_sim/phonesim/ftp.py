"""The agent's FTP server: device port 21210 (control) and 21211 (passive data).

pyftpdlib serves the virtual root on an ephemeral 127.0.0.1 port that only
this process knows. An adb `tcp:21210` stream is bridged to that port.
PASV and EPSV replies are rewritten to announce 127.0.0.1 port 21211 (the
PC reaches it through its own forward); the real passive port waits until an
adb `tcp:21211` stream takes it and is bridged to it, and only one port waits
at a time (`PassiveQueue`). Login 8:8; the login folder is "/", where
"sdcard" leads to /storage/sdcard0, so the relative "sdcard/..." paths and
the absolute "/storage/..." paths name the same files. Only the commands
the program sends are served (`PROGRAM_COMMANDS`); any other, active mode
(PORT, EPRT) and listings included, is refused and logged as an error.

Threading: pyftpdlib runs its own IO loop thread. `PassiveQueue._cond`
guards the waiting port; bridges use two threads per stream.
"""

import logging
import re
import socket
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

from . import log

DEVICE_CONTROL_PORT = 21210
DEVICE_PASSIVE_PORT = 21211
USER = "8"
PASSWORD = "8"
# What the program's transfers send (libcurl): login, the walk to the folder
# and the folders it makes, passive mode, binary type, size, the transfer,
# the delete quote command and the goodbye. Anything else is refused and
# logged as a protocol error.
PROGRAM_COMMANDS = frozenset(("USER", "PASS", "PWD", "CWD", "MKD", "EPSV", "PASV", "TYPE",
                              "SIZE", "RETR", "STOR", "DELE", "QUIT"))


class PassiveQueue:
    """The passive port announced last, until a data connection takes it.

    Every data connection reaches the phone as the same device port 21211,
    with nothing that tells which FTP session it belongs to. So only one
    announced port waits at a time: a session's PASV/EPSV reply is held back
    while another session's port waits for its connection, and a data
    connection always meets the listener of the session it was announced
    to. (Handing queued ports out oldest first paired two sessions crosswise
    when their clients connected in the other order: one session's listener
    took the other's bytes before its STOR and closed, and that upload
    waited for an answer until the client gave up.)

    A client connects as soon as it reads the PASV answer, but the adb server
    may open that stream on the phone only after the session has ended (a
    download of a missing file: PASV, connect, RETR refused, QUIT). A session
    that ends with its port unclaimed therefore leaves a late connection
    due: the next data connection within LATE_SECONDS is that one and is
    closed, and no other session's port is announced before it came."""

    # A port nobody connects to (a client that gave up after PASV) is let go
    # after the time pyftpdlib's passive listener waits for it.
    STALE_SECONDS = 30.0
    # How long the connection of a session that ended is still expected.
    LATE_SECONDS = 5.0
    # What pop() answers for the late connection of a session that ended.
    SESSION_ENDED = 0

    def __init__(self):
        self._cond = threading.Condition()
        self._waiting = None   # (port, owner, since) or None; guarded by _cond
        self._late = []        # when each session ended with its port unclaimed; guarded by _cond

    def _late_due(self, now):
        self._late = [t for t in self._late if now - t < self.LATE_SECONDS]
        return bool(self._late)

    def offer(self, port, owner):
        """True when `port` is now the waiting one; False while another
        session's port, or a late connection, is still due (ask again later)."""
        with self._cond:
            now = time.monotonic()
            if self._late_due(now):
                return False
            if self._waiting is not None and self._waiting[1] is not owner and \
                    now - self._waiting[2] < self.STALE_SECONDS:
                return False
            self._waiting = (port, owner, now)
            self._cond.notify_all()
            return True

    def withdraw(self, owner):
        """The session ended: its port no longer waits, and its connection
        may still come."""
        with self._cond:
            if self._waiting is not None and self._waiting[1] is owner:
                self._waiting = None
                self._late.append(time.monotonic())
                self._cond.notify_all()

    def pop(self, timeout=5.0):
        """The waiting port; SESSION_ENDED for the late connection of a
        session that ended; None when nothing was announced within `timeout`."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                now = time.monotonic()
                if self._late_due(now):
                    self._late.pop(0)
                    return self.SESSION_ENDED
                if self._waiting is not None:
                    port = self._waiting[0]
                    self._waiting = None
                    return port
                if now >= deadline:
                    return None
                self._cond.wait(deadline - now)


def bridge(stream, sock, cut_after=None, stall_after=None, stall=None):
    """Copies bytes both ways between an adb stream and a socket until either ends.
    With `cut_after`, both ends are closed once that many bytes went to the PC.
    With `stall_after`, `stall()` is called (and waited for) once that many
    bytes came from the PC, before any more go on."""

    def host_to_socket():
        taken = 0
        while True:
            data = stream.read()
            if not data:
                try:
                    sock.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            try:
                if stall_after is not None and taken < stall_after <= taken + len(data):
                    head = stall_after - taken
                    sock.sendall(data[:head])
                    taken, data = stall_after, data[head:]
                    log.info("ftp", "fault ftpstall: data from the PC held after %d bytes" % stall_after)
                    stall()
                sock.sendall(data)
                taken += len(data)
            except OSError:
                return

    pump = threading.Thread(target=host_to_socket, name="bridge-in", daemon=True)
    pump.start()
    sent = 0
    try:
        while True:
            data = sock.recv(65536)
            if cut_after is not None and sent + len(data) >= cut_after:
                if cut_after > sent:
                    stream.write(data[:cut_after - sent])
                log.info("ftp", "fault ftpcut: data connection cut after %d bytes" % cut_after)
                stream.close()
                break
            sent += len(data)
            if not data or not stream.write(data):
                break
    except OSError:
        pass
    finally:
        sock.close()


class FtpServer:
    def __init__(self, phone, faults):
        self.phone = phone
        self.faults = faults
        self.passive = PassiveQueue()
        ftp_log = logging.getLogger("pyftpdlib")
        if not ftp_log.handlers:   # with a handler, pyftpdlib keeps its own set-up away
            ftp_log.addHandler(logging.StreamHandler())
        ftp_log.setLevel(logging.INFO if log.verbose else logging.WARNING)
        authorizer = DummyAuthorizer()
        authorizer.add_user(USER, PASSWORD, phone.root, perm="elradfmwMT")
        queue = self.passive
        # The port named in PASV/EPSV replies: the PC port forwarded to device
        # port 21211 (21211 on a real PC; tests with parallel phones move it).
        self.announced_port = DEVICE_PASSIVE_PORT
        server = self

        class Handler(FTPHandler):
            banner = "Zelvik assist FTP ready."
            permit_foreign_addresses = False

            def respond(self, resp, logfun=None):
                passive = None
                m = re.match(r"227 Entering passive mode \((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", resp)
                if m:
                    passive = int(m.group(5)) * 256 + int(m.group(6))
                    port = server.announced_port
                    announced = "227 Entering passive mode (127,0,0,1,%d,%d)." % (port // 256, port % 256)
                m = re.match(r"229 Entering extended passive mode \(\|\|\|(\d+)\|\)", resp)
                if m:
                    passive = int(m.group(1))
                    announced = "229 Entering extended passive mode (|||%d|)." % server.announced_port
                if passive is not None:
                    if self._closed:
                        return None
                    if not queue.offer(passive, self):
                        # Another session's port still waits for its connection.
                        self.ioloop.call_later(0.005, self.respond, resp, logfun)
                        return None
                    resp = announced
                if logfun is None:
                    return FTPHandler.respond(self, resp)
                return FTPHandler.respond(self, resp, logfun)

            def close(self):
                queue.withdraw(self)
                FTPHandler.close(self)

            def pre_process_command(self, line, cmd, arg):
                if cmd not in PROGRAM_COMMANDS:
                    log.error("ftp", "unexpected command %r" % line[:200])
                    self.respond('502 Command "%s" not available on this phone.' % cmd[:20])
                    return
                FTPHandler.pre_process_command(self, line, cmd, arg)

        Handler.authorizer = authorizer
        self.server = FTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.socket.getsockname()[1]
        self._thread = threading.Thread(target=self.server.serve_forever,
                                        kwargs={"timeout": 0.5, "handle_exit": False},
                                        name="ftp", daemon=True)

    def start(self):
        self._thread.start()

    def close(self):
        try:
            self.server.close_all()
        except Exception:
            pass

    def serve_control(self, stream):
        hold = self.faults.ftp_hold()
        if hold is not None:
            log.info("ftp", "fault ftphold: greeting held %.3f s" % hold)
            self.faults.hold_greeting(hold)
        try:
            sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        except OSError as err:
            log.error("ftp", "internal control port: %s" % err)
            return
        sock.settimeout(None)
        bridge(stream, sock)

    def serve_passive(self, stream):
        port = self.passive.pop()
        if port is None:
            log.error("ftp", "data connection to port %d without PASV/EPSV" % DEVICE_PASSIVE_PORT)
            return
        if port == PassiveQueue.SESSION_ENDED:
            log.info("ftp", "data connection of a session that has ended: closed")
            return
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        except OSError as err:
            # Its session's listener is gone (the session ended or gave up).
            log.info("ftp", "data connection: the session's listener is gone (%s)" % err)
            return
        sock.settimeout(None)
        bridge(stream, sock, self.faults.ftp_cut(), self.faults.ftp_stall(), self.faults.hold_upload)
