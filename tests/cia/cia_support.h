// Small helpers for the CIA tests: register access through the bus, keys in the matrix,
// a line end's timer work, and a CPU parked in a loop of its own.
#pragma once

#include <cstdint>

#include "bus/access.h"
#include "cia/cia.h"
#include "test_machine.h"

namespace vexor::ciatest {

inline uint8_t Read(Machine& m, uint16_t base, int reg) {
  return ReadByte(m, static_cast<uint16_t>(base + reg));
}
inline void Write(Machine& m, uint16_t base, int reg, uint8_t value) {
  WriteByte(m, static_cast<uint16_t>(base + reg), value);
}
inline uint8_t Image(Machine& m, uint16_t base, int reg) {
  return m.Bus.IoView[base + reg];
}
inline CiaState& Chip(Machine& m, uint16_t base) {
  return base == kCia1Base ? m.Cia1 : m.Cia2;
}

// Holds the key with matrix code 8a + b in both views of the matrix.
inline void Press(KeyboardState& k, int code) {
  k.KeysByPortA[code / 8] &= static_cast<uint8_t>(~(1 << (code % 8)));
  k.KeysByPortB[code % 8] &= static_cast<uint8_t>(~(1 << (code / 8)));
}

// The CIA part of a line end with the given refilled budget.
inline void TimerLineEnd(Machine& m, int16_t budget = 64) {
  m.Shell.LineBudget = budget;
  TimerStep(m, m.Cia1);
  TimerStep(m, m.Cia2);
  DeliverInterrupt(m);
}

// JMP $C000 at $C000, so that RunLines never runs KERNAL code that reprograms the chips.
inline void ParkCpu(Machine& m, bool irqDisabled) {
  constexpr uint16_t kLoop = 0xC000;
  m.Bus.RamImage[kLoop] = 0x4C;
  m.Bus.RamImage[kLoop + 1] = 0x00;
  m.Bus.RamImage[kLoop + 2] = 0xC0;
  m.Cpu.PC = kLoop;
  m.Cpu.P = static_cast<uint8_t>(irqDisabled ? (m.Cpu.P | kFlagI) : (m.Cpu.P & ~kFlagI));
}

}  // namespace vexor::ciatest
