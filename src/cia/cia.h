// The two CIA 6526 chips: registers, timers, interrupt flags, the keyboard and joystick port
// scans of CIA 1, the time-of-day clocks, and the entry of IRQ and NMI into the CPU.
#pragma once

#include <array>
#include <cstdint>

namespace vexor {

struct Machine;

using CiaReadHandler = uint8_t (*)(Machine& m, uint16_t address);
using CiaWriteHandler = void (*)(Machine& m, uint16_t address, uint8_t value);

inline constexpr uint16_t kCia1Base = 0xDC00;
inline constexpr uint16_t kCia2Base = 0xDD00;

// RunFlags bits.
inline constexpr uint8_t kRunTimerA = 0x01;
inline constexpr uint8_t kRunTimerBCycles = 0x02;
inline constexpr uint8_t kRunTimerBUnderflows = 0x04;
inline constexpr uint8_t kRunTod = 0x08;

// IrqPending bits.
inline constexpr uint8_t kIrqCia1 = 0x01;
inline constexpr uint8_t kIrqVic = 0x02;
inline constexpr uint8_t kIrqCia2 = 0x04;

struct CiaState {
  uint16_t Base = 0;  // $DC00 or $DD00: where the register image lives in IoImage
  uint16_t CounterA = 0;
  uint16_t CounterB = 0;
  uint8_t RunFlags = 0;
  uint8_t IcrMask = 0;
  std::array<uint8_t, 4> Alarm{};  // tenths, seconds, minutes, hours
  int8_t TodDivider = 0;
};

struct InterruptState {
  uint8_t IrqPending = 0;  // bit 0 CIA 1, bit 1 VIC-II, bit 2 CIA 2
  uint8_t NmiPending = 0;
};

extern const std::array<CiaReadHandler, 16> Cia1ReadTable;
extern const std::array<CiaWriteHandler, 16> Cia1WriteTable;
extern const std::array<CiaReadHandler, 16> Cia2ReadTable;
extern const std::array<CiaWriteHandler, 16> Cia2WriteTable;

void InitCias(Machine& m);  // sets the bases; all other fields start at 0
void TimerStep(Machine& m, CiaState& cia);
void DeliverInterrupt(Machine& m);
void TodTick(Machine& m, CiaState& cia);

}  // namespace vexor
