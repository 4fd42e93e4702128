#!/usr/bin/env python3
"""The QmlLint check reads the model: a screen that reads Velmora.Model with every name spelt right
passes it, and the same screen with one name of the model misspelt fails it, naming that name.

    tests/scripts/qmllint_test.py QMLLINT SOURCE_DIR BUILD_DIR
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

FIXTURE = pathlib.Path(__file__).resolve().parent / "qmllint" / "ModelReader.qml"
ARGS = []

# What is misspelt: the text in the fixture, the same text misspelt, the name the check must report.
MISSPELLINGS = [
    ("a property", "ClipShelf.count", "ClipShelf.cuont", "cuont"),
    ("an operation", "ClipShelf.togglePin(", "ClipShelf.togglePinned(", "togglePinned"),
    ("an enumeration's value", "AppMode.Loop", "AppMode.Lop", "Lop"),
    ("a singleton", "CameraSwitch.mode", "CameraSwich.mode", "CameraSwich"),
    ("a signal's handler", "onRecordingChanged", "onRecordChanged", "onRecordChanged"),
    ("a type", "HotkeyRecorderModel {", "HotkeyRecordModel {", "HotkeyRecordModel"),
]


class QmlLintReadsTheModel(unittest.TestCase):

    def lint(self, text: str) -> subprocess.CompletedProcess:
        with tempfile.TemporaryDirectory() as folder:
            screen = pathlib.Path(folder) / FIXTURE.name
            screen.write_text(text)
            qmllint, source, build = ARGS
            return subprocess.run([sys.executable, str(pathlib.Path(source) / "scripts/qmllint.py"),
                                   qmllint, source, build, str(screen)],
                                  capture_output=True, text=True, check=False)

    def test_the_screen_spelt_right_passes(self):
        result = self.lint(FIXTURE.read_text())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("1 files, 0 warnings not excluded", result.stdout)

    def test_each_misspelt_name_of_the_model_fails(self):
        text = FIXTURE.read_text()
        for what, right, wrong, name in MISSPELLINGS:
            with self.subTest(what):
                self.assertEqual(text.count(right), 1, f"the fixture has no single {right}")
                result = self.lint(text.replace(right, wrong))
                self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn(name, result.stdout)


if __name__ == "__main__":
    ARGS = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main()
