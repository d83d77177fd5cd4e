// Every setting that the Linux gate reads from the environment, in one
// list: the usage (--help), the manual page's ENVIRONMENT section (written
// into gate.1 by the build) and the table test that holds both to what the
// wiring reads all go by it. A setting of each COM port is written with n
// for the port's number. Adding a setting is one row of kSettings.
#pragma once

#include <span>
#include <string>

#include "gate/options.h"

namespace linux_gate {

struct Setting {
  const char* name;    // GATE_CLOCK; GATE_COMn_BAUD for GATE_COM1_BAUD .. GATE_COM4_BAUD
  const char* usage;   // for --help: what it takes and its default, lines of at most 58 characters
  const char* manual;  // for the manual page: roff, the paragraphs under the name
  // Read by the gate itself, from the PC's environment, so GATE.COM reads it
  // too (the Linux gate puts it in the emulated DOS's environment); false:
  // the Linux gate's own, for the emulated PC beneath.
  bool dosToo = false;
  // For GATE /?, where dosToo: one line of at most 62 characters.
  const char* dosUsage = nullptr;
};

// The names the readers look up, as the rows give them.
inline constexpr char kComLineSetting[] = "GATE_COMn";
inline constexpr char kComBaudSetting[] = "GATE_COMn_BAUD";
inline constexpr char kComCharsetSetting[] = "GATE_COMn_CHARSET";
inline constexpr char kComTelnetSetting[] = "GATE_COMn_TELNET";
inline constexpr char kComUartSetting[] = "GATE_COMn_UART";
inline constexpr char kEmsPagesSetting[] = "GATE_EMS_PAGES";
inline constexpr char kClockSetting[] = "GATE_CLOCK";
// Read by the gate itself (gate/options.h).
inline constexpr const char* kBbsNameSetting = gate::kBbsNameSetting;
inline constexpr const char* kLogSetting = gate::kLogSetting;

std::span<const Setting> Settings();

// The name of a port's setting: GATE_COMn_BAUD and 2 give GATE_COM2_BAUD.
std::string SettingForPort(const char* name, int number);

// The usage's lines for the settings, each indented, the name in a column.
std::string SettingsUsage();
// The manual page's ENVIRONMENT entries, one .TP a setting.
std::string SettingsManual();
// The rows that GATE.COM reads too, for its usage (GATE /?): each name with
// its one dosUsage line, ending in CR LF.
std::string DosSettingsUsage();

}  // namespace linux_gate
