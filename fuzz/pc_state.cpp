#include "fuzz/pc_state.h"

#include <algorithm>
#include <cstdio>

#include "platform/pc/com_ports.h"
#include "serial/com_driver.h"
#include "tests/support/program_state.h"

namespace fuzz {

namespace {

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%Xh", value);
  return text;
}

std::string BlocksText(const std::vector<DosBlock>& blocks) {
  std::string text;
  for (const DosBlock& b : blocks) {
    text += " " + Hex(b.segment) + ":" + std::to_string(b.paragraphs) + (b.owner == 0 ? "free" : "used");
  }
  return text;
}
}  // namespace

host::Machine& FreshMachine() {
  static host::Machine machine;
  machine.PowerCycle();
  machine.MakeCurrent();
  machine.SetInterruptEntry(&serial::ComIsr);
  machine.trace().SetEnabled(false);
  ResetProgramToLoadState();
  return machine;
}

UartRegisters RegistersOf(const host::Uart8250& uart) {
  return UartRegisters{uart.ier(), uart.lcr(), uart.mcr(), uart.scr(), uart.fcr(), uart.divisor()};
}

PcState TakePcState(host::Machine& machine, const host::EmsDriver* ems) {
  PcState state;
  const uint8_t* table = machine.Linear(0);
  std::copy(table, table + state.vectors.size(), state.vectors.begin());
  state.imr = machine.pic().imr();
  state.inService = machine.pic().isr();
  for (const com::Port& port : com::kPorts) {
    const uint16_t base = port.base;
    if (const host::Uart8250* uart = machine.UartAt(base)) state.uarts[base] = RegistersOf(*uart);
  }
  for (const host::MemoryArena::Block& b : machine.arena().Blocks()) {
    state.blocks.push_back(DosBlock{b.segment, b.size_paragraphs, b.owner});
  }
  state.chainIntact = machine.arena().CheckChain() == 0;
  if (ems != nullptr) {
    state.emsHandles = ems->OpenHandles();
    state.emsFreePages = ems->FreePages();
  }
  return state;
}

std::string DescribeDifferences(const std::string& what, const PcState& expected, const PcState& found) {
  std::string text;
  auto line = [&](const std::string& fact) { text += what + ": " + fact + "\n"; };
  for (size_t n = 0; n < expected.vectors.size() / 4; ++n) {
    if (std::equal(&expected.vectors[n * 4], &expected.vectors[n * 4 + 4], &found.vectors[n * 4])) continue;
    line("vector " + Hex(static_cast<unsigned>(n)) + " changed");
  }
  if (expected.imr != found.imr) line("IMR " + Hex(found.imr) + ", expected " + Hex(expected.imr));
  if (expected.inService != found.inService) line("8259 in service " + Hex(found.inService));
  for (const auto& [base, registers] : expected.uarts) {
    const auto other = found.uarts.find(base);
    if (other == found.uarts.end() || other->second == registers) continue;
    const UartRegisters& f = other->second;
    line("UART " + Hex(base) + " IER " + Hex(f.ier) + " LCR " + Hex(f.lcr) + " MCR " + Hex(f.mcr) + " SCR " +
         Hex(f.scr) + " FCR " + Hex(f.fcr) + " divisor " + std::to_string(f.divisor) + ", expected IER " +
         Hex(registers.ier) + " LCR " + Hex(registers.lcr) + " MCR " + Hex(registers.mcr) + " SCR " +
         Hex(registers.scr) + " FCR " + Hex(registers.fcr) + " divisor " + std::to_string(registers.divisor));
  }
  if (expected.blocks != found.blocks) {
    line("DOS blocks" + BlocksText(found.blocks) + ", expected" + BlocksText(expected.blocks));
  }
  if (expected.chainIntact != found.chainIntact) line("the DOS arena's chain is broken");
  if (expected.emsHandles != found.emsHandles || expected.emsFreePages != found.emsFreePages) {
    line("EMS handles " + std::to_string(found.emsHandles) + " free pages " +
         std::to_string(found.emsFreePages) + ", expected " + std::to_string(expected.emsHandles) + " and " +
         std::to_string(expected.emsFreePages));
  }
  return text;
}

}  // namespace fuzz
