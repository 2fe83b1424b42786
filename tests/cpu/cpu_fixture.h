// A started machine for CPU tests: code and data poked into RAM, one instruction at a time.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "bus/access.h"
#include "cpu/step.h"
#include "test_machine.h"

namespace vexor::testing {

inline constexpr uint8_t kN = kFlagN;
inline constexpr uint8_t kV = kFlagV;
inline constexpr uint8_t kU = kFlagUnused;
inline constexpr uint8_t kB = kFlagB;
inline constexpr uint8_t kD = kFlagD;
inline constexpr uint8_t kI = kFlagI;
inline constexpr uint8_t kZ = kFlagZ;
inline constexpr uint8_t kC = kFlagC;

// $C000-$CFFF is RAM for fetch and data in every banking configuration.
inline constexpr uint16_t kCodeAt = 0xC000;

class CpuTest : public ::testing::Test {
 protected:
  Machine& M() { return *machine; }
  CpuRegisters& Cpu() { return machine->Cpu; }
  uint8_t* Ram() { return machine->Bus.RamImage; }

  void Poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) Ram()[address++] = b;
    SyncPortMirror(machine->Bus);
  }
  // Configuration 0: RAM everywhere, vectors included.
  void SelectAllRam() {
    WriteByte(M(), 0x0000, 0x07);
    WriteByte(M(), 0x0001, 0x00);
  }
  void SetRegisters(uint8_t a, uint8_t x, uint8_t y, uint8_t p) {
    Cpu().A = a;
    Cpu().X = x;
    Cpu().Y = y;
    Cpu().P = p;
  }
  // One instruction through the stepping table, without the loop tail.
  void StepAt(uint16_t pc) {
    Cpu().PC = pc;
    Step(M());
  }
  void Run(std::initializer_list<uint8_t> code) {
    Poke(kCodeAt, code);
    StepAt(kCodeAt);
  }

  TestMachine machine;
};

}  // namespace vexor::testing
