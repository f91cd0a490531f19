"""A run of scripts/run-system seen from outside, as a person or CI sees it:
its terminal, a text client on its forwarded port, the order of its stop in
run-system.log, and what a run leaves behind on the machine.

Used by the test of run-system (tests/e2e/run_system_e2e_test.py) and by CI's
road of `make run` (scripts/run-road).
"""
import os
import pty
import re
import select
import signal
import socket
import subprocess
import threading
import time

import runslot

# The order of a stop, as run-system.log gives it ({ns}: the run's namespace,
# {app}: the device application that ran).
STOP_ORDER = [
    "run-system: stopping\n",
    "run-system: stopping {app}",
    "run-system: {app} ended",
    "run-system: stopping orvex-monitor",
    "run-system: stopping vorn-sim",
    "run-system: stopping the forwarder",
    "run-system: removing the network namespace {ns}",
    "run-system: stopped",
]


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def tail(path, lines=40):
    """The last lines of a file, for a failure message."""
    text = read(path)
    if not text:
        return "(%s: empty or missing)" % path
    return "--- last lines of %s:\n%s" % (path, "\n".join(text.splitlines()[-lines:]))


def wait_for(pred, limit, step=0.2):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(step)
    return pred()


def ancestors():
    """This process and the processes it runs under."""
    pids = set()
    pid = os.getpid()
    while pid > 1 and pid not in pids:
        pids.add(pid)
        try:
            with open("/proc/%d/stat" % pid) as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            break
    return pids


def processes_of(path, exclude=()):
    """Pids of processes whose command line or program file names path (a
    folder names its contents)."""
    found = []
    needle = path.encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) in exclude:
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read()
        except OSError:
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % pid).encode()
        except OSError:
            exe = b""
        if needle in cmdline or exe.startswith(needle):
            found.append(int(pid))
    return found


def describe(pids):
    return ["%d: %s" % (p, read("/proc/%d/cmdline" % p).replace("\0", " ").strip()) for p in pids]


def port_open(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def forwarders(port):
    """Pids of socat forwarders of a run on port."""
    listen = "TCP-LISTEN:%d," % port
    return [p for p in processes_of("socat") if listen in read("/proc/%d/cmdline" % p).replace("\0", " ")]


def link_exists(name):
    return subprocess.run(["ip", "link", "show", name], capture_output=True).returncode == 0


def leftovers(ns, port, path, exclude=()):
    """What a run on namespace ns and port, of the tree at path, left behind
    (empty when nothing): programs, the namespace, the host's link, the
    forwarder, the port, the machine's pid file."""
    left = []
    pids = processes_of(path, exclude)
    if pids:
        left.append("processes of %s: %s" % (path, describe(pids)))
    if runslot.ns_exists(ns):
        left.append("the network namespace %s" % ns)
    if link_exists(ns + "0"):
        left.append("the host's link %s0" % ns)
    socats = forwarders(port)
    if socats:
        left.append("the forwarder: %s" % describe(socats))
    if port_open(port):
        left.append("a listener on 127.0.0.1:%d" % port)
    if os.path.exists("/tmp/%s.pid" % ns):
        left.append("the pid file /tmp/%s.pid" % ns)
    return left


def stop_order_problem(log, ns, app):
    """None when run-system.log holds the steps of a stop in order, else what
    is missing or out of order."""
    at = 0
    for step in STOP_ORDER:
        step = step.format(app=app, ns=ns)
        found = log.find(step, at)
        if found < 0:
            return "missing or out of order: %r" % step
        at = found + len(step)
    return None


# The signals a command typed in a terminal starts with at their defaults
# (Python itself ignores SIGPIPE and SIGXFSZ).
TERMINAL_SIGNALS = (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGTERM, signal.SIGPIPE, signal.SIGXFSZ)


class Terminal:
    """A command on a pseudo-terminal of its own, as typed in a terminal."""

    def __init__(self, argv, env, cwd=None):
        self.output = b""
        self.status = None
        self.closing = False
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # As a shell on a terminal starts a command, whatever this
            # process inherited: an ignored signal stays ignored across exec
            # (a background job of a script has INT and QUIT ignored, and
            # Ctrl-C on the terminal would do nothing), and a blocked one
            # stays blocked.
            for sig in TERMINAL_SIGNALS:
                signal.signal(sig, signal.SIG_DFL)
            signal.pthread_sigmask(signal.SIG_SETMASK, [])
            if cwd:
                os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        # Never blocked in read: a read in progress would keep the terminal
        # open past close().
        while not self.closing:
            if not select.select([self.fd], [], [], 0.1)[0]:
                continue
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk

    def type(self, data):
        os.write(self.fd, data)

    def close(self):
        """Closes the terminal, as a terminal window closes."""
        self.closing = True
        self.reader.join()
        os.close(self.fd)

    def ended(self):
        """Whether the command has ended (its wait status is kept)."""
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
        return self.status is not None

    def wait(self, limit):
        """Whether the command ended within limit seconds."""
        return wait_for(self.ended, limit, 0.1)


def text_request(port, line, expect, limit):
    """Sends one text command line to 127.0.0.1:port and reads until a line
    of the answer matches the regular expression expect; returns the match,
    or raises TimeoutError naming the request and what came back."""
    deadline = time.monotonic() + limit
    got = b""
    with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
        s.sendall(line.encode() + b"\r\n")
        pattern = re.compile(expect.encode())
        while time.monotonic() < deadline:
            s.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                chunk = s.recv(4096)
            except socket.timeout:
                break
            if not chunk:
                break
            got += chunk
            match = pattern.search(got)
            if match:
                return match
    raise TimeoutError("no answer matching %r to %r within %d s (got %r)" % (expect, line, limit, got[-300:]))
