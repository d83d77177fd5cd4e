#!/usr/bin/env python3
"""Text files for the DOS archive: code page 437, CR LF, short lines.

  dos_text.py manual OUT MARKDOWN [MARKDOWN#Heading ...]
      the DOS sysop's manual as plain text: the first document whole, then
      each named section of the others (its heading and everything under it),
      headings underlined, paragraphs and lists filled to 78 columns, code
      indented, tables as columns or, when they are too wide, row by row.
  dos_text.py plain OUT TEXT [--most-lines N] [--most-columns N] [--ascii]
      a text file as it is, with CR LF line ends, checked against the limits
      (a FILE_ID.DIZ: at most 10 lines of 45 columns, plain ASCII).

Fails, writing nothing, on a character that code page 437 cannot show (or,
with --ascii, on any beyond ASCII), on a control character, and on a line
longer than the limit (79 columns for the manual).
"""
import argparse
import re
import sys
import textwrap

WIDTH = 78          # filled text
MOST_COLUMNS = 79   # any line of the manual
CODE_INDENT = "    "


class Fault(Exception):
    pass


def check_characters(lines, source, ascii_only):
    for number, line in enumerate(lines, 1):
        for character in line:
            if character == "\t" or (" " <= character and character != "\x7f" and ord(character) < 0x80):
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


def inline(text):
    """Markdown's inline marks dropped: code spans, emphasis, links' targets."""
    text = re.sub(r"!?\[((?:[^\]`]|`[^`]*`)*)\]\([^)\s]*\)", r"\1", text)
    # A code span that starts or ends with a blank keeps it, between quotes.
    text = re.sub(r"(`+)(.+?)\1", lambda m: f'"{m.group(2)}"' if m.group(2) != m.group(2).strip() else m.group(2),
                  text)
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    text = re.sub(r"(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*])", r"\1", text)
    return text.replace("\\|", "|")


def fill(text, first_indent, rest_indent):
    return textwrap.wrap(inline(text), WIDTH, initial_indent=first_indent, subsequent_indent=rest_indent,
                         break_long_words=False, break_on_hyphens=False) or [first_indent.rstrip()]


def table_cells(line):
    cells = [cell.strip() for cell in re.split(r"(?<!\\)\|", line.strip().strip("|"))]
    return [inline(cell) for cell in cells]


