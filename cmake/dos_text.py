#!/usr/bin/env python3
"""Text files for the DOS archive: code page 437, CR LF, short lines.

  dos_text.py OUT TEXT [--most-lines N] [--most-columns N] [--ascii]
      the text file TEXT as it is, with CR LF line ends, checked against the
      limits: at most 79 columns unless told (a FILE_ID.DIZ: at most 10
      lines of 45 columns, plain ASCII).

Fails, writing nothing, on a character that code page 437 cannot show (or,
with --ascii, on any beyond ASCII), on a control character, and on a line
longer than the limit.
"""
import argparse
import sys

MOST_COLUMNS = 79


class Fault(Exception):
    pass


def check_characters(lines, source, ascii_only):
    for number, line in enumerate(lines, 1):
        for character in line:
            if " " <= character and character != "\x7f" and ord(character) < 0x80:
                continue
            where = f"{source}:{number}: U+{ord(character):04X} {character!r}"
            if ord(character) < 0x20 or character == "\x7f":
                raise Fault(f"{where}: a control character")
            if ascii_only:
                raise Fault(f"{where}: not plain ASCII")
            try:
                character.encode("cp437")
            except UnicodeEncodeError:
                raise Fault(f"{where}: code page 437 cannot show it") from None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("output")
    parser.add_argument("source")
    parser.add_argument("--most-lines", type=int)
    parser.add_argument("--most-columns", type=int, default=MOST_COLUMNS)
    parser.add_argument("--ascii", action="store_true")
    args = parser.parse_args()
    try:
        with open(args.source, encoding="utf-8") as f:
            text = f.read().splitlines()
        check_characters(text, args.source, args.ascii)
        for number, line in enumerate(text, 1):
            if len(line) > args.most_columns:
                raise Fault(f"{args.source}:{number}: {len(line)} columns, at most {args.most_columns}: {line}")
        if args.most_lines is not None and len(text) > args.most_lines:
            raise Fault(f"{args.source}: {len(text)} lines, at most {args.most_lines}")
        with open(args.output, "wb") as f:
            f.write("".join(line + "\r\n" for line in text).encode("cp437"))
    except Fault as fault:
        print(f"dos_text.py: {fault}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
