// The CIA timers, stepped once per raster line by the line's cycle budget, and the entry of
// a pending NMI or IRQ into the CPU at the line end.
#include "cia/chip.h"
#include "cpu/cpu.h"
#include "shell/machine.h"

namespace vexor {

using cia::LatchA;
using cia::LatchB;
using cia::RaiseTimerFlag;

// The emulation is line-exact: a timer takes the whole line's cycles at once, so it can
// underflow at most once per line and the cycles past the underflow are dropped.
void TimerStep(Machine& m, CiaState& cia) {
  uint8_t* regs = cia::Registers(m, cia);
  const int budget = m.Shell.LineBudget;
  bool underflowB = false;

  if (cia.RunFlags & kRunTimerA) {
    const int count = cia.CounterA - budget;
    if (count >= 0) {
      cia.CounterA = static_cast<uint16_t>(count);
    } else {
      cia.CounterA = LatchA(regs);
      if (regs[kCiaCra] & kCrOneShot) {
        regs[kCiaCra] &= static_cast<uint8_t>(~kCrStart);
        cia.RunFlags &= static_cast<uint8_t>(~kRunTimerA);
      }
      RaiseTimerFlag(m, cia, kIcrTimerA);
      if (cia.RunFlags & kRunTimerBUnderflows) {
        underflowB = cia.CounterB == 0;
        --cia.CounterB;
      }
    }
  }
  if (cia.RunFlags & kRunTimerBCycles) {
    const int count = cia.CounterB - budget;
    underflowB = count < 0;
    cia.CounterB = static_cast<uint16_t>(count);
  }
  if (!underflowB) return;

  cia.CounterB = LatchB(regs);
  if (regs[kCiaCrb] & kCrOneShot) {
    regs[kCiaCrb] &= static_cast<uint8_t>(~kCrStart);
    cia.RunFlags &= static_cast<uint8_t>(~(kRunTimerBCycles | kRunTimerBUnderflows));
  }
  RaiseTimerFlag(m, cia, kIcrTimerB);
}

// At most one interrupt per line end. NMI goes first and ignores I. An IRQ entry
// acknowledges CIA 1's and the VIC-II's requests together; their flag registers stay as
// they are until the program clears them.
void DeliverInterrupt(Machine& m) {
  InterruptState& irq = m.Interrupts;
  if (irq.NmiPending) {
    irq.NmiPending = 0;
    EnterInterrupt(m, kNmiVector);
  } else if ((irq.IrqPending & (kIrqCia1 | kIrqVic)) && !(m.Cpu.P & kFlagI)) {
    irq.IrqPending &= static_cast<uint8_t>(~(kIrqCia1 | kIrqVic));
    EnterInterrupt(m, kIrqVector);
  } else {
    return;
  }
  m.Shell.LineBudget = static_cast<int16_t>(m.Shell.LineBudget - kInterruptEntryCycles);
}

}  // namespace vexor
