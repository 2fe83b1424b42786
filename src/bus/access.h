// The CPU's bus operations: one page-table lookup per access, an I/O dispatch only for the
// I/O area. Inline because every instruction goes through them.
#pragma once

#include "shell/machine.h"

namespace vexor {

inline uint8_t ReadByte(Machine& m, uint16_t address) {
  const uint8_t* view = m.Bus.ReadTable[address >> 12];
  return view != nullptr ? view[address] : ReadIo(m, address);
}

// Low byte at address, high byte from the same page.
inline uint16_t ReadWord(Machine& m, uint16_t address) {
  const uint8_t* view = m.Bus.ReadWordTable[address >> 12];
  const uint16_t next = static_cast<uint16_t>((address & 0xFF00) | ((address + 1) & 0xFF));
  return static_cast<uint16_t>(view[address] | (view[next] << 8));
}

inline void WriteByte(Machine& m, uint16_t address, uint8_t value) {
  uint8_t* view = m.Bus.WriteViewTable[address >> 12];
  if (view != nullptr && address >= kPortBytes) {
    view[address] = value;
  } else {
    WriteThroughHandler(m, address, value);
  }
}

// Zero-page store: page 0 is always RAM, except the processor port at $00/$01.
inline void WriteZeroPage(Machine& m, uint8_t address, uint8_t value) {
  if (address < kPortBytes) {
    WritePort(m, address, value);
  } else {
    m.Bus.RamImage[address] = value;
  }
}

}  // namespace vexor
