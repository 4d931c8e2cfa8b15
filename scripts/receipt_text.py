#!/usr/bin/env python3
"""Shows a printer module's receipt bytes as the receipt comes out of the printer.

Reads the bytes on standard input and writes them as text to standard output:
  ESC - 1 / ESC - 0   underline on / off (until turned off, over line ends)
  SO                  double width, shown bold, until DC4 or the line's end
  CR                  dropped (the printer starts each line at its left edge anyway)
  FF                  the page's end: an empty line
  other control bytes ^X (ESC as ^[, DEL as ^?), so that none reaches the terminal
Underline and bold are drawn only when standard output is a terminal; elsewhere the text
comes plain. Bytes from 0x80 up are the printer's characters and pass unchanged.
"""

import sys

ESC, SO, DC4, CR, LF, FF, DEL = 0x1B, 0x0E, 0x14, 0x0D, 0x0A, 0x0C, 0x7F
UNDERLINE_ON, UNDERLINE_OFF = b"\x1b[4m", b"\x1b[24m"
BOLD_ON, BOLD_OFF = b"\x1b[1m", b"\x1b[22m"
# The argument of ESC - : the digit or the number itself.
UNDERLINE_ARGUMENTS = {ord("1"): True, 1: True, ord("0"): False, 0: False}


class ReceiptText:
    """The rendering state, kept between the pieces of one stream."""

    def __init__(self, terminal):
        self.terminal = terminal
        self.underline = False
        self.bold = False
        self.line_start = True
        self.held = b""  # the start of an ESC - sequence cut by the end of a piece

    def _attribute(self, out, sequence):
        if self.terminal:
            out += sequence

    def _set_underline(self, out, on):
        if on != self.underline:
            self.underline = on
            self._attribute(out, UNDERLINE_ON if on else UNDERLINE_OFF)

    def _set_bold(self, out, on):
        if on != self.bold:
            self.bold = on
            self._attribute(out, BOLD_ON if on else BOLD_OFF)

    def _end_line(self, out):
        self._set_bold(out, False)
        out += b"\n"
        self.line_start = True

    def feed(self, data, final=False):
        """The text of the next piece of bytes; `final` at the stream's end."""
        data = self.held + data
        self.held = b""
        out = bytearray()
        i = 0
        while i < len(data):
            b = data[i]
            if b == ESC:
                rest = data[i + 1 : i + 3]
                if not final and len(rest) < 2 and rest in (b"", b"-"):
                    self.held = data[i:]  # its argument may come with the next piece
                    break
                if len(rest) == 2 and rest[0] == ord("-") and rest[1] in UNDERLINE_ARGUMENTS:
                    self._set_underline(out, UNDERLINE_ARGUMENTS[rest[1]])
                    i += 3
                    continue
            if b == SO:
                self._set_bold(out, True)
            elif b == DC4:
                self._set_bold(out, False)
            elif b == CR:
                pass
            elif b == LF:
                self._end_line(out)
            elif b == FF:
                if not self.line_start:
                    self._end_line(out)
                self._end_line(out)
            elif b < 0x20 or b == DEL:
                out += b"^" + bytes([b ^ 0x40])
                self.line_start = False
            else:
                out.append(b)
                self.line_start = False
            i += 1
        if final:
            # Nothing of the receipt's attributes stays on for what the terminal shows next.
            self._set_bold(out, False)
            self._set_underline(out, False)
        return bytes(out)


def render(data, terminal):
    """The whole text of a receipt's bytes."""
    return ReceiptText(terminal).feed(data, final=True)


def main():
    source = sys.stdin.buffer
    sink = sys.stdout.buffer
    text = ReceiptText(sys.stdout.isatty())
    while True:
        piece = source.read1(65536)
        if not piece:
            break
        sink.write(text.feed(piece))
        sink.flush()
    sink.write(text.feed(b"", final=True))
    sink.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
