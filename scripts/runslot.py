"""A slot of the machine for a run of scripts/run-system that a test starts
beside others: a namespace name, a /24 and a port that no other run holds.

A slot is numbered by the third number of its network (10.77.N). It is taken
with a lock file (/tmp/orvex-run-slots/N.lock, held while the taking process
lives) and only when nothing of an earlier run holds its parts: no address of
the host in 10.77.N.0/24 (a run killed with -9 leaves its link and route
behind, and two links in one /24 send the connections to the first), no
network namespace of its name, and a free port on 127.0.0.1. The port lies
below the machine's ephemeral ports, which any connection may take.
"""
import errno
import fcntl
import os
import socket
import subprocess

LOCK_DIR = "/tmp/orvex-run-slots"
PORT_BASE = 31000


class Slot:
    def __init__(self, number, prefix, lock_fd):
        self.number = number
        self.ns = "%s%d" % (prefix, number)
        self.net = "10.77.%d" % number
        self.port = PORT_BASE + number
        self._lock_fd = lock_fd

    def env(self):
        """The variables that give run-system this slot."""
        return {"ORVEX_RUN_NS": self.ns, "ORVEX_RUN_NET": self.net, "ORVEX_RUN_PORT": str(self.port)}


def _net_in_use(net):
    out = subprocess.run(["ip", "-4", "-o", "addr", "show", "to", net + ".0/24"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return out.strip() != ""


def ns_exists(ns):
    """Whether a network namespace of that name is in the list."""
    out = subprocess.run(["ip", "netns", "list"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    return any(line.split(" ")[0] == ns for line in out.splitlines())


def _port_in_use(port):
    # As the forwarder binds it (socat's reuseaddr): a connection's end in
    # TIME_WAIT does not hold it, a listener or a live connection does.
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port))
        return False
    except OSError as e:
        if e.errno != errno.EADDRINUSE:
            raise
        return True
    finally:
        s.close()


def take(first, count, prefix):
    """The first free slot of first .. first+count-1, held until this process
    ends; RuntimeError when none is free."""
    os.makedirs(LOCK_DIR, exist_ok=True)
    for number in range(first, first + count):
        fd = os.open(os.path.join(LOCK_DIR, "%d.lock" % number), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        slot = Slot(number, prefix, fd)
        if _net_in_use(slot.net) or ns_exists(slot.ns) or _port_in_use(slot.port):
            os.close(fd)
            continue
        return slot
    raise RuntimeError("no free run slot among 10.77.%d-%d (all held, or left by runs that were killed)"
                       % (first, first + count - 1))


if __name__ == "__main__":
    # runslot.py <first> <count> <prefix> <command> [<argument> ...]: runs the
    # command with a free slot of first .. first+count-1 in its environment
    # (ORVEX_RUN_NS, ORVEX_RUN_NET, ORVEX_RUN_PORT), held while it runs.
    import sys

    if len(sys.argv) < 5:
        sys.exit("usage: runslot.py <first> <count> <prefix> <command> [<argument> ...]")
    slot = take(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3])
    os.set_inheritable(slot._lock_fd, True)
    os.execvpe(sys.argv[4], sys.argv[4:], dict(os.environ, **slot.env()))
