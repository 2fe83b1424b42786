// Helpers shared by the CIA register handlers, the timer step and the time-of-day tick: the
// register image and where each chip's interrupt requests go.
#pragma once

#include "cia/cia.h"
#include "shell/machine.h"

namespace vexor::cia {

inline uint8_t* Registers(Machine& m, const CiaState& cia) {
  return m.Bus.IoView + cia.Base;
}

inline bool IsCia2(const CiaState& cia) {
  return cia.Base == kCia2Base;
}

// The IrqPending bit of the chip: CIA 1 drives the IRQ line; CIA 2's bit 2 only records its
// alarm, serial and mask-write requests, which no step enters as an interrupt.
inline uint8_t RequestBit(const CiaState& cia) {
  return IsCia2(cia) ? kIrqCia2 : kIrqCia1;
}

// Sets a flag in register 13; when the mask lets it through, also sets flag bit 7 and
// raises the chip's request bit in IrqPending.
inline void RaiseFlag(Machine& m, const CiaState& cia, uint8_t flag) {
  uint8_t& flags = Registers(m, cia)[kCiaIcr];
  flags |= flag;
  if (cia.IcrMask & flag) {
    flags |= kIcrAny;
    m.Interrupts.IrqPending |= RequestBit(cia);
  }
}

// A timer underflow: CIA 1 requests an IRQ, CIA 2 is wired to the NMI line.
inline void RaiseTimerFlag(Machine& m, const CiaState& cia, uint8_t flag) {
  uint8_t& flags = Registers(m, cia)[kCiaIcr];
  flags |= flag;
  if (cia.IcrMask & flag) {
    flags |= kIcrAny;
    if (IsCia2(cia)) {
      m.Interrupts.NmiPending |= kNmiRequested;
    } else {
      m.Interrupts.IrqPending |= kIrqCia1;
    }
  }
}

inline uint16_t LatchA(const uint8_t* regs) {
  return static_cast<uint16_t>(regs[kCiaTaLo] | (regs[kCiaTaHi] << 8));
}
inline uint16_t LatchB(const uint8_t* regs) {
  return static_cast<uint16_t>(regs[kCiaTbLo] | (regs[kCiaTbHi] << 8));
}

}  // namespace vexor::cia
