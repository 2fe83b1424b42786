// The 6510's fetch and dispatch step, its cycle table, interrupt entry and the JAM path.
#include "cpu/cpu.h"

#include <string>

#include "cpu/addressing.h"
#include "cpu/step.h"
#include "shell/shell.h"
#include "ui/overlay.h"

namespace vexor {

namespace {
// JAM opcodes and the trap opcode hand on no cycles of their own.
constexpr uint8_t kJ = 0;
constexpr uint8_t kT = 0;
}  // namespace

// Fixed cost per opcode: no page-crossing penalty, branches 2 whether taken or not, and
// indexed stores as cheap as the matching loads.
// clang-format off
const std::array<uint8_t, 256> kCycleTable = {
//       x0  x1  x2  x3  x4  x5  x6  x7  x8  x9  xA  xB  xC  xD  xE  xF
/* 0x */  7,  6, kJ,  8,  3,  3,  5,  5,  3,  2,  2,  2,  4,  4,  6,  6,
/* 1x */  2,  5, kJ,  8,  4,  4,  6,  6,  2,  4,  2,  7,  4,  4,  7,  7,
/* 2x */  6,  6, kJ,  8,  3,  3,  5,  5,  4,  2,  2,  2,  4,  4,  6,  6,
/* 3x */  2,  5, kJ,  8,  4,  4,  6,  6,  2,  4,  2,  7,  4,  4,  7,  7,
/* 4x */  6,  6, kJ,  8,  3,  3,  5,  5,  3,  2,  2,  2,  3,  4,  6,  6,
/* 5x */  2,  5, kJ,  8,  4,  4,  6,  6,  2,  4,  2,  7,  4,  4,  7,  7,
/* 6x */  6,  6, kJ,  8,  3,  3,  5,  5,  4,  2,  2,  2,  5,  4,  6,  6,
/* 7x */  2,  5, kJ,  8,  4,  4,  6,  6,  2,  4,  2,  7,  4,  4,  7,  7,
/* 8x */  2,  6,  2,  6,  3,  3,  3,  3,  2,  2,  2,  2,  4,  4,  4,  4,
/* 9x */  2,  5, kJ,  5,  4,  4,  4,  4,  2,  4,  2,  5,  5,  4,  5,  5,
/* Ax */  2,  6,  2,  6,  3,  3,  3,  3,  2,  2,  2,  2,  4,  4,  4,  4,
/* Bx */  2,  5, kJ,  5,  4,  4,  4,  4,  2,  4,  2,  4,  4,  4,  4,  4,
/* Cx */  2,  6,  2,  8,  3,  3,  5,  5,  2,  2,  2,  2,  4,  4,  6,  6,
/* Dx */  2,  5, kJ,  8,  4,  4,  6,  6,  2,  4,  2,  7,  4,  4,  7,  7,
/* Ex */  2,  6,  2,  8,  3,  3,  5,  5,  2,  2,  2,  2,  4,  4,  6,  6,
/* Fx */  2,  5, kT,  8,  4,  4,  6,  6,  2,  4,  2,  7,  4,  4,  7,  7,
};
// clang-format on

void Step(Machine& m) {
  StepInline(m);
}

// IRQ and NMI entry. Unlike BRK the pushed P has B clear; D is left as it is.
void EnterInterrupt(Machine& m, uint16_t vectorAddress) {
  CpuRegisters& cpu = m.Cpu;
  PushWord(m, cpu.PC);
  Push(m, static_cast<uint8_t>((cpu.P & ~kFlagB) | kFlagUnused));
  cpu.P |= kFlagI;
  cpu.PC = ReadWord(m, vectorAddress);
}

// A real 6510 stops dead on these opcodes; here the user is told where, and the machine
// starts again from the KERNAL's reset entry.
void Jam(Machine& m, uint8_t opcode) {
  m.Cpu.JamOpcode = opcode;
  BeginPausedTime(m);
  const std::string message =
      "CPU jammed at PC=" + WordToHex(m.Cpu.PC) + " on opcode " + ByteToHex(opcode);
  ShowMessage(m, message);
  WaitKey(m);
  EndPausedTime(m);
  ResetFromInside(m);
  m.Cpu.CycleCost = 0;
}

}  // namespace vexor
