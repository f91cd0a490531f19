#!/usr/bin/env python3
"""`make run` as a person uses it, on the build under test.

The system is started through make, as `make run` starts it, with a recipe
of the same shape (make runs scripts/run-system and waits for it), on a
namespace name, network and port of the test's own, so a person's run on the
machine goes on. Each stop must run in order (vorn-f-app and its exit
handler first, then the monitor and the services, the simulated board, the
forwarder, the network) and leave nothing behind:

  * Ctrl-C typed on the terminal (of a test that ignores INT itself);
  * TERM to make, started from a script as a background job (which ignores
    INT), while a second start is refused and names the first run;
  * kill -9 of the run: the next start cleans up what it left and says so in
    one line; then its terminal closes (HUP);
  * kill -9 of the run, then run-system --clean-up: what it left is removed
    and nothing started, whatever model and application the environment
    names.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("ORVEX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BIN = os.environ["ORVEX_BIN_DIR"]
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import runslot  # noqa: E402
import runwatch  # noqa: E402
from runwatch import Terminal, processes_of, read, wait_for  # noqa: E402

# A namespace name, network and port that no other run on the machine holds.
SLOT = runslot.take(200, 50, "ort")
ENV = dict(os.environ, **SLOT.env())
NS = ENV["ORVEX_RUN_NS"]
PORT = int(ENV["ORVEX_RUN_PORT"])
RUN_PID = "/tmp/%s.pid" % NS
START_LIMIT = 240  # seconds; a sanitized build on a loaded two-core machine starts slowly
# The overall deadline of anything else that is expected to happen (a stop, a
# line of output, a service coming up): the wait ends as soon as it happens.
LIMIT = 120


def netns_exists():
    return runslot.ns_exists(NS)


def port_open():
    return runwatch.port_open(PORT)


class RunSystem(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="run-system-e2e.")
        # The services run under a user id of their own (scripts/ipc-ns-run):
        # they must reach the root below this folder, as under build/release.
        os.chmod(cls.dir, 0o755)
        cls.build = os.path.join(cls.dir, "build")
        os.makedirs(cls.build)
        os.symlink(BIN, os.path.join(cls.build, "bin"))
        cls.root = os.path.join(cls.build, "root")
        cls.logdir = os.path.join(cls.root, "var", "log")
        cls.makefile = os.path.join(cls.dir, "Makefile")
        with open(cls.makefile, "w") as f:
            f.write("MODEL ?= F\nAPP ?=\nrun:\n\t@%s/scripts/run-system %s $(MODEL) $(APP)\n" % (SOURCE, cls.build))

    @classmethod
    def tearDownClass(cls):
        # Whatever a failed step left running.
        try:
            os.kill(int(read(RUN_PID)), signal.SIGTERM)
            wait_for(lambda: not os.path.exists(RUN_PID), 60)
        except (ValueError, OSError):
            pass
        for pid in processes_of(cls.build):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        subprocess.run(["ip", "netns", "del", NS], capture_output=True)
        for suffix in (".lock", ".state", ".pid"):
            try:
                os.remove("/tmp/" + NS + suffix)
            except OSError:
                pass
        subprocess.run(["rm", "-rf", cls.dir])

    def make(self):
        return ["make", "-s", "-f", self.makefile, "run"]

    def fresh_logs(self):
        for name in ("run-system.log", "orvex-monitor.log"):
            try:
                os.remove(os.path.join(self.logdir, name))
            except OSError:
                pass

    def monitor_log(self):
        return read(os.path.join(self.logdir, "orvex-monitor.log"))

    def wait_started(self):
        self.assertTrue(wait_for(lambda: "Start mainloop" in self.monitor_log(), START_LIMIT),
                        "the device application did not start:\n" + read(os.path.join(self.logdir, "run-system.log")))

    def assert_stopped_in_order(self, app="vorn-f-app"):
        # The run removes its pid file just before it says "stopped": a
        # caller that waited for the pid file may be a moment early.
        path = os.path.join(self.logdir, "run-system.log")
        wait_for(lambda: "run-system: stopped" in read(path), LIMIT)
        log = read(path)
        problem = runwatch.stop_order_problem(log, NS, app)
        self.assertIsNone(problem, "%s\n%s" % (problem, log))
        # The exit handler ran to its end (outputs muted, settings saved).
        if app == "hwtest_f":
            self.assertRegex(self.monitor_log(), r"Application hwtest_f\(PID:\d+\) exited with status 0")
            self.assertTrue(os.path.exists(os.path.join(self.root, "mnt", "settings", "saved.bin")))
        else:
            self.assertIn("end exit handler", self.monitor_log())
            self.assertTrue(os.path.exists(os.path.join(self.root, "mnt", "settings", "vorn.sav")))
        self.assert_nothing_left()

    def start_and_kill(self):
        """A run, started and then killed with -9: what it left stays behind."""
        self.fresh_logs()
        run = subprocess.Popen([SOURCE + "/scripts/run-system", self.build], env=ENV, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.wait_started()
        run.kill()
        run.wait()
        return run

    def assert_nothing_left(self):
        # What CI's road checks too: programs of the build, the namespace,
        # the host's link, the forwarder, the port, the pid file.
        mine = runwatch.ancestors()

        def left():
            return runwatch.leftovers(NS, PORT, self.build, mine)

        self.assertTrue(wait_for(lambda: not left(), LIMIT), "the run left " + "; ".join(left()))

    def test_1_ctrl_c_on_the_terminal(self):
        self.fresh_logs()
        # Started by a background job of a script (as CI may be), which
        # ignores INT: the command on the terminal still stops on Ctrl-C.
        previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
        try:
            term = Terminal(self.make(), ENV)
        finally:
            signal.signal(signal.SIGINT, previous)
        self.wait_started()
        term.type(b"\x03")
        self.assertTrue(term.wait(LIMIT), "make did not end after Ctrl-C")
        self.assertTrue(wait_for(lambda: b"run-system: stopped" in term.output, LIMIT),
                        term.output.decode(errors="replace"))
        term.close()
        self.assert_stopped_in_order()

    def test_2_term_to_a_background_job_of_a_script(self):
        self.fresh_logs()
        # A script's background job: INT and QUIT ignored, no terminal; and
        # SIGPIPE ignored, as a Python parent leaves it.
        make = subprocess.Popen(self.make(), env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True,
                                preexec_fn=lambda: (signal.signal(signal.SIGINT, signal.SIG_IGN),
                                                    signal.signal(signal.SIGQUIT, signal.SIG_IGN),
                                                    signal.signal(signal.SIGPIPE, signal.SIG_IGN)))
        self.wait_started()
        # The run tells when the device answers a client on the forwarded port.
        run_log = os.path.join(self.logdir, "run-system.log")
        self.assertTrue(wait_for(lambda: "the device answers on 127.0.0.1:%d" % PORT in read(run_log), LIMIT),
                        read(run_log))
        first = read(RUN_PID).strip()
        second = subprocess.run([SOURCE + "/scripts/run-system", self.build], env=ENV, capture_output=True,
                                text=True, timeout=LIMIT)
        self.assertEqual(second.returncode, 1)
        self.assertIn("127.0.0.1:%d is held by another run (pid %s" % (PORT, first), second.stderr)
        self.assertEqual(read(RUN_PID).strip(), first, "the refused start touched the first run")
        make.send_signal(signal.SIGINT)  # ignored by a background job
        make.send_signal(signal.SIGTERM)
        # make passes TERM on, waits for the run to stop, then ends by the signal.
        self.assertIn(make.wait(LIMIT), (0, -signal.SIGTERM))
        self.assert_stopped_in_order()

    def test_4_model_u_runs_vorn_u_app_and_the_other_build_sleeps(self):
        self.fresh_logs()
        make = subprocess.Popen(self.make() + ["MODEL=U"], env=ENV, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.wait_started()
        self.assertTrue(wait_for(lambda: "Vorn_F go to sleep" in self.monitor_log(), LIMIT), self.monitor_log()[-3000:])
        self.assertIn("Vorn_U detected", self.monitor_log())
        self.assertEqual(read(os.path.join(self.root, "tmp", "dev_type")), "eVORNMCU_Type_U")
        self.assertIn('"device": "vorn-u"', read(os.path.join(self.root, "var", "volatile", "orvexid.json")))
        make.send_signal(signal.SIGTERM)
        self.assertIn(make.wait(LIMIT), (0, -signal.SIGTERM))
        self.assert_stopped_in_order("vorn-u-app")

    def test_5_app_hwtest_f_runs_in_place_of_the_device_applications(self):
        self.assertTrue(os.path.exists(os.path.join(BIN, "hwtest_f")), "hwtest_f is not built")
        self.fresh_logs()
        make = subprocess.Popen(self.make() + ["APP=hwtest_f"], env=ENV, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.wait_started()
        self.assertIn("[app]: Start mainloop", self.monitor_log())
        run_log = os.path.join(self.logdir, "run-system.log")
        self.assertTrue(wait_for(lambda: "hwtest_f has started" in read(run_log), LIMIT), read(run_log))
        apps = read(os.path.join(self.root, "opt", "orvexapps.json"))
        self.assertIn('"filename":"hwtest_f"', apps)
        self.assertNotIn("vorn-f-app", apps)
        self.assertNotIn("vorn-u-app", apps)
        self.assertEqual(read(os.path.join(self.root, "tmp", "dev_type")), "eVORNMCU_Type_F")
        # The run writes the identity the device application would, so the
        # communication service runs beside the test application.
        self.assertTrue(wait_for(lambda: "Communication active" in self.monitor_log(), LIMIT),
                        self.monitor_log()[-3000:])
        make.send_signal(signal.SIGTERM)
        self.assertIn(make.wait(LIMIT), (0, -signal.SIGTERM))
        self.assert_stopped_in_order("hwtest_f")

    def test_3_a_run_killed_with_9_is_cleaned_up_by_the_next_which_then_stops_on_hangup(self):
        run = self.start_and_kill()
        # Its programs, its namespace and its forwarder stay behind.
        self.assertTrue(netns_exists())
        self.assertTrue(port_open())
        self.assertNotEqual(processes_of(self.build), [])

        self.fresh_logs()
        # Typed in a shell on a terminal; the terminal is then closed.
        term = Terminal(["sh", "-c", " ".join(self.make()) + "; :"], ENV)
        self.wait_started()
        # The terminal's output is read by a thread of its own: the line,
        # printed before the start, may still be on its way.
        self.assertTrue(wait_for(lambda: b"cleaned up" in term.output, LIMIT), term.output.decode(errors="replace"))
        lines = [l for l in term.output.decode(errors="replace").splitlines() if "cleaned up" in l]
        self.assertEqual(len(lines), 1, term.output.decode(errors="replace"))
        self.assertIn("a run that ended without stopping (pid %d)" % run.pid, lines[0])
        self.assertIn("its programs", lines[0])
        self.assertIn("the namespace " + NS, lines[0])
        self.assertIn("the forwarder", lines[0])
        term.close()
        self.assertTrue(term.wait(LIMIT), "the shell did not end on hangup")
        self.assertTrue(wait_for(lambda: not os.path.exists(RUN_PID), LIMIT), "the run did not stop on hangup")
        self.assert_stopped_in_order()

    def test_6_a_run_whose_network_or_port_another_holds_does_not_start(self):
        link = NS + "x"
        net = ENV["ORVEX_RUN_NET"]

        def hold_network():
            subprocess.run(["ip", "link", "add", link, "type", "veth", "peer", "name", link + "p"], check=True)
            subprocess.run(["ip", "addr", "add", net + ".1/24", "dev", link], check=True)
            return lambda: subprocess.run(["ip", "link", "del", link], capture_output=True)

        def hold_port():
            # A connection whose own end is the port: no listener names it.
            server = socket.socket()
            server.bind(("127.0.0.1", 0))
            server.listen()
            client = socket.socket()
            client.bind(("127.0.0.1", PORT))
            client.connect(server.getsockname())
            accepted, _ = server.accept()
            return lambda: [s.close() for s in (accepted, client, server)]

        cases = [
            (hold_network, "run-system: %s.0/24 is already on %s of this machine" % (net, link)),
            (hold_port, "run-system: the forwarder of 127.0.0.1:%d did not start: " % PORT),
        ]
        for hold, said in cases:
            with self.subTest(said=said):
                release = hold()
                try:
                    run = subprocess.run([SOURCE + "/scripts/run-system", self.build], env=ENV,
                                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=START_LIMIT)
                finally:
                    release()
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(said, run.stdout + run.stderr)
                self.assert_nothing_left()

    def test_7_clean_up_alone_removes_what_a_killed_run_left(self):
        # What scripts/run-road calls after it had to KILL a run: the
        # namespace and the forwarder go, not only their names.
        run = self.start_and_kill()
        self.assertTrue(netns_exists())
        self.assertTrue(port_open())
        rows = [
            # name, what its line says (None: no line), the environment of a caller's run
            ("after the kill, a tool's run exported",
             "run-system: cleaned up after a run that ended without stopping (pid %d):" % run.pid,
             {"ORVEX_RUN_APP": "Vorn_prod_tests"}),
            ("with nothing left, a Vorn U's tool run exported", None,
             {"ORVEX_RUN_APP": "Vorn_prod_tests", "ORVEX_RUN_MODEL": "U"}),
            ("with nothing left", None, {}),
        ]
        for name, said, exported in rows:
            with self.subTest(name):
                clean = subprocess.run([SOURCE + "/scripts/run-system", "--clean-up", self.build],
                                       env=dict(ENV, **exported),
                                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=START_LIMIT)
                self.assertEqual(clean.returncode, 0, clean.stdout + clean.stderr)
                if said is None:
                    self.assertEqual(clean.stdout, "")
                else:
                    self.assertIn(said, clean.stdout)
                    self.assertIn("the namespace " + NS, clean.stdout)
                    self.assertIn("the forwarder", clean.stdout)
                # (A program it had to KILL may still be on its way out: the
                # namespace and the forwarder never leave on their own.)
                self.assert_nothing_left()


if __name__ == "__main__":
    unittest.main(verbosity=2)
