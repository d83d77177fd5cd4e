#include "linux/settings.h"

#include <algorithm>
#include <string>

namespace linux_gate {
namespace {

constexpr Setting kSettings[] = {
    {kComLineSetting,
     "what carries COMn's line: a tty or pty path, tcp:HOST:PORT,\n"
     "stdio, fd:N, or a capture file; unset or empty: no UART at\n"
     "COMn (an unset GATE_COM1 is DOOR32.SYS's descriptor for comm\n"
     "types 1 and 2)\n",
     "What carries that port's line; unset or empty: no UART at that port.\n"
     "COM1 is the UART at 3F8h on IRQ 4, COM2 at 2F8h on IRQ 3, COM3 at 3E8h on\n"
     "IRQ 4, COM4 at 2E8h on IRQ 3.\n"
     ".RS\n"
     ".TP\n"
     ".IR /dev/ttyS0 \", \" /dev/pts/7 \", any tty or pty\"\n"
     "Opened raw and non-blocking.\n"
     "The port starts at the tty's speed and framing and the tty follows what the\n"
     "program sets; DTR and RTS drive the tty's modem lines, DCD, CTS, DSR and RI\n"
     "are read from them.\n"
     "At the end the line discipline is put back as found, and DTR stays up;\n"
     "a tty whose port the program never used is left exactly as found.\n"
     ".TP\n"
     ".BI tcp: HOST : PORT\n"
     "A TCP connection made when the gate starts\n"
     ".RI ( tcp:[::1]: PORT\n"
     "for IPv6); raw bytes (telnet's framing with\n"
     ".BR GATE_COM n _TELNET=on ),\n"
     "never a negotiation.\n"
     "A connection that is not made within 10 seconds is given up, with one line\n"
     "on standard error.\n"
     ".TP\n"
     ".B stdio\n"
     "The caller on standard input and output.\n"
     ".TP\n"
     ".BI fd: N\n"
     "An inherited, connected socket, tty or pipe.\n"
     ".TP\n"
     ".I any other path\n"
     "A capture file, created or emptied, that receives every byte the caller\n"
     "would see; a character device that is no tty\n"
     ".RI ( /dev/null )\n"
     "takes them as a file does.\n"
     "Refused, without waiting on it: a FIFO, a socket, a block device, a\n"
     "directory, a pty's master side\n"
     ".RI ( /dev/ptmx ),\n"
     "a path under\n"
     ".I /dev/\n"
     "that does not exist, and the drop file itself however it is named, so that\n"
     "the drop file is never written, nor a path that a drop file's name in the\n"
     "node's directory leads to; a file that another port already captures into\n"
     "is refused for the second.\n"
     "A capture that stops taking bytes (a full disk) is one line on standard\n"
     "error; the run goes on.\n"
     ".RE\n"
     ".IP\n"
     "The words\n"
     ".BR tcp \", \" stdio \" and \" fd\n"
     "are read in any case; a value that starts with one of them but does not\n"
     "parse is refused, never taken for a file name.\n"
     "A standard stream that is closed when the gate starts gets\n"
     ".I /dev/null\n"
     "first, and\n"
     ".B stdio\n"
     "on it is refused.\n"
     ".IP\n"
     "When the drop file is\n"
     ".B DOOR32.SYS\n"
     "with comm type 1 (serial) or 2 (telnet) on its line 1, and\n"
     ".B GATE_COM1\n"
     "is unset (not empty), COM1 is the descriptor on its line 2, as\n"
     ".BI fd: N\n"
     "would be; it must be an open, connected socket or a tty, otherwise one line\n"
     "on standard error says why and COM1 has no UART.\n"},
    {kComBaudSetting,
     "the UART's speed where the line has none of its own:\n"
     "115200 divided by 1 to 65535 (38400)\n",
     "The speed at which the BBS left the UART, for lines without a speed of their\n"
     "own (all but a tty): 115200 divided by a whole number from 1 to 65535;\n"
     "38400 when unset.\n"},
    {kComCharsetSetting, "cp437 (the bytes as they are; the default) or utf-8\n",
     "What the caller's terminal takes.\n"
     ".B cp437\n"
     "(the default): the bytes go as they leave the UART.\n"
     ".BR utf\\-8 :\n"
     "each byte that leaves the UART is written as the UTF-8 of its code page 437\n"
     "glyph, one byte time per byte of the UART; the control codes 00h to\n"
     "1Fh and 7Fh go as they are.\n"
     "The caller's own bytes are never translated.\n"},
    {kComTelnetSetting,
     "on or off: telnet's framing on the line (on for COM1 when\n"
     "DOOR32.SYS says telnet, comm type 2; off otherwise)\n",
     ".BR on :\n"
     "telnet's framing on the line, for a board that passes its caller's telnet\n"
     "connection and has made the negotiation: each FFh byte that leaves the UART\n"
     "is sent as FFh FFh (after the charset), and the telnet commands the caller's\n"
     "client sends (IAC with WILL, WONT, DO, DONT and their option, IAC SB ... IAC\n"
     "SE, the other two-byte commands) are taken out before the UART's receiver,\n"
     "IAC IAC giving one FFh byte and CR NUL a CR.\n"
     "The gate starts no negotiation of its own.\n"
     ".BR off :\n"
     "the bytes as they are.\n"
     "On by default for COM1 when the drop file is\n"
     ".B DOOR32.SYS\n"
     "with comm type 2, off for everything else.\n"},
    {kComUartSetting,
     "the chip: 16450 (the default), 16550a (its FIFOs on at\n"
     "14 bytes) or 16750 (its 64-byte FIFOs on at 56)\n",
     "The UART's chip, in capitals or small letters, as the BBS left it:\n"
     ".B 16450\n"
     "(the default, also when unset or empty; an 8250 alike): no FIFOs;\n"
     ".BR 16550a :\n"
     "its 16-byte FIFOs on, the receive trigger level at 14 bytes;\n"
     ".BR 16750 :\n"
     "its FIFOs on in its 64-byte mode, the receive trigger level at 56 bytes.\n"
     "The gate sends one byte at a time whatever the chip; its bounds allow for\n"
     "the most that any of them holds.\n"
     "Any other value: the default, and one line on standard error.\n"},
    {kEmsPagesSetting, "free 16 KiB pages of expanded memory, 0 to 2048 (256)\n",
     "Free 16 KiB pages of the emulated expanded-memory manager, 1 to 2048;\n"
     "0 for none; 256 when unset.\n"},
    {kClockSetting,
     "real (the default) or virtual: the PC's time as fast as\n"
     "the program goes, for a dry run; every port a capture\n",
     ".B real\n"
     "(the default, also when unset or empty): the emulated PC's time keeps pace\n"
     "with the wall clock, so the pauses and the bytes on the line take as long\n"
     "as on a PC.\n"
     ".BR virtual :\n"
     "the time runs as fast as the program goes, from one event (a byte time, a\n"
     "BIOS tick) to the next, so a run takes milliseconds with the same bytes and\n"
     "exit status: a dry run of a node's settings.\n"
     "Only where no caller waits: with a live line (a tty, a pty, TCP, stdio or\n"
     "fd) the setting is refused with one line on standard error and the clock\n"
     "runs in real time.\n"
     "Any other value: real time, and one line on standard error.\n"},
    {kBbsNameSetting,
     "the board's name in the report, at most 60 bytes; unset:\n"
     "the drop file's (DORINFOx.DEF, CHAIN.TXT), or Vardell BBS\n",
     "The board's name, which ends the report's third line (\n"
     ".RI \"... Minutes Left On \" NAME !\").\n"
     "At most 60 bytes; a longer one is cut there, with one line on standard error.\n"
     "Unset or empty: the board's name from the drop file where its format carries\n"
     "one (line 1 of\n"
     ".BR DORINFO x .DEF ,\n"
     "line 22 of\n"
     ".BR CHAIN.TXT ),\n"
     "otherwise Vardell BBS.\n"
     "GATE.COM reads it from the DOS environment\n"
     ".RB ( \"SET GATE_BBS_NAME=...\" ).\n",
     true, "the board's name in the report"},
    {kLogSetting,
     "a file that gets one line each run (made when missing):\n"
     "date, time, drop file, caller, minutes, outcome\n",
     "A log: after the decision, and for every error status, the gate adds one\n"
     "line to this file, made when it is not there:\n"
     ".RS\n"
     ".EX\n"
     "2027\\-01\\-03 21:07:45\\t/bbs/node2/DOOR.SYS\\tJOHN SMITH\\t45\\tadmitted\n"
     ".EE\n"
     ".RE\n"
     ".IP\n"
     "the local date and time, the drop file as opened, the caller's name, the\n"
     "minutes as shown and the outcome\n"
     ".RB ( admitted ,\n"
     ".BR refused ,\n"
     ".BR \"error 53\" ,\n"
     ".BR \"error 57\" ,\n"
     ".BR \"error 7\" ,\n"
     ".BR \"error 2\" ),\n"
     "separated by tabs; a control byte in a field is written as a blank.\n"
     "Each line is one write to the end of the file, so several nodes may share\n"
     "one log.\n"
     "A log that cannot be opened or written is one line on standard error; the\n"
     "run goes on with its decision and status unchanged.\n"
     "The drop file is never the log: a log path that leads to it is refused.\n"
     "GATE.COM reads it from the DOS environment\n"
     ".RB ( \"SET GATE_LOG=C:\\eBBS\\eGATE.LOG\" ),\n"
     "and ends its lines with CR LF.\n",
     true, "a file that gets one line each run"},
};

}  // namespace

std::span<const Setting> Settings() { return kSettings; }

std::string SettingForPort(const char* name, int number) {
  std::string text = name;
  const std::string::size_type n = text.find("COMn");
  if (n != std::string::npos) text.replace(n + 3, 1, std::to_string(number));
  return text;
}

std::string SettingsUsage() {
  // The text starts two columns after the widest name.
  size_t column = 0;
  for (const Setting& setting : kSettings)
    column = std::max(column, std::char_traits<char>::length(setting.name));
  column += 4;
  std::string usage;
  for (const Setting& setting : kSettings) {
    std::string name = setting.name;
    const char* line = setting.usage;
    bool first = true;
    while (*line != '\0') {
      const char* const end = std::find(line, line + std::char_traits<char>::length(line), '\n');
      std::string lead = first ? "  " + name : std::string();
      lead.resize(column, ' ');
      usage += lead + std::string(line, end) + "\n";
      line = *end == '\n' ? end + 1 : end;
      first = false;
    }
  }
  return usage;
}

std::string DosSettingsUsage() {
  size_t column = 0;
  for (const Setting& setting : kSettings)
    if (setting.dosToo) column = std::max(column, std::char_traits<char>::length(setting.name));
  column += 4;
  std::string usage;
  for (const Setting& setting : kSettings) {
    if (!setting.dosToo) continue;
    std::string lead = "  " + std::string(setting.name);
    lead.resize(column, ' ');
    usage += lead + setting.dosUsage + "\r\n";
  }
  return usage;
}

std::string SettingsManual() {
  std::string manual;
  for (const Setting& setting : kSettings) {
    const std::string name = setting.name;
    manual += ".TP\n";
    if (name.find("COMn") != std::string::npos) {
      manual +=
          ".BR " + SettingForPort(setting.name, 1) + " \" .. \" " + SettingForPort(setting.name, 4) + "\n";
    } else {
      manual += ".B " + name + "\n";
    }
    manual += setting.manual;
  }
  return manual;
}

}  // namespace linux_gate
