"""Scenarios of the gate under DOSBox with its expanded memory on and off.

A drop file of 100 lines of 255 bytes takes the store two pages: with EMS the
second page is a growth of the handle (DOSBox's manager is LIM 4.0, with
function 51h). The harness checks the report on the wire and that the number
of EMS handles in use (INT 67h function 4Bh) and of free EMS pages (42h) are
back to what they were, both after the gate and while LOOP runs on refusal.

With TAKEEMS.COM before it, the gate finds the manager short of pages: with
two left it can grow its handle in place, with one or none its pages must go
to conventional memory; either way a 17 KB drop file is reported whole and the
run ends with the decision's status. TAKEEMS's own handle stays, and PRE counts it among
what was there before. TAKEEMS also tries 51h itself and records the answers.
"""

LONG = 255


def long_drop_file(drop_file, minutes):
    lines = drop_file(minutes=minutes, count=100)
    for i, line in enumerate(lines):
        if line.startswith(b"LINE "):
            lines[i] = bytes(0x41 + (i + j) % 26 for j in range(LONG))
    return lines


def drop_file_17k(drop_file, minutes):
    """Ten lines, then 66 of 255 bytes: 17,000 bytes, two pages of the store."""
    lines = drop_file(minutes=minutes, count=76)
    for i in range(10, len(lines)):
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
        Scenario("gate_ems_two_pages_left_admitted", drop_file_17k(drop_file, b"45"), ems=True, ems_leave=2),
        Scenario("gate_ems_one_page_left_refused", drop_file_17k(drop_file, b"3"), ems=True, ems_leave=1),
        Scenario("gate_ems_no_page_left_refused", drop_file_17k(drop_file, b"4"), ems=True, ems_leave=0),
    ]
