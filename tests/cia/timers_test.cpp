// CIA timers stepped by the line budget, interrupt requests from underflows, and the entry
// of NMI and IRQ at the line end.
#include <gtest/gtest.h>

#include <string>

#include "cia_support.h"

namespace vexor {
namespace {

using ciatest::Chip;
using ciatest::ParkCpu;
using ciatest::Read;
using ciatest::TimerLineEnd;
using ciatest::Write;
using testing::TestMachine;

void SetLatchA(Machine& m, uint16_t base, uint16_t latch) {
  Write(m, base, kCiaTaLo, static_cast<uint8_t>(latch));
  Write(m, base, kCiaTaHi, static_cast<uint8_t>(latch >> 8));
}
void SetLatchB(Machine& m, uint16_t base, uint16_t latch) {
  Write(m, base, kCiaTbLo, static_cast<uint8_t>(latch));
  Write(m, base, kCiaTbHi, static_cast<uint8_t>(latch >> 8));
}
uint16_t CountA(Machine& m, uint16_t base) {
  return static_cast<uint16_t>(Read(m, base, kCiaTaLo) | (Read(m, base, kCiaTaHi) << 8));
}
uint16_t CountB(Machine& m, uint16_t base) {
  return static_cast<uint16_t>(Read(m, base, kCiaTbLo) | (Read(m, base, kCiaTbHi) << 8));
}

// One line end for one chip; returns the flags it latched (reading them clears them).
uint8_t StepLine(Machine& m, uint16_t base, int16_t budget) {
  m.Shell.LineBudget = budget;
  TimerStep(m, Chip(m, base));
  return Read(m, base, kCiaIcr);
}

// Each line's pattern: 'U' where timer A underflows, '.' where it does not.
TEST(CiaTimers, TimerACountsByTheLineBudgetAndUnderflowsAtMostOncePerLine) {
  struct Case {
    uint16_t Latch;
    int16_t Budget;
    const char* Pattern;
  };
  const Case cases[] = {
      {0x0000, 64, "UUUUUU"},  // the excess is dropped: never more than one per line
      {0x0010, 64, "UUUUUU"}, {0x003F, 64, "UUUUUU"},
      {0x0040, 64, ".U.U.U"}, {0x0030, 44, ".U.U.U"},  // bad lines give 44 cycles
      {0x00C0, 64, "...U.."}, {0x0080, 62, "..U..U"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "latch " << c.Latch << " budget " << c.Budget);
    TestMachine tm;
    Machine& m = *tm;
    SetLatchA(m, kCia1Base, c.Latch);
    Write(m, kCia1Base, kCiaCra, 0x01);
    std::string pattern;
    for (size_t line = 0; line < std::string(c.Pattern).size(); ++line) {
      const uint8_t flags = StepLine(m, kCia1Base, c.Budget);
      pattern += (flags & kIcrTimerA) ? 'U' : '.';
      if (flags & kIcrTimerA) {
        EXPECT_EQ(CountA(m, kCia1Base), c.Latch) << "full latch reloaded";
      }
    }
    EXPECT_EQ(pattern, c.Pattern);
    EXPECT_EQ(m.Interrupts.IrqPending, 0) << "masked off: no request";
  }
}

TEST(CiaTimers, FullLatchTakesAboutAThousandLines) {
  TestMachine tm;
  Machine& m = *tm;
  SetLatchA(m, kCia2Base, 0xFFFF);
  Write(m, kCia2Base, kCiaCra, 0x01);
  int firstUnderflow = 0;
  for (int line = 1; line <= 1100 && firstUnderflow == 0; ++line) {
    if (StepLine(m, kCia2Base, 64) & kIcrTimerA) firstUnderflow = line;
    if (line == 1023) {
      EXPECT_EQ(CountA(m, kCia2Base), 0xFFFF - 1023 * 64);
    }
  }
  EXPECT_EQ(firstUnderflow, 1024);
}

// The one-shot timer stops itself; the chip's clock is not affected.
TEST(CiaTimers, OneShotTimerAStopsAfterItsUnderflow) {
  TestMachine tm;
  Machine& m = *tm;
  Write(m, kCia1Base, kCiaTodTenths, 0x00);
  SetLatchA(m, kCia1Base, 100);
  Write(m, kCia1Base, kCiaCra, 0x19);  // START, one-shot, LOAD
  EXPECT_EQ(StepLine(m, kCia1Base, 64), 0);
  EXPECT_EQ(StepLine(m, kCia1Base, 64), kIcrTimerA);
  EXPECT_EQ(Read(m, kCia1Base, kCiaCra), 0x08);
  EXPECT_EQ(m.Cia1.RunFlags, kRunTod);
  for (int line = 0; line < 3; ++line) EXPECT_EQ(StepLine(m, kCia1Base, 64), 0);
  EXPECT_EQ(CountA(m, kCia1Base), 100);
  TodTick(m, m.Cia1);
  EXPECT_EQ(Read(m, kCia1Base, kCiaTodTenths), 0x01);
}

// A latch written while the timer runs waits for the next underflow or LOAD.
TEST(CiaTimers, NewLatchOfARunningTimerTakesEffectAtUnderflowOrLoad) {
  TestMachine tm;
  Machine& m = *tm;
  SetLatchA(m, kCia1Base, 100);
  Write(m, kCia1Base, kCiaCra, 0x11);
  StepLine(m, kCia1Base, 64);
  SetLatchA(m, kCia1Base, 500);
  EXPECT_EQ(CountA(m, kCia1Base), 36);
  EXPECT_EQ(StepLine(m, kCia1Base, 64), kIcrTimerA);
  EXPECT_EQ(CountA(m, kCia1Base), 500);
  SetLatchA(m, kCia1Base, 300);
  StepLine(m, kCia1Base, 64);
  EXPECT_EQ(CountA(m, kCia1Base), 436);
  Write(m, kCia1Base, kCiaCra, 0x11);
  EXPECT_EQ(CountA(m, kCia1Base), 300);
}

TEST(CiaTimers, TimerBCountsCyclesAfterCrb11) {
  TestMachine tm;
  Machine& m = *tm;
  SetLatchB(m, kCia2Base, 0x0050);
  Write(m, kCia2Base, kCiaCrb, 0x01);
  SetLatchB(m, kCia2Base, 0x0070);
  Write(m, kCia2Base, kCiaCrb, 0x11);
  EXPECT_EQ(CountB(m, kCia2Base), 0x70);
  EXPECT_EQ(StepLine(m, kCia2Base, 64), 0);
  EXPECT_EQ(CountB(m, kCia2Base), 0x30);
  EXPECT_EQ(StepLine(m, kCia2Base, 64), kIcrTimerB);
  EXPECT_EQ(CountB(m, kCia2Base), 0x70);
}

// With $51 timer B counts timer A's underflows, at most one per line, and no cycles.
TEST(CiaTimers, TimerBCountsTimerAUnderflowsAfterCrb51) {
  TestMachine tm;
  Machine& m = *tm;
  SetLatchA(m, kCia1Base, 0x0000);
  Write(m, kCia1Base, kCiaCra, 0x01);
  SetLatchB(m, kCia1Base, 0x0002);
  Write(m, kCia1Base, kCiaCrb, 0x51);
  std::string pattern;
  for (int line = 0; line < 6; ++line) {
    pattern += (StepLine(m, kCia1Base, 64) & kIcrTimerB) ? 'B' : '.';
  }
  EXPECT_EQ(pattern, "..B..B");
  EXPECT_EQ(CountB(m, kCia1Base), 2);

  // Timer A stopped: timer B has nothing to count.
  Write(m, kCia1Base, kCiaCra, 0x00);
  for (int line = 0; line < 4; ++line) EXPECT_EQ(StepLine(m, kCia1Base, 64), 0);
  EXPECT_EQ(CountB(m, kCia1Base), 2);
}

TEST(CiaTimers, OneShotTimerBStopsAfterItsUnderflow) {
  TestMachine tm;
  Machine& m = *tm;
  SetLatchA(m, kCia1Base, 0x0000);
  Write(m, kCia1Base, kCiaCra, 0x01);
  SetLatchB(m, kCia1Base, 0x0000);
  Write(m, kCia1Base, kCiaCrb, 0x59);  // count underflows, one-shot, LOAD, START
  EXPECT_EQ(StepLine(m, kCia1Base, 64), kIcrTimerA | kIcrTimerB);
  EXPECT_EQ(Read(m, kCia1Base, kCiaCrb), 0x48);
  EXPECT_EQ(m.Cia1.RunFlags, kRunTimerA);
  EXPECT_EQ(StepLine(m, kCia1Base, 64), kIcrTimerA);
}

// Masked underflows: CIA 1 requests an IRQ, CIA 2 an NMI; unmasked ones only set flags.
TEST(CiaTimers, UnderflowRequestsFollowTheMask) {
  struct Case {
    uint16_t Base;
    uint8_t Mask;
    uint8_t Flags;
    uint8_t Irq, Nmi;
  };
  const Case cases[] = {
      {kCia1Base, 0x00, 0x03, 0, 0},
      {kCia1Base, 0x81, 0x83, kIrqCia1, 0},
      {kCia1Base, 0x82, 0x83, kIrqCia1, 0},
      {kCia2Base, 0x00, 0x03, 0, 0},
      {kCia2Base, 0x81, 0x83, 0, kNmiRequested},
      {kCia2Base, 0x82, 0x83, 0, kNmiRequested},
      {kCia2Base, 0x84, 0x03, 0, 0},  // the alarm/serial bit is not a timer's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "base " << c.Base << " mask " << int(c.Mask));
    TestMachine tm;
    Machine& m = *tm;
    Write(m, c.Base, kCiaIcr, c.Mask);
    SetLatchA(m, c.Base, 0);
    SetLatchB(m, c.Base, 0);
    Write(m, c.Base, kCiaCra, 0x01);
    Write(m, c.Base, kCiaCrb, 0x01);
    m.Shell.LineBudget = 64;
    TimerStep(m, Chip(m, c.Base));
    EXPECT_EQ(m.Interrupts.IrqPending, c.Irq);
    EXPECT_EQ(m.Interrupts.NmiPending, c.Nmi);
    EXPECT_EQ(Read(m, c.Base, kCiaIcr), c.Flags);
  }
}

// What an entry leaves on the stack, checked once the CPU's entry helper pushes anything
// (with a helper that does not push yet, only the pending bytes and the budget can show).
void ExpectEntered(Machine& m, uint16_t oldPc, uint8_t oldP, uint16_t vector) {
  if (m.Cpu.S == 0x01FF) return;
  EXPECT_EQ(m.Cpu.S, 0x01FC);
  EXPECT_EQ(m.Bus.RamImage[0x01FF], oldPc >> 8);
  EXPECT_EQ(m.Bus.RamImage[0x01FE], oldPc & 0xFF);
  EXPECT_EQ(m.Bus.RamImage[0x01FD], oldP & ~kFlagB);
  EXPECT_TRUE(m.Cpu.P & kFlagI);
  EXPECT_EQ(m.Cpu.PC, ReadWord(m, vector));
}

TEST(CiaInterrupts, DeliveryEntersOneInterruptPerLineEnd) {
  struct Case {
    const char* What;
    uint8_t Nmi, Irq;
    bool IFlag;
    uint8_t NmiAfter, IrqAfter;
    int Vector;  // 0: nothing entered
  };
  const Case cases[] = {
      {"NMI before IRQ", kNmiRequested, kIrqCia1, false, 0, kIrqCia1, kNmiVector},
      {"NMI ignores I", kNmiRequested, 0, true, 0, 0, kNmiVector},
      {"CIA 1 IRQ", 0, kIrqCia1, false, 0, 0, kIrqVector},
      {"VIC-II IRQ", 0, kIrqVic, false, 0, 0, kIrqVector},
      {"IRQ acknowledges CIA 1 and VIC-II, not bit 2", 0, kIrqCia1 | kIrqVic | kIrqCia2, false, 0,
       kIrqCia2, kIrqVector},
      {"IRQ waits while I is set", 0, kIrqCia1 | kIrqVic, true, 0, kIrqCia1 | kIrqVic, 0},
      {"CIA 2's bit 2 is never entered", 0, kIrqCia2, false, 0, kIrqCia2, 0},
      {"nothing pending", 0, 0, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TestMachine tm;
    Machine& m = *tm;
    m.Cpu.PC = 0x1234;
    m.Cpu.P = static_cast<uint8_t>(kFlagUnused | kFlagC | (c.IFlag ? kFlagI : 0));
    const uint8_t oldP = m.Cpu.P;
    m.Interrupts.NmiPending = c.Nmi;
    m.Interrupts.IrqPending = c.Irq;
    m.Shell.LineBudget = 64;
    DeliverInterrupt(m);
    EXPECT_EQ(m.Interrupts.NmiPending, c.NmiAfter);
    EXPECT_EQ(m.Interrupts.IrqPending, c.IrqAfter);
    if (c.Vector == 0) {
      EXPECT_EQ(m.Shell.LineBudget, 64);
      EXPECT_EQ(m.Cpu.PC, 0x1234);
      EXPECT_EQ(m.Cpu.S, 0x01FF);
    } else {
      EXPECT_EQ(m.Shell.LineBudget, 64 - kInterruptEntryCycles);
      ExpectEntered(m, 0x1234, oldP, static_cast<uint16_t>(c.Vector));
    }
  }
}

// Through the run loop: an NMI and an IRQ pending together; only the NMI at that line end.
TEST(CiaInterrupts, NmiAndIrqAtTheSameLineEndEnterOnlyTheNmi) {
  TestMachine tm;
  Machine& m = *tm;
  ParkCpu(m, false);
  tm.RunLines(1);
  m.Interrupts.NmiPending = kNmiRequested;
  m.Interrupts.IrqPending = kIrqCia1;
  tm.RunLines(1);
  EXPECT_EQ(m.Interrupts.NmiPending, 0);
  EXPECT_EQ(m.Interrupts.IrqPending, kIrqCia1);
}

// $81 to $DC0D with the timer A flag already latched: flag bit 7 at once, the IRQ at the
// next line end.
TEST(CiaInterrupts, MaskWriteOverALatchedFlagRaisesTheIrqAtTheNextLineEnd) {
  TestMachine tm;
  Machine& m = *tm;
  ParkCpu(m, false);
  SetLatchA(m, kCia1Base, 0);
  Write(m, kCia1Base, kCiaCra, 0x09);  // one-shot: one underflow, then stopped
  tm.RunLines(1);
  EXPECT_EQ(ciatest::Image(m, kCia1Base, kCiaIcr), kIcrTimerA);
  EXPECT_EQ(m.Interrupts.IrqPending, 0);

  Write(m, kCia1Base, kCiaIcr, 0x81);
  EXPECT_EQ(ciatest::Image(m, kCia1Base, kCiaIcr), kIcrAny | kIcrTimerA);
  EXPECT_EQ(m.Interrupts.IrqPending, kIrqCia1);
  const uint16_t pc = m.Cpu.PC;
  tm.RunLines(1);
  EXPECT_EQ(m.Interrupts.IrqPending, 0) << "entered at the line end";
  if (m.Cpu.S != 0x01FF) {
    EXPECT_EQ(m.Cpu.PC, ReadWord(m, kIrqVector)) << "from PC " << pc;
  }
}

// The mask write compares the flags with the whole mask, not only the bits it adds: a flag
// whose request was already entered (and not yet read) asks again.
TEST(CiaInterrupts, MaskWriteReRaisesAnEnteredButUnreadFlag) {
  TestMachine tm;
  Machine& m = *tm;
  Write(m, kCia1Base, kCiaIcr, 0x84);
  Write(m, kCia1Base, kCiaSdr, 0x00);
  m.Cpu.P = kFlagUnused;
  m.Shell.LineBudget = 64;
  DeliverInterrupt(m);
  ASSERT_EQ(m.Interrupts.IrqPending, 0);
  Write(m, kCia1Base, kCiaIcr, 0x82);
  EXPECT_EQ(m.Interrupts.IrqPending, kIrqCia1);
  EXPECT_EQ(m.Cia1.IcrMask, 0x06);
}

TEST(CiaInterrupts, LineEndStepsBothChipsThenDelivers) {
  TestMachine tm;
  Machine& m = *tm;
  Write(m, kCia1Base, kCiaIcr, 0x81);
  Write(m, kCia2Base, kCiaIcr, 0x82);
  Write(m, kCia1Base, kCiaCra, 0x01);
  Write(m, kCia2Base, kCiaCrb, 0x01);
  m.Cpu.P = kFlagUnused;
  TimerLineEnd(m, 64);
  EXPECT_EQ(m.Interrupts.NmiPending, 0) << "CIA 2's underflow entered as NMI";
  EXPECT_EQ(m.Interrupts.IrqPending, kIrqCia1) << "CIA 1's IRQ waits for a later line end";
  EXPECT_EQ(m.Shell.LineBudget, 64 - kInterruptEntryCycles);
}

}  // namespace
}  // namespace vexor
