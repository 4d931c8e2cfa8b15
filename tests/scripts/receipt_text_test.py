#!/usr/bin/env python3
"""The demo's receipt filter: printer control bytes in, the receipt as printed out."""

import importlib.util
import os
import pty
import random
import subprocess
import sys
import tty
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "receipt_text.py")
spec = importlib.util.spec_from_file_location("receipt_text", SCRIPT)
receipt_text = importlib.util.module_from_spec(spec)
spec.loader.exec_module(receipt_text)

U, u = b"\x1b[4m", b"\x1b[24m"
B, b_ = b"\x1b[1m", b"\x1b[22m"

# The database service's built-in receipt, its fields filled in.
BUILT_IN = (
    b"\r\x0e\x1b-1Vantor\nDispense Receipt\x1b-0\x14\n" + b"=" * 20 + b"\n\nTransNo:  1\n"
    b"\x0e\x1b-1Volume: 10.00\x1b-0\x14\n\n" + b"=" * 20 + b"\n" * 7 + b"\x0c"
)

# (what, bytes, on a terminal, elsewhere)
CASES = [
    ("plain text", b"TransNo:  1\nName:  Demo\n", b"TransNo:  1\nName:  Demo\n", None),
    ("carriage returns dropped", b"\rA\r\nB\r", b"A\nB", None),
    ("underline over a line end", b"\x1b-1Vantor\nReceipt\x1b-0 x\n", U + b"Vantor\nReceipt" + u + b" x\n",
     b"Vantor\nReceipt x\n"),
    ("underline by the number", b"\x1b-\x01a\x1b-\x00b", U + b"a" + u + b"b", b"ab"),
    ("double width until DC4", b"\x0eBig\x14 small\n", B + b"Big" + b_ + b" small\n", b"Big small\n"),
    ("double width until the line's end", b"\x0eBig\nsmall\n", B + b"Big" + b_ + b"\nsmall\n", b"Big\nsmall\n"),
    ("the built-in receipt's head",
     b"\r\x0e\x1b-1Vantor\nDispense Receipt\x1b-0\x14\n",
     B + U + b"Vantor" + b_ + b"\nDispense Receipt" + u + b"\n", b"Vantor\nDispense Receipt\n"),
    ("a form feed after a line", b"end\n\x0c", b"end\n\n", None),
    ("a form feed in a line", b"end\x0cnext", b"end\n\nnext", None),
    ("other control bytes", b"a\x07b\x1bxc\x7f\td\x00", b"a^Gb^[xc^?^Id^@", None),
    ("an escape of another kind", b"\x1b-5\x1b!", b"^[-5^[!", None),
    ("an escape at the end", b"a\x1b-", b"a^[-", None),
    ("the printer's own characters", b"\xc3\xa9 \x8e\xff\n", b"\xc3\xa9 \x8e\xff\n", None),
    ("attributes left on are ended", b"\x0e\x1b-1open", B + U + b"open" + b_ + u, b"open"),
    ("nothing", b"", b"", None),
]


def strip_attributes(text):
    for sequence in (U, u, B, b_):
        text = text.replace(sequence, b"")
    return text


class ReceiptTextTest(unittest.TestCase):
    def test_rows_on_a_terminal_and_elsewhere(self):
        for what, data, terminal, plain in CASES:
            with self.subTest(what):
                self.assertEqual(receipt_text.render(data, terminal=True), terminal)
                self.assertEqual(receipt_text.render(data, terminal=False),
                                 plain if plain is not None else terminal)

    def test_the_built_in_receipt_shows_no_stray_characters(self):
        plain = receipt_text.render(BUILT_IN, terminal=False)
        self.assertTrue(plain.startswith(b"Vantor\nDispense Receipt\n===================="), plain)
        self.assertIn(b"\nVolume: 10.00\n", plain)
        # the rule, six empty lines, and the page's end as one more
        self.assertTrue(plain.endswith(b"=\n" + b"\n" * 6 + b"\n"), plain)
        for stray in (b"-1", b"-0", b"^", b"\r", b"\x0e", b"\x14", b"\x1b", b"\x0c"):
            self.assertNotIn(stray, plain)

    def test_any_bytes_in_any_pieces_give_no_control_byte_but_the_line_end(self):
        rng = random.Random(80)
        alphabet = b"\x1b-01\x00\x01\x0e\x14\r\n\x0c\x07\x7fab\x80\xff"
        for _ in range(3000):
            data = bytes(rng.choice(alphabet) for _ in range(rng.randrange(0, 24)))
            for terminal in (True, False):
                whole = receipt_text.render(data, terminal)
                cut = rng.randrange(0, len(data) + 1)
                pieces = receipt_text.ReceiptText(terminal)
                self.assertEqual(pieces.feed(data[:cut]) + pieces.feed(data[cut:]) + pieces.feed(b"", final=True),
                                 whole, data)
                text = strip_attributes(whole) if terminal else whole
                self.assertFalse([c for c in text if (c < 0x20 and c != 0x0A) or c == 0x7F], (data, whole))


class ReceiptTextProgramTest(unittest.TestCase):
    """The filter as demo.sh runs it: attributes only when its output is a terminal."""

    DATA = b"\r\x0e\x1b-1Vantor\nDispense Receipt\x1b-0\x14\n"

    def test_into_a_pipe_the_text_is_plain(self):
        done = subprocess.run([sys.executable, SCRIPT], input=self.DATA, capture_output=True, check=True)
        self.assertEqual(done.stdout, b"Vantor\nDispense Receipt\n")
        self.assertEqual(done.stderr, b"")

    def test_onto_a_terminal_it_is_underlined_and_bold(self):
        master, slave = pty.openpty()
        tty.setraw(slave)  # the bytes as written, no line-end translation
        with subprocess.Popen([sys.executable, SCRIPT], stdin=subprocess.PIPE, stdout=slave) as program:
            os.close(slave)
            program.communicate(self.DATA)
        shown = b""
        while True:
            try:
                piece = os.read(master, 4096)
            except OSError:  # the terminal's far end has closed
                break
            if not piece:
                break
            shown += piece
        os.close(master)
        self.assertEqual(program.returncode, 0)
        self.assertEqual(shown, B + U + b"Vantor" + b_ + b"\nDispense Receipt" + u + b"\n")


if __name__ == "__main__":
    unittest.main()
