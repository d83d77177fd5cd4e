#!/usr/bin/env python3
"""Renders what a caller's terminal shows: UTF-8 text, as a terminal of 80
columns draws it, in a monospace font (DejaVu Sans Mono, Debian's
fonts-dejavu-core), light grey on black.

  terminal.py CALLER.TXT OUT.PNG

CR goes back to the line's start, LF to the next line; other control codes
draw nothing. The picture is as tall as the lines the text fills, and a row
for the cursor below them.
"""
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_PIXELS = 16
COLUMNS = 80
MARGIN = 8
BACKGROUND = (0, 0, 0)
FOREGROUND = (204, 204, 204)


def screen_rows(text):
    rows, row, column = [], {}, 0
    for character in text:
        if character == "\r":
            column = 0
        elif character == "\n":
            rows.append(row)
            row, column = {}, 0
        elif character >= " " and character != "\x7f":
            if column < COLUMNS:
                row[column] = character
            column += 1
    rows.append(row)
    return rows


def main():
    text = open(sys.argv[1], "rb").read().decode("utf-8")
    font = ImageFont.truetype(FONT, FONT_PIXELS)
    cell_width = font.getlength("M")
    ascent, descent = font.getmetrics()
    cell_height = ascent + descent
    rows = screen_rows(text)
    width = round(COLUMNS * cell_width) + 2 * MARGIN
    height = len(rows) * cell_height + 2 * MARGIN
    image = Image.new("RGB", (width, height), BACKGROUND)
    draw = ImageDraw.Draw(image)
    for number, row in enumerate(rows):
        for column, character in row.items():
            draw.text((MARGIN + column * cell_width, MARGIN + number * cell_height), character, font=font,
                      fill=FOREGROUND)
    image.save(sys.argv[2], optimize=True)


if __name__ == "__main__":
    main()