def render_table(rows):
    header, body = rows[0], [row for row in rows[2:]]
    widths = [max(len(row[i]) if i < len(row) else 0 for row in [header] + body) for i in range(len(header))]
    if sum(widths) + 2 * (len(widths) - 1) <= WIDTH:
        out = []
        for row in [header, ["-" * w for w in widths]] + body:
            out.append("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
        return out
    # Narrow columns after a wide first one: the first filled, the rest beside it.
    first = WIDTH - sum(widths[1:]) - 2 * (len(widths) - 1)
    if first >= WIDTH // 2:
        out = []
        for row in [header, ["-" * first] + ["-" * w for w in widths[1:]]] + body:
            wrapped = textwrap.wrap(row[0], first, subsequent_indent="  ", break_long_words=False,
                                    break_on_hyphens=False) or [""]
            rest = "  ".join(cell.rjust(widths[i + 1]) for i, cell in enumerate(row[1:]))
            out.append((wrapped[0].ljust(first) + "  " + rest).rstrip())
            out.extend(wrapped[1:])
        return out
    # Too wide for columns: each row a block, its first cell leading.
    out = []
    for row in body:
        out += fill(row[0], "", "")
        for name, cell in zip(header[1:], row[1:]):
            if cell:
                out += fill(f"{name}: {cell}", "    ", "      ")
        out.append("")
    return out[:-1]


def render(lines):
    """Markdown (the subset the docs use) to plain text lines."""
    out = []
    paragraph = []      # (first indent, rest indent, text)
    code_from = None    # the indent a code block inside a list keeps
    fenced = False
    list_indent = 0     # where the current list item's text starts
    previous_blank = True

    def flush():
        if paragraph:
            first, rest, text = paragraph[0]
            out.extend(fill(text, first, rest))
            paragraph.clear()

    def blank():
        if out and out[-1] != "":
            out.append("")

    i = 0
    while i < len(lines):
        line = lines[i].expandtabs(4).rstrip()
        i += 1
        if re.match(r"^\s*(```|~~~)", line):
            flush()
            if not fenced:
                blank()
            fenced = not fenced
            if not fenced:
                out.append("")
            previous_blank = not fenced
            continue
        if fenced:
            out.append(CODE_INDENT + line)
            continue
        if not line.strip():
            flush()
            if code_from is None:
                blank()
            else:
                out.append("")
            previous_blank = True
            continue
        indent = len(line) - len(line.lstrip())
        # An indented block: after a blank line, four columns past the text it sits in.
        if (previous_blank or code_from is not None) and indent >= list_indent + 4 and \
                not re.match(r"^\s*([-*]|\d+\.)\s", line[list_indent:] if code_from is None else ""):
            flush()
            if code_from is None:
                blank()
                code_from = list_indent + 4
            out.append(CODE_INDENT + " " * list_indent + line[code_from:])
            previous_blank = False
            continue
        if code_from is not None:
            while out and out[-1] == "":
                out.pop()
            out.append("")
            code_from = None
        stripped = line.strip()
        heading = re.match(r"^(#{1,6})\s+(.*?)\s*#*$", stripped)
        if heading and indent == 0:
            flush()
            blank()
            title = inline(heading.group(2))
            level = len(heading.group(1))
            out.append(title.upper() if level == 1 else title)
            out.append(("=" if level == 1 else "-") * len(title))
            out.append("")
            list_indent = 0
        elif stripped.startswith("|"):
            flush()
            rows = [table_cells(line)]
            while i < len(lines) and lines[i].strip().startswith("|"):
                rows.append(table_cells(lines[i]))
                i += 1
            blank()
            out.extend(render_table(rows))
            out.append("")
            list_indent = 0
        elif re.match(r"^([-*]|\d+\.)\s+", stripped) and (indent <= list_indent or previous_blank or paragraph):
            flush()
            marker = re.match(r"^([-*]|\d+\.)\s+", stripped).group(0)
            list_indent = indent + len(marker)
            bullet = "- " if marker[0] in "-*" else marker.strip() + " "
            lead = " " * indent
            paragraph.append((lead + bullet, " " * (indent + len(bullet)), stripped[len(marker):]))
        elif paragraph:
            first, rest, text = paragraph[0]
            paragraph[0] = (first, rest, text + " " + stripped)
        else:
            if indent < list_indent and previous_blank:
                list_indent = 0
            lead = " " * (list_indent if indent >= list_indent > 0 else 0)
            paragraph.append((lead, lead, stripped))
        previous_blank = False
    flush()
    while out and out[-1] == "":
        out.pop()
    return out


def section(lines, title, source):
    """The lines of the section under the heading TITLE, heading included."""
    for start, line in enumerate(lines):
        match = re.match(r"^(#{1,6})\s+(.*?)\s*$", line)
        if match and match.group(2) == title:
            level = len(match.group(1))
            end = start + 1
            while end < len(lines):
                other = re.match(r"^(#{1,6})\s", lines[end])
                if other and len(other.group(1)) <= level:
                    break
                end += 1
            return ["#" * 2 + line[level:]] + lines[start + 1:end]
    raise Fault(f"{source}: no heading {title!r}")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def write(path, lines):
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("cp437"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("mode", choices=("manual", "plain"))
    parser.add_argument("output")
    parser.add_argument("sources", nargs="+")
    parser.add_argument("--most-lines", type=int)
    parser.add_argument("--most-columns", type=int, default=MOST_COLUMNS)
    parser.add_argument("--ascii", action="store_true")
    args = parser.parse_args()
    try:
        if args.mode == "manual":
            markdown = []
            for number, source in enumerate(args.sources):
                path, _, title = source.partition("#")
                lines = read_lines(path)
                check_characters(lines, path, args.ascii)
                markdown += (lines if not title else section(lines, title, path)) + [""]
            text = render(markdown)
        else:
            if len(args.sources) != 1:
                raise Fault("plain takes one file")
            text = read_lines(args.sources[0])
            check_characters(text, args.sources[0], args.ascii)
        for number, line in enumerate(text, 1):
            if len(line) > args.most_columns:
                raise Fault(f"{args.output}:{number}: {len(line)} columns, at most {args.most_columns}: {line}")
        if args.most_lines is not None and len(text) > args.most_lines:
            raise Fault(f"{args.output}: {len(text)} lines, at most {args.most_lines}")
        write(args.output, text)
    except Fault as fault:
        print(f"dos_text.py: {fault}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
