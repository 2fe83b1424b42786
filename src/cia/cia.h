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

// Register numbers (offsets from the chip's base).
inline constexpr int kCiaPra = 0x0;
inline constexpr int kCiaPrb = 0x1;
inline constexpr int kCiaDdra = 0x2;
inline constexpr int kCiaDdrb = 0x3;
inline constexpr int kCiaTaLo = 0x4;
inline constexpr int kCiaTaHi = 0x5;
inline constexpr int kCiaTbLo = 0x6;
inline constexpr int kCiaTbHi = 0x7;
inline constexpr int kCiaTodTenths = 0x8;
inline constexpr int kCiaTodSeconds = 0x9;
inline constexpr int kCiaTodMinutes = 0xA;
inline constexpr int kCiaTodHours = 0xB;
inline constexpr int kCiaSdr = 0xC;
inline constexpr int kCiaIcr = 0xD;
inline constexpr int kCiaCra = 0xE;
inline constexpr int kCiaCrb = 0xF;

// Interrupt flag bits of register 13 (and of IcrMask).
inline constexpr uint8_t kIcrTimerA = 0x01;
inline constexpr uint8_t kIcrTimerB = 0x02;
inline constexpr uint8_t kIcrAlarm = 0x04;  // also the serial data register's flag
inline constexpr uint8_t kIcrSources = 0x1F;
inline constexpr uint8_t kIcrAny = 0x80;  // flag: a masked source fired; mask write: set bits

// Control register bits (CRA and CRB).
inline constexpr uint8_t kCrStart = 0x01;
inline constexpr uint8_t kCrOneShot = 0x08;
inline constexpr uint8_t kCrLoad = 0x10;
inline constexpr uint8_t kCraCnt = 0x20;          // CRA: count CNT edges (not emulated: stops)
inline constexpr uint8_t kCrbInputMode = 0x60;    // CRB bits 5-6: what timer B counts
inline constexpr uint8_t kCrbCountsA = 0x40;      // CRB bits 5-6 = 10: timer A underflows
inline constexpr uint8_t kCraTod50Hz = 0x80;      // CRA: a tenth every 5 frames, else every 6
inline constexpr uint8_t kCrbAlarmSelect = 0x80;  // CRB: TOD writes set the alarm

inline constexpr uint8_t kNmiRequested = 0x01;  // NmiPending bit 0
inline constexpr uint16_t kNmiVector = 0xFFFA;
inline constexpr uint16_t kIrqVector = 0xFFFE;
inline constexpr int kInterruptEntryCycles = 7;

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
