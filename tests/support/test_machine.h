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

  // Runs instructions until the given number of line ends have happened (a reset on the
  // way does not change the count).
  void RunLines(int lines) {
    Machine& m = *machine;
    int ended = 0;
    while (ended < lines && !m.Shell.ExitRequested) ended += StepOnce() ? 1 : 0;
  }
  void RunFrames(int frames) { RunLines(frames * 312); }
  // One instruction and its tail, exactly as the run loop does it; true when it ended a line.
  bool StepOnce() {
    Machine& m = *machine;
    Step(m);
    m.Shell.LineBudget = static_cast<int16_t>(m.Shell.LineBudget - m.Cpu.CycleCost);
    if (m.Shell.LineBudget >= 0) return false;
    EndOfLine(m);
    return true;
  }

  FakeHost host;
  std::unique_ptr<Machine> machine;
};

}  // namespace vexor::testing
