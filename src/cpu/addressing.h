// The 6510's addressing modes and its stack page. Each mode is a small type: how many
// operand bytes it consumes, what a read and a read-modify-write cost in it, and how its
// effective address is formed from the operand word.
#pragma once

#include <cstdint>

#include "bus/access.h"
#include "shell/machine.h"

namespace vexor {

// Where a mode's data lives. The zero page is never banked, so its data and pointers are
// read straight from RAM; its writes still go through WriteZeroPage so that a store to
// $00/$01 rebanks. Everything else goes through the bus page tables.
enum class Space { None, Immediate, ZeroPage, Bus };

struct Implied {
  static constexpr Space kSpace = Space::None;
  static constexpr uint16_t kLength = 0;
  static constexpr uint8_t kCycles = 2;
};

struct Immediate {
  static constexpr Space kSpace = Space::Immediate;
  static constexpr uint16_t kLength = 1;
  static constexpr uint8_t kCycles = 2;
};

struct ZeroPage {
  static constexpr Space kSpace = Space::ZeroPage;
  static constexpr uint16_t kLength = 1;
  static constexpr uint8_t kCycles = 3;
  static constexpr uint8_t kRmwCycles = 5;
  static uint16_t Address(Machine&, uint16_t operand) { return operand & 0xFF; }
};

// Indexed zero page wraps inside the zero page.
struct ZeroPageX {
  static constexpr Space kSpace = Space::ZeroPage;
  static constexpr uint16_t kLength = 1;
  static constexpr uint8_t kCycles = 4;
  static constexpr uint8_t kRmwCycles = 6;
  static uint16_t Address(Machine& m, uint16_t operand) { return (operand + m.Cpu.X) & 0xFF; }
};

struct ZeroPageY {
  static constexpr Space kSpace = Space::ZeroPage;
  static constexpr uint16_t kLength = 1;
  static constexpr uint8_t kCycles = 4;
  static uint16_t Address(Machine& m, uint16_t operand) { return (operand + m.Cpu.Y) & 0xFF; }
};

struct Absolute {
  static constexpr Space kSpace = Space::Bus;
  static constexpr uint16_t kLength = 2;
  static constexpr uint8_t kCycles = 4;
  static constexpr uint8_t kRmwCycles = 6;
  static uint16_t Address(Machine&, uint16_t operand) { return operand; }
};

// Indexed absolute wraps at $FFFF; a page crossing costs nothing extra.
struct AbsoluteX {
  static constexpr Space kSpace = Space::Bus;
  static constexpr uint16_t kLength = 2;
  static constexpr uint8_t kCycles = 4;
  static constexpr uint8_t kRmwCycles = 7;
  static uint16_t Address(Machine& m, uint16_t operand) {
    return static_cast<uint16_t>(operand + m.Cpu.X);
  }
};

struct AbsoluteY {
  static constexpr Space kSpace = Space::Bus;
  static constexpr uint16_t kLength = 2;
  static constexpr uint8_t kCycles = 4;
  static constexpr uint8_t kRmwCycles = 7;
  static uint16_t Address(Machine& m, uint16_t operand) {
    return static_cast<uint16_t>(operand + m.Cpu.Y);
  }
};

// The pointer's high byte is taken from p + 1 without wrapping into the zero page, so a
// pointer at $FF reads its high byte from $0100 (RamImage is contiguous, so no mask).
inline uint16_t ZeroPagePointer(const uint8_t* ram, unsigned p) {
  return static_cast<uint16_t>(ram[p] | (ram[p + 1] << 8));
}

// (zp,X): the pointer sits at (zp + X) AND $FF.
struct IndexedIndirect {
  static constexpr Space kSpace = Space::Bus;
  static constexpr uint16_t kLength = 1;
  static constexpr uint8_t kCycles = 6;
  static constexpr uint8_t kRmwCycles = 8;
  static uint16_t Address(Machine& m, uint16_t operand) {
    return ZeroPagePointer(m.Bus.RamImage, (operand + m.Cpu.X) & 0xFF);
  }
};

// (zp),Y: the pointer at zp plus Y, wrapping at $FFFF.
struct IndirectIndexed {
  static constexpr Space kSpace = Space::Bus;
  static constexpr uint16_t kLength = 1;
  static constexpr uint8_t kCycles = 5;
  static constexpr uint8_t kRmwCycles = 8;
  static uint16_t Address(Machine& m, uint16_t operand) {
    return static_cast<uint16_t>(ZeroPagePointer(m.Bus.RamImage, operand & 0xFF) + m.Cpu.Y);
  }
};

template <class Mode>
inline uint8_t Load(Machine& m, uint16_t address) {
  if constexpr (Mode::kSpace == Space::ZeroPage) {
    return m.Bus.RamImage[address];
  } else {
    return ReadByte(m, address);
  }
}

// The operand value of a reading instruction.
template <class Mode>
inline uint8_t Fetch(Machine& m, uint16_t operand) {
  if constexpr (Mode::kSpace == Space::Immediate) {
    return static_cast<uint8_t>(operand);
  } else {
    return Load<Mode>(m, Mode::Address(m, operand));
  }
}

// Always an instruction's last action.
template <class Mode>
inline void Store(Machine& m, uint16_t address, uint8_t value) {
  if constexpr (Mode::kSpace == Space::ZeroPage) {
    WriteZeroPage(m, static_cast<uint8_t>(address), value);
  } else {
    WriteByte(m, address, value);
  }
}

// The stack lives in page 1 of RAM, never behind the bus tables. S holds $0100 plus the
// stack pointer; only its low byte moves, wrapping inside the page.
inline void Push(Machine& m, uint8_t value) {
  CpuRegisters& cpu = m.Cpu;
  m.Bus.RamImage[cpu.S] = value;
  cpu.S = static_cast<uint16_t>(kStackPage | ((cpu.S - 1) & 0xFF));
}

inline uint8_t Pull(Machine& m) {
  CpuRegisters& cpu = m.Cpu;
  cpu.S = static_cast<uint16_t>(kStackPage | ((cpu.S + 1) & 0xFF));
  return m.Bus.RamImage[cpu.S];
}

// High byte first, so that the word lies in memory low byte first.
inline void PushWord(Machine& m, uint16_t value) {
  Push(m, static_cast<uint8_t>(value >> 8));
  Push(m, static_cast<uint8_t>(value));
}

inline uint16_t PullWord(Machine& m) {
  const uint8_t lo = Pull(m);
  return static_cast<uint16_t>(lo | (Pull(m) << 8));
}

}  // namespace vexor
