#!/usr/bin/env python3
"""`make run APP=<tool>` for the production and service tools, on the build
under test: scripts/run-system starts the tool (through scripts/run-tool) on
a terminal of the test's own, under a root of the test's own, with a
namespace name (and so a lock) of its own. Each tool shows its first screen,
is ended as a person ends it (its menu's key, Ctrl-C, kill), and leaves
nothing behind: no process and no mount that names the root, no namespace
(the run's first process is gone), the lock free again.
"""
import os
import pty
import select
import shutil
import signal
import sys
import tempfile
import time
import unittest

from run_system_e2e_test import read

SOURCE = os.environ.get("ORVEX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ["ORVEX_BIN_DIR"]
TAG = os.getpid() % 10000
ENV = dict(os.environ, ORVEX_RUN_NS="otl%d" % TAG)
START_LIMIT = 120  # seconds; a sanitized build on a loaded machine starts slowly


def processes_naming(text):
    """Pids whose command line or environment names text."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        for part in ("cmdline", "environ"):
            try:
                with open("/proc/%s/%s" % (pid, part), "rb") as f:
                    if text.encode() in f.read():
                        found.append(int(pid))
                        break
            except OSError:
                pass
    return found


class ToolRun:
    """scripts/run-system <build> F <tool> on a pseudo-terminal."""

    def __init__(self, tool):
        self.dir = tempfile.mkdtemp(prefix="run-tool-test.")
        self.build = os.path.join(self.dir, "build")
        os.makedirs(self.build)
        os.symlink(os.path.abspath(BIN), os.path.join(self.build, "bin"))
        self.root = os.path.join(self.build, "root")
        self.output = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(os.path.join(SOURCE, "scripts", "run-system"),
                      ["run-system", self.build, "F", tool], ENV)

    def pump(self, wait=0.1):
        """Reads what the terminal has within wait; False once it has ended."""
        ready, _, _ = select.select([self.fd], [], [], wait)
        if ready:
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                time.sleep(wait)  # no busy loop in a caller still waiting for text
                return False
            if not chunk:
                return False
            self.output += chunk
        return True

    def wait_for(self, text, limit=START_LIMIT, count=1):
        end = time.monotonic() + limit
        while self.output.count(text.encode()) < count and time.monotonic() < end:
            self.pump()
        return self.output.count(text.encode()) >= count

    def send(self, keys):
        os.write(self.fd, keys.encode())

    def wait(self, limit=60):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            self.pump(0.05)
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                # What the run wrote last: the terminal hands it over after
                # the run ended, up to the end of the terminal (its processes
                # were the only holders).
                drained = time.monotonic() + limit
                while self.pump(0.1) and time.monotonic() < drained:
                    pass
                self.pid = 0
                return os.waitstatus_to_exitcode(status)
        return None

    def inner_pid(self):
        text = read(os.path.join(self.root, "var", "run", "run-tool.pid")).strip()
        return int(text) if text.isdigit() else None

    def close(self):
        if self.pid:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)
        shutil.rmtree(self.dir, ignore_errors=True)
        try:
            os.unlink("/tmp/%s.lock" % ENV["ORVEX_RUN_NS"])
        except OSError:
            pass


class RunToolTest(unittest.TestCase):
    def run_tool(self, tool, ready, end, after=None):
        run = ToolRun(tool)
        try:
            self.assertTrue(run.wait_for(ready), run.output.decode(errors="replace"))
            deadline = time.monotonic() + START_LIMIT
            while run.inner_pid() is None and time.monotonic() < deadline:
                run.pump()
            inner = run.inner_pid()
            self.assertIsNotNone(inner, run.output.decode(errors="replace"))
            end(run)
            status = run.wait()
            out = run.output.decode(errors="replace")
            self.assertEqual(status, 0, out)
            self.assertIn("run-tool: %s ended with status 0" % tool, out)
            # The namespaces lived as long as their first process.
            self.assertFalse(os.path.exists("/proc/%d" % inner), out)
            self.assertEqual(processes_naming(run.build), [], out)
            self.assertNotIn(run.root, read("/proc/self/mountinfo"))
            if after:
                after(run, out)
        finally:
            run.close()

    def test_production_tests_menu_and_x(self):
        def end(run):
            run.send("x")

        def after(run, out):
            self.assertIn("exit application", out)
            self.assertIn("ALL APPS CLOSED", out)
            self.assertNotIn("can't open /proc", out)
            self.assertFalse(os.path.exists(os.path.join(run.root, "var/lock/Vorn_prod_tests.lock")))
        self.run_tool("Vorn_prod_tests", "Select option", end, after)

    def test_audio_menu_and_ctrl_c(self):
        def end(run):
            run.send("a")
            self.assertTrue(run.wait_for("[h] brooklyn test", 30))
            run.send("\x03")

        def after(run, out):
            self.assertIn("exit application", out)
        self.run_tool("Vorn_prod_audio", "Select option", end, after)

    def test_recovery_menu_and_ctrl_c(self):
        def end(run):
            run.send("\x03")

        def after(run, out):
            self.assertIn("Exiting program", out)
            self.assertIn("no path outside %s was given to a system program" % run.root, out)
            self.assertIn("No OTA update needed", out)
        self.run_tool("vorn-recovery", "Start thread Rotary", end, after)

    def test_filebrowser_serves_and_exports_on_term(self):
        def end(run):
            log = os.path.join(run.root, "var/log/filebrowser.log")
            deadline = time.monotonic() + START_LIMIT
            while '"serving"' not in read(log) and time.monotonic() < deadline:
                run.pump()
            self.assertIn('"serving"', read(log))
            os.kill(run.pid, signal.SIGTERM)

        def after(run, out):
            settings = os.path.join(run.root, "mnt/settings/filebrowser")
            self.assertIn('"/settings/filebrowser"', read(os.path.join(settings, "cfg.json")))
            self.assertFalse(os.path.exists(os.path.join(settings, ".database.db")))
        self.run_tool("filebrowser-setup", "filebrowser-setup on a simulated", end, after)


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("run_tool_e2e_test: needs root (namespaces)", file=sys.stderr)
        sys.exit(1)
    unittest.main(verbosity=2)
