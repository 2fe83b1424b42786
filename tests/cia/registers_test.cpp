// CIA register files: the write and read rules of both chips, the interrupt control
// register, CIA 2's ports and video bank, and CIA 1's keyboard and joystick scans.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "cia_support.h"

namespace vexor {
namespace {

using ciatest::Chip;
using ciatest::Image;
using ciatest::Press;
using ciatest::Read;
using ciatest::Write;
using testing::TestMachine;

constexpr int kAny = -1;
using RegValue = std::pair<int, int>;

// Writes go through the bus in order; then the chip state, the image bytes and the pending
// requests are compared; the reads (through the bus, side effects included) come last.
struct RegisterCase {
  const char* What;
  uint16_t Base;
  std::vector<RegValue> Writes;
  std::vector<RegValue> Images = {};
  std::vector<RegValue> Reads = {};
  int RunFlags = kAny;
  int CounterA = kAny;
  int CounterB = kAny;
  int IcrMask = kAny;
  std::array<int, 4> Alarm = {kAny, kAny, kAny, kAny};
  int IrqPending = kAny;
  int NmiPending = kAny;
};

void ExpectField(const char* name, int want, int got) {
  if (want != kAny) {
    EXPECT_EQ(got, want) << name;
  }
}

TEST(CiaRegisters, WriteAndReadRules) {
  const RegisterCase cases[] = {
      {.What = "TA HI of a stopped timer loads the counter",
       .Base = kCia1Base,
       .Writes = {{0x4, 0x34}, {0x5, 0x12}},
       .Reads = {{0x4, 0x34}, {0x5, 0x12}},
       .CounterA = 0x1234},
      {.What = "TA HI of a running timer changes only the latch",
       .Base = kCia1Base,
       .Writes = {{0xE, 0x01}, {0x4, 0x34}, {0x5, 0x12}},
       .Images = {{0x4, 0x34}, {0x5, 0x12}},
       .Reads = {{0x4, 0x00}, {0x5, 0x00}},
       .CounterA = 0},
      {.What = "CRA LOAD takes the latch; LOAD never reads back",
       .Base = kCia2Base,
       .Writes = {{0xE, 0x01}, {0x4, 0x34}, {0x5, 0x12}, {0xE, 0x11}},
       .Reads = {{0xE, 0x01}, {0x4, 0x34}, {0x5, 0x12}},
       .RunFlags = kRunTimerA,
       .CounterA = 0x1234},
      {.What = "CRA counting CNT leaves timer A stopped",
       .Base = kCia1Base,
       .Writes = {{0xE, 0x21}},
       .Reads = {{0xE, 0x21}},
       .RunFlags = 0},
      {.What = "CRA without START stops timer A, other bits kept",
       .Base = kCia1Base,
       .Writes = {{0xE, 0x01}, {0xE, 0x88}},
       .Reads = {{0xE, 0x88}},
       .RunFlags = 0},
      {.What = "CRB $11 loads timer B and counts cycles",
       .Base = kCia1Base,
       .Writes = {{0xF, 0x01}, {0x6, 0x78}, {0x7, 0x56}, {0xF, 0x11}},
       .Reads = {{0xF, 0x01}, {0x6, 0x78}, {0x7, 0x56}},
       .RunFlags = kRunTimerBCycles,
       .CounterB = 0x5678},
      {.What = "CRB $51 loads timer B and counts timer A underflows",
       .Base = kCia2Base,
       .Writes = {{0x6, 0x02}, {0xF, 0x51}},
       .Reads = {{0xF, 0x41}},
       .RunFlags = kRunTimerBUnderflows,
       .CounterB = 2},
      {.What = "CRB counting CNT edges leaves timer B stopped",
       .Base = kCia1Base,
       .Writes = {{0xF, 0x01}, {0xF, 0x21}},
       .RunFlags = 0},
      {.What = "CRB counting underflows while CNT is high leaves timer B stopped",
       .Base = kCia1Base,
       .Writes = {{0xF, 0x41}, {0xF, 0x61}},
       .RunFlags = 0},
      {.What = "TB HI loads a timer B that counts underflows",
       .Base = kCia1Base,
       .Writes = {{0xF, 0x41}, {0x6, 0x22}, {0x7, 0x11}},
       .Reads = {{0x6, 0x22}, {0x7, 0x11}},
       .RunFlags = kRunTimerBUnderflows,
       .CounterB = 0x1122},
      {.What = "TB HI of a timer B counting cycles changes only the latch",
       .Base = kCia2Base,
       .Writes = {{0xF, 0x01}, {0x6, 0x22}, {0x7, 0x11}},
       .Images = {{0x6, 0x22}, {0x7, 0x11}},
       .Reads = {{0x7, 0x00}},
       .CounterB = 0},
      {.What = "CRB and CRA change only their own timer's run bits",
       .Base = kCia1Base,
       .Writes = {{0x8, 0x00}, {0xE, 0x01}, {0xF, 0x01}, {0xE, 0x00}},
       .RunFlags = kRunTimerBCycles | kRunTod},
      {.What = "tenths start the clock",
       .Base = kCia1Base,
       .Writes = {{0xB, 0x12}, {0x8, 0x05}},
       .Reads = {{0x8, 0x05}, {0xB, 0x12}},
       .RunFlags = kRunTod},
      {.What = "seconds stop the clock",
       .Base = kCia2Base,
       .Writes = {{0x8, 0x00}, {0x9, 0x30}},
       .Reads = {{0x9, 0x30}},
       .RunFlags = 0},
      {.What = "minutes stop the clock",
       .Base = kCia1Base,
       .Writes = {{0x8, 0x00}, {0xA, 0x45}},
       .Reads = {{0xA, 0x45}},
       .RunFlags = 0},
      {.What = "with CRB bit 7 the TOD writes set the alarm and leave the clock alone",
       .Base = kCia1Base,
       .Writes = {{0x8, 0x03}, {0xF, 0x80}, {0x8, 0x07}, {0x9, 0x59}, {0xA, 0x58}, {0xB, 0x91}},
       .Images = {{0x8, 0x03}, {0x9, 0x00}, {0xA, 0x00}, {0xB, 0x00}},
       .RunFlags = kRunTod,
       .Alarm = {0x07, 0x59, 0x58, 0x91}},
      {.What = "SDR sets flag 2 without a request while unmasked",
       .Base = kCia1Base,
       .Writes = {{0xC, 0x55}},
       .Images = {{0xD, 0x04}},
       .Reads = {{0xC, 0x55}},
       .IrqPending = 0},
      {.What = "SDR with mask bit 2 requests an IRQ on CIA 1",
       .Base = kCia1Base,
       .Writes = {{0xD, 0x84}, {0xC, 0x55}},
       .Images = {{0xD, 0x84}},
       .IrqPending = kIrqCia1,
       .NmiPending = 0},
      {.What = "SDR with mask bit 2 sets IrqPending bit 2 on CIA 2, never an NMI",
       .Base = kCia2Base,
       .Writes = {{0xD, 0x84}, {0xC, 0x55}},
       .Images = {{0xD, 0x84}},
       .IrqPending = kIrqCia2,
       .NmiPending = 0},
      {.What = "ICR writes set and clear mask bits and are not stored",
       .Base = kCia1Base,
       .Writes = {{0xD, 0x83}, {0xD, 0x01}, {0xD, 0x9C}, {0xD, 0x08}},
       .Images = {{0xD, 0x00}},
       .IcrMask = 0x16},
      {.What = "mask write enabling a latched flag requests the IRQ",
       .Base = kCia1Base,
       .Writes = {{0xC, 0x00}, {0xD, 0x84}},
       .Images = {{0xD, 0x84}},
       .IcrMask = 0x04,
       .IrqPending = kIrqCia1},
      {.What = "mask write enabling another source leaves the flag alone",
       .Base = kCia1Base,
       .Writes = {{0xC, 0x00}, {0xD, 0x83}},
       .Images = {{0xD, 0x04}},
       .IrqPending = 0},
      {.What = "CIA 2 mask write enabling a latched flag sets IrqPending bit 2",
       .Base = kCia2Base,
       .Writes = {{0xC, 0x00}, {0xD, 0x84}},
       .Images = {{0xD, 0x84}},
       .IrqPending = kIrqCia2,
       .NmiPending = 0},
      {.What = "CIA 2 ports read their outputs and 1 on the inputs",
       .Base = kCia2Base,
       .Writes = {{0x2, 0x03}, {0x0, 0x01}, {0x3, 0xF0}, {0x1, 0x50}},
       .Reads = {{0x0, 0xFD}, {0x1, 0x5F}, {0x2, 0x03}, {0x3, 0xF0}}},
      {.What = "CIA 2 port with all lines as inputs reads $FF",
       .Base = kCia2Base,
       .Writes = {{0x0, 0x00}, {0x1, 0x12}},
       .Reads = {{0x0, 0xFF}, {0x1, 0xFF}}},
  };
  for (const RegisterCase& c : cases) {
    SCOPED_TRACE(c.What);
    TestMachine tm;
    Machine& m = *tm;
    for (const auto& [reg, value] : c.Writes) Write(m, c.Base, reg, static_cast<uint8_t>(value));
    const CiaState& cia = Chip(m, c.Base);
    ExpectField("RunFlags", c.RunFlags, cia.RunFlags);
    ExpectField("CounterA", c.CounterA, cia.CounterA);
    ExpectField("CounterB", c.CounterB, cia.CounterB);
    ExpectField("IcrMask", c.IcrMask, cia.IcrMask);
    for (int i = 0; i < 4; ++i) ExpectField("alarm byte", c.Alarm[i], cia.Alarm[i]);
    for (const auto& [reg, value] : c.Images) {
      EXPECT_EQ(Image(m, c.Base, reg), value) << "image of register " << reg;
    }
    ExpectField("IrqPending", c.IrqPending, m.Interrupts.IrqPending);
    ExpectField("NmiPending", c.NmiPending, m.Interrupts.NmiPending);
    for (const auto& [reg, value] : c.Reads) {
      EXPECT_EQ(Read(m, c.Base, reg), value) << "read of register " << reg;
    }
  }
}

// Reading the flags returns them once and withdraws only the chip's own request: the
// VIC-II's bit stays, and so does an NMI that CIA 2 already raised.
TEST(CiaRegisters, ReadingTheFlagsClearsThemAndTheChipsRequest) {
  struct Case {
    uint16_t Base;
    uint8_t IrqAfter;
  };
  for (const Case& c : {Case{kCia1Base, kIrqVic | kIrqCia2}, Case{kCia2Base, kIrqVic | kIrqCia1}}) {
    SCOPED_TRACE(c.Base);
    TestMachine tm;
    Machine& m = *tm;
    Write(m, c.Base, kCiaIcr, 0x84);
    Write(m, c.Base, kCiaSdr, 0x00);
    m.Interrupts.IrqPending = kIrqCia1 | kIrqVic | kIrqCia2;
    m.Interrupts.NmiPending = kNmiRequested;
    EXPECT_EQ(Read(m, c.Base, kCiaIcr), 0x84);
    EXPECT_EQ(Read(m, c.Base, kCiaIcr), 0x00);
    EXPECT_EQ(m.Interrupts.IrqPending, c.IrqAfter);
    EXPECT_EQ(m.Interrupts.NmiPending, kNmiRequested);
    EXPECT_EQ(Chip(m, c.Base).IcrMask, 0x04) << "the mask survives the read";
  }
}

TEST(CiaRegisters, Cia2PortASelectsTheVideoBank) {
  struct Case {
    uint8_t Ddra, Pra;
    uint16_t Bank;
  };
  const Case cases[] = {
      {0x03, 0x03, 0x0000}, {0x03, 0x02, 0x4000}, {0x03, 0x01, 0x8000},
      {0x03, 0x00, 0xC000}, {0x00, 0x00, 0x0000},  // inputs read 1
      {0x01, 0x00, 0x4000},                        // only bit 0 driven low
      {0xFF, 0xFC, 0xC000},                        // the upper lines do not matter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "DDRA " << int(c.Ddra) << " PRA " << int(c.Pra));
    TestMachine tm;
    Machine& m = *tm;
    // Either write alone must recompute the bank: test each as the last one.
    Write(m, kCia2Base, kCiaPra, c.Pra);
    Write(m, kCia2Base, kCiaDdra, c.Ddra);
    EXPECT_EQ(m.Vic.VideoBank, c.Bank);
    Write(m, kCia2Base, kCiaDdra, 0x03);
    Write(m, kCia2Base, kCiaPra, 0x03);
    Write(m, kCia2Base, kCiaDdra, c.Ddra);
    Write(m, kCia2Base, kCiaPra, c.Pra);
    EXPECT_EQ(m.Vic.VideoBank, c.Bank);
  }
}

// Matrix codes used below: RETURN is port A line 0 / port B line 1.
constexpr int kReturn = 1;
constexpr int kCode05 = 5;   // A line 0, B line 5
constexpr int kCode20 = 20;  // A line 2, B line 4
constexpr int kCode28 = 28;  // A line 3, B line 4

constexpr uint8_t kJoyLeft = 0xFB;  // bit 2 low
constexpr uint8_t kJoyFire = 0xEF;  // bit 4 low

struct ScanCase {
  const char* What;
  uint8_t Ddra, Ddrb, Pra, Prb;
  std::vector<int> Keys;
  uint8_t Joystick;
  uint8_t Port;
  uint8_t Dc00, Dc01;
};

TEST(CiaKeyboard, PortScansWithKeysAndJoystick) {
  const ScanCase cases[] = {
      {"RETURN on the selected port A line",
       0xFF,
       0x00,
       0xFE,
       0x00,
       {kReturn},
       0xFF,
       1,
       0xFE,
       0xFD},
      {"no key held", 0xFF, 0x00, 0x00, 0x00, {}, 0xFF, 1, 0x00, 0xFF},
      {"a key on an unselected line is not seen",
       0xFF,
       0x00,
       0xFB,
       0x00,
       {kReturn},
       0xFF,
       1,
       0xFB,
       0xFF},
      {"two selected lines", 0xFF, 0x00, 0xFA, 0x00, {kReturn, kCode20}, 0xFF, 1, 0xFA, 0xED},
      {"reverse scan: port B drives, $DC00 reads",
       0x00,
       0xFF,
       0x00,
       0xFD,
       {kReturn},
       0xFF,
       1,
       0xFE,
       0xFD},
      {"on $DC00 keys pull output bits too",
       0xFF,
       0xFF,
       0xFF,
       0xFD,
       {kReturn},
       0xFF,
       1,
       0xFE,
       0xFD},
      {"on $DC01 output bits show the latch",
       0xFF,
       0x0F,
       0xFE,
       0x0F,
       {kReturn, kCode05},
       0xFF,
       1,
       0xFE,
       0xDF},
      {"joystick 1 fire reads on $DC01", 0xFF, 0x00, 0xFF, 0x00, {}, kJoyFire, 1, 0xFF, 0xEF},
      {"joystick 1 fire selects port B line 4 for $DC00",
       0xFF,
       0x00,
       0xFF,
       0x00,
       {kCode28},
       kJoyFire,
       1,
       0xF7,
       0xEF},
      {"joystick 2 left reads on $DC00", 0xFF, 0x00, 0xFF, 0x00, {}, kJoyLeft, 2, 0xFB, 0xFF},
      {"joystick 2 left makes port A line 2 keys visible",
       0xFF,
       0x00,
       0xFF,
       0x00,
       {kCode20},
       kJoyLeft,
       2,
       0xFB,
       0xEF},
      {"joystick 2 does not touch $DC01's own bits",
       0xFF,
       0x00,
       0xFF,
       0x00,
       {},
       kJoyFire,
       2,
       0xEF,
       0xFF},
      {"idle joystick in port 2 changes nothing",
       0xFF,
       0x00,
       0xFE,
       0x00,
       {kReturn},
       0xFF,
       2,
       0xFE,
       0xFD},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.What);
    TestMachine tm;
    Machine& m = *tm;
    Write(m, kCia1Base, kCiaDdra, c.Ddra);
    Write(m, kCia1Base, kCiaDdrb, c.Ddrb);
    Write(m, kCia1Base, kCiaPra, c.Pra);
    Write(m, kCia1Base, kCiaPrb, c.Prb);
    for (int key : c.Keys) Press(m.Keyboard, key);
    m.Keyboard.JoystickState = c.Joystick;
    m.Keyboard.JoystickPort = c.Port;
    EXPECT_EQ(Read(m, kCia1Base, kCiaPra), c.Dc00);
    EXPECT_EQ(Read(m, kCia1Base, kCiaPrb), c.Dc01);
  }
}

// The KERNAL reprograms the chips after a reset; only the register images and the two
// pending bytes are cleared.
// Counters, run flags, alarms and dividers survive a reset; the interrupt masks are cleared,
// as the chips' reset line does, so that no timer interrupt reaches the CPU before the
// KERNAL has set up its vectors again.
TEST(CiaReset, KeepsTheChipsInternalStateButClearsTheMasks) {
  TestMachine tm;
  Machine& m = *tm;
  Write(m, kCia1Base, kCiaTaLo, 0x40);
  Write(m, kCia1Base, kCiaTaHi, 0x00);
  Write(m, kCia1Base, kCiaCra, 0x01);
  Write(m, kCia1Base, kCiaIcr, 0x81);
  Write(m, kCia2Base, kCiaCrb, 0x80);
  Write(m, kCia2Base, kCiaTodHours, 0x91);
  Write(m, kCia2Base, kCiaCrb, 0x00);
  Write(m, kCia2Base, kCiaTodTenths, 0x00);
  m.Cia2.TodDivider = 3;
  m.Interrupts.IrqPending = kIrqCia1;
  m.Interrupts.NmiPending = kNmiRequested;

  ResetMachine(m);
  EXPECT_EQ(m.Cia1.CounterA, 0x40);
  EXPECT_EQ(m.Cia1.RunFlags, kRunTimerA);
  EXPECT_EQ(m.Cia1.IcrMask, 0x00);
  EXPECT_EQ(m.Cia2.Alarm[3], 0x91);
  EXPECT_EQ(m.Cia2.RunFlags, kRunTod);
  EXPECT_EQ(m.Cia2.TodDivider, 3);
  EXPECT_EQ(m.Cia1.Base, kCia1Base);
  EXPECT_EQ(m.Cia2.Base, kCia2Base);
  EXPECT_EQ(Image(m, kCia1Base, kCiaTaLo), 0);
  EXPECT_EQ(Image(m, kCia1Base, kCiaCra), 0);
  EXPECT_EQ(m.Interrupts.IrqPending, 0);
  EXPECT_EQ(m.Interrupts.NmiPending, 0);
}

}  // namespace
}  // namespace vexor
