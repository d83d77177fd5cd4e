"""Scenarios of the gate under DOSBox with its expanded memory on and off.

A drop file of 100 lines of 255 bytes takes the store two pages: with EMS the
second page is a growth, a copy of the first into a new handle of two pages.
The harness checks the report on the wire and that the number of EMS handles
in use (INT 67h function 4Bh) is back to what it was, both after the gate and
while LOOP runs on refusal.
"""

LONG = 255


def long_drop_file(drop_file, minutes):
    lines = drop_file(minutes=minutes, count=100)
    for i, line in enumerate(lines):
        if line.startswith(b"LINE "):
            lines[i] = bytes(0x41 + (i + j) % 26 for j in range(LONG))
    return lines


def scenarios(Scenario, drop_file):
    return [
        Scenario("gate_ems_admitted_two_pages", long_drop_file(drop_file, b"45"), ems=True),
        Scenario("gate_ems_refused_two_pages", long_drop_file(drop_file, b"3"), ems=True),
        Scenario("gate_no_ems_refused_two_pages", long_drop_file(drop_file, b"3"), ems=False),
        # No room for a page in conventional memory: the pages can only be in EMS.
        Scenario("gate_ems_without_conventional_room", long_drop_file(drop_file, b"45"), ems=True,
                 eat_memory=True),
    ]
