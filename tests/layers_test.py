#!/usr/bin/env python3
"""The layer check on a planted tree: each case is one file with one
include (or one line), and the check must find exactly the fault it plants,
or none."""
import pathlib
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(sys.argv[1]) / "cmake"))
import check_layers  # noqa: E402

# file, its one line, whether that is a fault
CASES = [
    ("platform/screen.cpp", '#include "platform/host/machine.h"', True),
    ("platform/pause.cpp", '#include "platform/dos/near_address.h"', True),
    ("platform/host/machine.cpp", '#include "platform/dos/program_entry.h"', True),
    ("platform/dos/cpu.cpp", '#include "platform/host/machine.h"', True),
    ("platform/dos/start.S", '#include "platform/host/trace.h"', True),
    ("platform/host/trace.cpp", '#include "serial/port_state.h"', True),
    ("platform/host/trace.cpp", "int n = serial::kPorts;", True),
    ("serial/com_driver.cpp", '#include "platform/host/machine.h"', True),
    ("store/far_store.cpp", '#include "platform/dos/near_address.h"', True),
    ("store/far_store.cpp", '#include "serial/zar.h"', True),
    ("gate/gate.cpp", '#include "linux/wiring.h"', True),
    ("platform/pc/uart.h", "#include <string>", True),
    ("platform/pc/uart.h", '#include "platform/cpu.h"', True),
    ("platform/screen.cpp", '#include "platform/cpu.h"', False),
    ("platform/screen.cpp", '#include "platform_interrupt.h"', False),
    ("platform/host/machine.cpp", '#include "platform/runtime.h"', False),
    ("platform/host/machine.cpp", '#include "platform/host/trace.h"', False),
    ("platform/dos/cpu.cpp", '#include "platform/dos/near_address.h"', False),
    ("platform/dos/cpu.cpp", '#include "platform/pc/uart.h"', False),
    ("gate/gate.cpp", '#include "store/farstrq.h"', False),
    ("linux/main.cpp", '#include "platform/host/machine.h"', False),
    ("dos/main.cpp", '#include "platform/dos/program_entry.h"', False),
]

failed = 0
for path, line, fault in CASES:
    with tempfile.TemporaryDirectory() as root:
        planted = pathlib.Path(root) / path
        planted.parent.mkdir(parents=True)
        planted.write_text(line + "\n")
        found = check_layers.faults_in(pathlib.Path(root))
    if bool(found) != fault or len(found) > 1:
        failed += 1
        print(f"{path}: {line!r}: expected {'a fault' if fault else 'none'}, found {found}")
print(f"layers_test: {failed} case(s) wrong")
sys.exit(1 if failed else 0)
