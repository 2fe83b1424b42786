// The 6510's registers as the handler chain keeps them: A and the status register in host
// registers from one instruction to the next, the status in a lazy form in which N and Z are
// the last result that set them, so that most instructions set them by storing that result.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/cpu.h"

namespace vexor {

// The lazy status word. Bits 8-15 hold P's bits in place: C (8), I (10), D (11), V (14).
// N and Z come from the last result: the low byte holds it, so Z is set when it is 0 and N
// is its bit 7. A status that no byte shows, N and Z set together (PLP or RTI can pull it),
// keeps N in bit 15 beside a zero low byte, so N is bit 7 or bit 15 and Z the low byte alone.
inline constexpr uint32_t kLazyC = uint32_t{kFlagC} << 8;
inline constexpr uint32_t kLazyI = uint32_t{kFlagI} << 8;
inline constexpr uint32_t kLazyD = uint32_t{kFlagD} << 8;
inline constexpr uint32_t kLazyV = uint32_t{kFlagV} << 8;
inline constexpr uint32_t kLazyN = uint32_t{kFlagN} << 8;
inline constexpr uint32_t kLazyResult = 0xFF;
inline constexpr uint32_t kLazyNegative = kLazyN | kFlagN;  // where N may be
// The bits an instruction keeps when it sets N and Z, or N, Z and C.
inline constexpr uint32_t kLazyKeepForNZ = kLazyC | kLazyI | kLazyD | kLazyV;
inline constexpr uint32_t kLazyKeepForNZC = kLazyI | kLazyD | kLazyV;

// P in the lazy form: its bits in place, Z as a result byte of 0 or 1.
inline constexpr std::array<uint16_t, 256> kLazyStatuses = [] {
  constexpr uint8_t kInPlace = kFlagC | kFlagI | kFlagD | kFlagV | kFlagN;
  std::array<uint16_t, 256> table{};
  for (int p = 0; p < 256; ++p) {
    table[p] = static_cast<uint16_t>(((p & kInPlace) << 8) | ((p & kFlagZ) ? 0 : 1));
  }
  return table;
}();

inline uint32_t LazyStatus(uint8_t p) {
  return kLazyStatuses[p];
}

// N, Z and bit 5 of P from the result byte.
inline constexpr std::array<uint8_t, 256> kResultFlags = [] {
  std::array<uint8_t, 256> table{};
  for (int result = 0; result < 256; ++result) {
    table[result] = static_cast<uint8_t>(kFlagUnused | (result & kFlagN) | (result ? 0 : kFlagZ));
  }
  return table;
}();

// P as the rest of the machine sees it (bit 5 always 1, B never held). No instruction sets
// bits 9, 12, 13 or any above 15 of the lazy form (nine-bit results, the flags in place), so
// its second byte is the bits in place and nothing else.
inline uint8_t StatusOf(uint32_t lazy) {
  return static_cast<uint8_t>(kResultFlags[lazy & kLazyResult] | (lazy >> 8));
}

inline bool Negative(uint32_t lazy) {
  return (lazy & kLazyNegative) != 0;
}
inline bool Zero(uint32_t lazy) {
  return (lazy & kLazyResult) == 0;
}
inline bool Carry(uint32_t lazy) {
  return (lazy & kLazyC) != 0;
}
inline uint32_t CarryBit(uint32_t lazy) {
  return (lazy >> 8) & 1;
}
inline bool Overflow(uint32_t lazy) {
  return (lazy & kLazyV) != 0;
}
inline bool Decimal(uint32_t lazy) {
  return (lazy & kLazyD) != 0;
}
inline bool InterruptsMasked(uint32_t lazy) {
  return (lazy & kLazyI) != 0;
}

// N and Z from a result byte.
inline uint32_t WithNZ(uint32_t lazy, uint8_t result) {
  return (lazy & kLazyKeepForNZ) | result;
}
// N, Z and C from a nine-bit result: the byte, and C in bit 8.
inline uint32_t WithNZC(uint32_t lazy, uint32_t result) {
  return (lazy & kLazyKeepForNZC) | result;
}

// N and Z set apart from each other (BIT, the decimal adder).
inline uint32_t LazyNZ(bool negative, bool zero) {
  return (zero ? 0 : 1) | (negative ? kLazyN : 0);
}

// What an instruction works on while the chain runs: A and the lazy status, which the chain
// carries in host registers, and CpuRegisters for X, Y and S, which it leaves in memory.
struct LiveRegisters {
  uint32_t A;
  uint32_t Status;
  CpuRegisters& Cpu;
};

}  // namespace vexor
