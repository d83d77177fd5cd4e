// The emulated PC's expanded memory, as a DOS emulator's EMS setting is:
//   GATE_EMS_PAGES   free 16 KiB pages of the EMS manager, 1 to 2048;
//                    0: no manager; unset: 256 pages (4 MiB)
// A value that cannot be used leaves the PC without a manager, and one line
// on standard error says so. The gate then keeps its store in conventional
// memory, as on a PC without EMS.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "linux/wiring.h"
#include "platform/host/ems_driver.h"

namespace linux_gate {

inline constexpr uint16_t kDefaultEmsPages = 256;
inline constexpr uint16_t kMostEmsPages = 2048;  // 32 MiB, the LIM 4.0 limit

// The number of pages GATE_EMS_PAGES asks for (0: none), or -1 when the value
// cannot be used.
int ExpandedMemoryPages(const EnvironmentLookup& lookup);

// The manager the environment asks for, installed on the machine; nullptr for
// none. It must go before the machine does.
std::unique_ptr<host::EmsDriver> InstallExpandedMemory(host::Machine& machine,
                                                       const EnvironmentLookup& lookup, std::ostream& errors);
// The same, the problem's line (with its line end) added to `errors`.
std::unique_ptr<host::EmsDriver> InstallExpandedMemory(host::Machine& machine,
                                                       const EnvironmentLookup& lookup, std::string& errors);

}  // namespace linux_gate
