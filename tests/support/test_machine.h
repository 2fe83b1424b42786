// A started machine for unit tests: real ROMs, patched KERNAL, reset state, fake host.
#pragma once

#include <memory>

#include "bus/access.h"
#include "fake_host.h"
#include "shell/machine.h"
#include "shell/shell.h"

namespace vexor::testing {

struct TestMachine {
  TestMachine() : machine(std::make_unique<Machine>(host)) {
    StartMachine(*machine, "");
    SetTweakedMode(*machine);
  }
  Machine& operator*() { return *machine; }
  Machine* operator->() { return machine.get(); }

  // Runs instructions until the given number of line ends have happened.
  void RunLines(int lines) {
    Machine& m = *machine;
    const uint32_t target = m.Shell.TotalCycles + static_cast<uint32_t>(lines) * 64;
    while (m.Shell.TotalCycles != target && !m.Shell.ExitRequested) StepOnce();
  }
  void RunFrames(int frames) { RunLines(frames * 312); }
  // One instruction and its tail, exactly as the run loop does it.
  void StepOnce() {
    Machine& m = *machine;
    Step(m);
    m.Shell.LineBudget = static_cast<int16_t>(m.Shell.LineBudget - m.Cpu.CycleCost);
    if (m.Shell.LineBudget < 0) EndOfLine(m);
  }

  FakeHost host;
  std::unique_ptr<Machine> machine;
};

}  // namespace vexor::testing
