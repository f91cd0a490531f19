#!/usr/bin/env python3
"""scripts/test-summary on the reports of made-up runs: what it counts, what
it names, and when it fails the run, with and without --strict."""

import importlib.machinery
import importlib.util
import io
import os
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "test-summary")
_loader = importlib.machinery.SourceFileLoader("test_summary", SCRIPT)
summary = importlib.util.module_from_spec(importlib.util.spec_from_loader("test_summary", _loader))
_loader.exec_module(summary)

README = """# Project

### Skips CI allows

- `Radio.*`: no radio on a build machine
- `Disk.Eject`: the machine has no drive

## Next section

- `Net.Veth`: an item of another section allows nothing
"""


def case(suite, name, body=""):
    return (f'<testcase name="{name}" file="t.cpp" line="1" status="run" result="{"skipped" if "<skipped" in body else "completed"}" '
            f'time="0" classname="{suite}">{body}</testcase>')


def skipped(reason):
    return f'<skipped message="t.cpp:2&#x0A;{reason}"><![CDATA[t.cpp:2\n{reason}]]></skipped>'


FAILED = '<failure message="t.cpp:6&#x0A;Expected equality" type=""><![CDATA[t.cpp:6\nExpected equality]]></failure>'


def report(*cases):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<testsuites name="AllTests"><testsuite name="S">'
            + "".join(cases) + "</testsuite></testsuites>\n")


class TestSummary(unittest.TestCase):
    def run_summary(self, reports, strict):
        """(exit status, output lines) on a build holding reports: {test: xml or None (no report)}."""
        with tempfile.TemporaryDirectory() as build:
            with open(os.path.join(build, "test-reports.list"), "w") as f:
                for test, xml in reports.items():
                    path = os.path.join(build, "test-reports", test.replace("/", "--") + ".xml")
                    f.write(f"{test}\t{path}\n")
                    if xml is not None:
                        os.makedirs(os.path.dirname(path), exist_ok=True)
                        with open(path, "w") as r:
                            r.write(xml)
            readme = os.path.join(build, "README.md")
            with open(readme, "w") as f:
                f.write(README)
            out = io.StringIO()
            status = summary.summarize(build, readme, strict, out)
            return status, out.getvalue().splitlines()

    def test_runs(self):
        passing = report(case("Mixer", "Gain"), case("Mixer", "Mute"))
        rows = [
            # name, reports, strict, exit status, last line, a line the output holds
            ("no skips", {"mixer_test": passing}, True, 0, "Skipped tests: 0", None),
            ("an allowed skip", {"radio_test/0": report(case("Radio", "Tune", skipped("no radio"))),
                                 "mixer_test": passing},
             True, 0, "Skipped tests: 1 (Radio.Tune)", "SKIPPED radio_test/0: Radio.Tune (allowed): no radio"),
            ("an unlisted skip", {"mixer_test": report(case("Mixer", "Gain"), case("Mixer", "Panel", skipped("vorn-sim not available")))},
             True, 1, "Skipped tests: 1 (Mixer.Panel)", "SKIPPED mixer_test: Mixer.Panel: vorn-sim not available"),
            ("an unlisted skip outside CI", {"mixer_test": report(case("Mixer", "Panel", skipped("why")))},
             False, 0, "Skipped tests: 1 (Mixer.Panel)", None),
            ("an item of another section", {"net_test": report(case("Net", "Veth", skipped("no root")))},
             True, 1, "Skipped tests: 1 (Net.Veth)", None),
            ("a disabled test", {"mixer_test": report(case("Mixer", "Gain"),
                                                      '<testcase name="DISABLED_Hum" status="notrun" result="suppressed" classname="Mixer" />')},
             True, 1, "Skipped tests: 1 (Mixer.DISABLED_Hum)", "SKIPPED mixer_test: Mixer.DISABLED_Hum: disabled (DISABLED_ in its name)"),
            ("a failing test", {"mixer_test": report(case("Mixer", "Gain", FAILED))},
             False, 1, "Skipped tests: 0", "FAILED mixer_test: Mixer.Gain: Expected equality"),
            ("a skip and a failure", {"disk_test": report(case("Disk", "Eject", skipped("no drive"))),
                                      "mixer_test": report(case("Mixer", "Gain", FAILED))},
             True, 1, "Skipped tests: 1 (Disk.Eject)", None),
            ("a program that left no report", {"mixer_test": passing, "crash_test": None},
             True, 1, "Skipped tests: 0", "NO REPORT crash_test: the program did not run to its end"),
            ("a report cut short", {"mixer_test": passing[:60]}, True, 1, "Skipped tests: 0", None),
        ]
        for name, reports, strict, status, last, line in rows:
            with self.subTest(name):
                got, out = self.run_summary(reports, strict)
                self.assertEqual(got, status, out)
                self.assertEqual(out[-1], last)
                if line is not None:
                    self.assertIn(line, out)


if __name__ == "__main__":
    unittest.main()
