// Placeholder: the virtual drive is being written. Every trap reports "device not present".
#include "storage/drive.h"

#include "cpu/traps.h"
#include "shell/machine.h"
#include "shell/shell.h"

namespace vexor {

static void TrapNoDevice(Machine& m) {
  m.Cpu.P &= static_cast<uint8_t>(~kFlagC);
  m.Bus.RamImage[0x90] |= kStatusNoDevice;
  m.Cpu.P |= kFlagC;
  m.Cpu.PC = kTrapResume;
  m.Cpu.CycleCost = 0;
}

const std::array<TrapHandler, kTrapCount> TrapTable = {&TrapNoDevice, &TrapNoDevice,
                                                       &TrapNoDevice, &TrapNoDevice};

namespace {

struct KernalPatch {
  uint16_t Address;
  uint8_t Bytes[2];
  uint8_t Length;
};

// The traps that make the virtual drive, the returns that cut the serial-bus handshakes
// short, the tape trap, and device 8 as BASIC's default for LOAD, SAVE and VERIFY.
constexpr KernalPatch kKernalPatchList[] = {
    {0xED23, {kTrapOpcode, 1}, 2},  // command send (LISTEN, TALK, UNLSN): TrapBusCommand
    {0xED36, {kTrapOpcode, 2}, 2},  // secondary address under ATN: TrapSecondary
    {0xED40, {kTrapOpcode, 0}, 2},  // send the byte in $95: TrapSendByte
    {0xEE13, {kTrapOpcode, 3}, 2},  // ACPTR: TrapReceiveByte
    {0xEDEF, {0x60, 0}, 1},         // UNTLK does nothing
    {0xEDBE, {0x60, 0}, 1},         // SECOND returns after its trap
    {0xEDCC, {0x60, 0}, 1},         // TKSA returns after its trap
    {0xEE03, {0x60, 0}, 1},         // UNLSN returns after its trap
    {0xF841, {kTrapOpcode, 4}, 2},  // tape block read: TrapTapeRead (a jam)
    {0xE1DA, {0x08, 0}, 1},         // default device of LOAD/SAVE/VERIFY
};

}  // namespace

void ApplyKernalPatches(Machine& m) {
  for (const KernalPatch& patch : kKernalPatchList) {
    for (int i = 0; i < patch.Length; ++i) m.Bus.RomView[patch.Address + i] = patch.Bytes[i];
  }
}
void StorageInit(Machine& m) { m.Drive = DriveState{}; }
bool MountImage(Machine&) { return false; }
void UnmountImage(Machine&) {}
void LoadFileDialog(Machine&) {}
void OpenChosenFile(Machine&, const std::string&) {}
void LoadProgramFile(Machine&, const std::string&) {}

}  // namespace vexor
