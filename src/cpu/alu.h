// The 6510's arithmetic unit: binary and decimal add and subtract, compare, and the flag
// bits each result sets. Forced inline: they are the bodies of the ALU instruction
// handlers, which would otherwise make a call per instruction.
#pragma once

#include <cstdint>

#include "cpu/cpu.h"

namespace vexor {

// N and Z of a result, ready to be ORed into P.
inline uint8_t NzBits(uint8_t value) {
  return static_cast<uint8_t>((value & kFlagN) | (value == 0 ? kFlagZ : 0));
}

// P with the flags of mask replaced by bits.
inline void SetFlags(CpuRegisters& cpu, uint8_t mask, uint8_t bits) {
  cpu.P = static_cast<uint8_t>((cpu.P & ~mask) | bits);
}

// The decimal adder keeps the quirks of the NMOS part: Z and V come from the binary sum, N
// from the high digit before its correction, C from the corrected high digit. Digits
// above 9 are not rejected; they go through the same corrections.
[[gnu::always_inline]] inline void AddDecimal(CpuRegisters& cpu, uint8_t value, uint8_t overflow) {
  const int a = cpu.A;
  const int carry = cpu.P & kFlagC;
  const auto binary = static_cast<uint8_t>(a + value + carry);
  int lo = (a & 0x0F) + (value & 0x0F) + carry;
  if (lo > 9) lo += 6;
  int hi = (a >> 4) + (value >> 4);
  if (lo > 0x0F) ++hi;
  const uint8_t negative = (hi & 0x08) ? kFlagN : 0;
  if (hi > 9) hi += 6;
  const uint8_t carryOut = hi > 0x0F ? kFlagC : 0;
  cpu.A = static_cast<uint8_t>(((hi & 0x0F) << 4) | (lo & 0x0F));
  SetFlags(cpu, kFlagN | kFlagV | kFlagZ | kFlagC,
           static_cast<uint8_t>(negative | overflow | (binary == 0 ? kFlagZ : 0) | carryOut));
}

// A = A + value + C, by the D flag in binary or decimal.
[[gnu::always_inline]] inline void AddWithCarry(CpuRegisters& cpu, uint8_t value) {
  const unsigned sum = cpu.A + value + (cpu.P & kFlagC);
  const auto result = static_cast<uint8_t>(sum);
  // Overflow: both operands share a sign that the result does not have.
  const auto overflow = static_cast<uint8_t>(((cpu.A ^ result) & (value ^ result) & 0x80) >> 1);
  if (cpu.P & kFlagD) [[unlikely]] {
    AddDecimal(cpu, value, overflow);
    return;
  }
  cpu.A = result;
  SetFlags(cpu, kFlagN | kFlagV | kFlagZ | kFlagC,
           static_cast<uint8_t>(NzBits(result) | overflow | (sum >> 8)));
}

// A = A - value - (1 - C), by the D flag in binary or decimal. In decimal mode all four
// flags still come from the binary difference; only A is corrected digit by digit.
[[gnu::always_inline]] inline void SubtractWithBorrow(CpuRegisters& cpu, uint8_t value) {
  const int a = cpu.A;
  const int borrow = 1 - (cpu.P & kFlagC);
  const int difference = a - value - borrow;
  const auto result = static_cast<uint8_t>(difference);
  const auto overflow = static_cast<uint8_t>(((a ^ value) & (a ^ result) & 0x80) >> 1);
  SetFlags(cpu, kFlagN | kFlagV | kFlagZ | kFlagC,
           static_cast<uint8_t>(NzBits(result) | overflow | (difference >= 0 ? kFlagC : 0)));
  if (!(cpu.P & kFlagD)) [[likely]] {
    cpu.A = result;
    return;
  }
  int lo = (a & 0x0F) - (value & 0x0F) - borrow;
  int hi = (a >> 4) - (value >> 4);
  if (lo < 0) {
    lo -= 6;
    --hi;
  }
  if (hi < 0) hi -= 6;
  cpu.A = static_cast<uint8_t>(((hi & 0x0F) << 4) | (lo & 0x0F));
}

// CMP, CPX, CPY and the compare half of DCP: reg - value, only C, Z and N.
[[gnu::always_inline]] inline void Compare(CpuRegisters& cpu, unsigned reg, uint8_t value) {
  SetFlags(cpu, kFlagN | kFlagZ | kFlagC,
           static_cast<uint8_t>(NzBits(static_cast<uint8_t>(reg - value)) |
                                (reg >= value ? kFlagC : 0)));
}

}  // namespace vexor
