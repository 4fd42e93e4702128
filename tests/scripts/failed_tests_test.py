#!/usr/bin/env python3
"""The test command's summary of a failed run: each failed test, its failed checks, and for a
shuffled whole run its seed and the command that replays that order."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "failed-tests.py"

LOG = """\
Start testing: Dec 16 17:00 UTC
----------------------------------------------------------
1/3 Testing: app_tests.whole
1/3 Test: app_tests.whole
Command: "/src/build/tests/app_tests" "--gtest_shuffle" "--gtest_brief=1"
Directory: /src/build/tests
"app_tests.whole" start time: Dec 16 17:00 UTC
Output:
----------------------------------------------------------
Shuffled with seed 4711
/src/tests/Velmora/app/ProgramPartsTest.cpp:94: Failure
Expected equality of these values:
  test::execWithin(std::chrono::seconds(10))
    Which is: 99
  0
[  FAILED  ] ProgramPartsTest.QtQuitEndsTheProgramAsAQuitSignalDoes (348 ms)
<end of output>
Test time =   9.80 sec
----------------------------------------------------------
Test Failed.
"app_tests.whole" end time: Dec 16 17:00 UTC
----------------------------------------------------------

2/3 Testing: QuitOnSignalsTest.TermAndIntEndTheEventLoopCleanly
2/3 Test: QuitOnSignalsTest.TermAndIntEndTheEventLoopCleanly
Command: "/src/build/tests/app_tests" "--gtest_filter=QuitOnSignalsTest.TermAndIntEndTheEventLoopCleanly"
Output:
----------------------------------------------------------
[       OK ] QuitOnSignalsTest.TermAndIntEndTheEventLoopCleanly (2 ms)
<end of output>
Test Passed.
----------------------------------------------------------

3/3 Testing: FilesTest.Something
3/3 Test: FilesTest.Something
Command: "/src/build/tests/platform_tests" "--gtest_filter=FilesTest.Something"
Output:
----------------------------------------------------------
/src/tests/platform/FilesTest.cpp:12: Failure
Value of: removed
  Actual: false
[  FAILED  ] FilesTest.Something (1 ms)
<end of output>
Test Failed.
"""


class FailedTestsTest(unittest.TestCase):
    def summary(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".log", delete=False) as log:
            log.write(text)
        result = subprocess.run([sys.executable, str(SCRIPT), log.name], capture_output=True,
                                text=True, check=False)
        pathlib.Path(log.name).unlink()
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_a_failed_whole_run_is_named_with_its_seed_and_replay_command(self):
        out = self.summary(LOG)
        self.assertIn("-- app_tests.whole", out)
        self.assertIn("shuffled with seed 4711", out)
        self.assertIn("scripts/with-pipewire.sh /src/build/tests/app_tests --gtest_shuffle "
                      "--gtest_random_seed=4711", out)
        self.assertIn("ProgramPartsTest.cpp:94: Failure", out)
        self.assertIn("Which is: 99", out)

    def test_a_failed_single_test_has_its_checks_and_no_seed(self):
        out = self.summary(LOG)
        section = out[out.index("-- FilesTest.Something"):]
        self.assertIn("FilesTest.cpp:12: Failure", section)
        self.assertNotIn("seed", section)

    def test_passed_tests_are_left_out(self):
        self.assertNotIn("TermAndInt", self.summary(LOG))

    def test_a_missing_log_is_an_error(self):
        result = subprocess.run([sys.executable, str(SCRIPT), "/nonexistent/LastTest.log"],
                                capture_output=True, text=True, check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("cannot read", result.stderr)


if __name__ == "__main__":
    unittest.main()
