// PRG and P00 files copied straight into RAM, BASIC's pointers, and the file dialog's
// handling of a chosen path.
#include "storage_fixture.h"

namespace vexor::testing {
namespace {

class ProgramFileTest : public DriveTest {
 protected:
  uint16_t Word(uint16_t address) {
    return static_cast<uint16_t>(M().Bus.RamImage[address] | (M().Bus.RamImage[address + 1] << 8));
  }
  bool RamHolds(uint16_t address, const Bytes& bytes) {
    return std::equal(bytes.begin(), bytes.end(), M().Bus.RamImage + address);
  }
  void ExpectPointers(uint16_t start, uint16_t end) {
    EXPECT_EQ(Word(0x2B), start);
    EXPECT_EQ(Word(0x2D), end);
    EXPECT_EQ(Word(0x2F), end);
    EXPECT_EQ(Word(0x31), static_cast<uint16_t>(end + 1));
  }
};

TEST_F(ProgramFileTest, PrgFilesLandAtTheirLoadAddressWithThePointersSet) {
  struct Case {
    uint16_t load;
    size_t count;
    uint16_t end;
  } cases[] = {{0x0801, 100, 0x0865}, {0xC000, 300, 0xC12C}, {0xD000, 64, 0xD040}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    const Bytes file = ProgramBytes(c.load, c.count, static_cast<uint8_t>(c.load >> 8));
    Put("prog.prg", file);
    const Bytes io(M().Bus.IoImage, M().Bus.IoImage + 0x1000);
    LoadProgramFile(M(), dir / "prog.prg");
    EXPECT_TRUE(RamHolds(c.load, Bytes(file.begin() + 2, file.end())));
    ExpectPointers(c.load, c.end);
    // Under the I/O area the bytes go to RAM, never to the chips.
    EXPECT_EQ(Bytes(M().Bus.IoImage, M().Bus.IoImage + 0x1000), io);
  }
}

TEST_F(ProgramFileTest, P00FilesSkipTheirHeader) {
  REQUIRE_TOOL("cbmconvert");
  const Bytes program = ProgramBytes(0x0801, 50, 5);
  Put("hello.prg", program);
  ASSERT_TRUE(Shell("cbmconvert -P -n hello.prg"));
  const Bytes p00 = Get("hello.p00");
  ASSERT_EQ(p00.size(), 26u + program.size());
  LoadProgramFile(M(), dir / "hello.p00");
  EXPECT_TRUE(RamHolds(0x0801, Bytes(program.begin() + 2, program.end())));
  ExpectPointers(0x0801, 0x0801 + 50);

  // Any name that ends in "0" is read as P00, whatever its first 26 bytes hold.
  Bytes junk(26, 0xEE);
  const Bytes other = ProgramBytes(0x4000, 10, 1);
  junk.insert(junk.end(), other.begin(), other.end());
  Put("other.s10", junk);
  LoadProgramFile(M(), dir / "other.s10");
  EXPECT_TRUE(RamHolds(0x4000, Bytes(other.begin() + 2, other.end())));
  ExpectPointers(0x4000, 0x400A);
}

TEST_F(ProgramFileTest, AMissingFileSaysSoAndWaits) {
  const Bytes ram(M().Bus.RamImage, M().Bus.RamImage + 0x10000);
  LoadProgramFile(M(), dir / "nothing.prg");
  EXPECT_EQ(D().LastMessage, dir / "nothing.prg not found");
  EXPECT_TRUE(D().LastMessageWaited);
  EXPECT_EQ(Bytes(M().Bus.RamImage, M().Bus.RamImage + 0x10000), ram);
}

// Data past $FFFF is not read (RAM ends there); the pointers keep their wrapped 16-bit sums.
TEST_F(ProgramFileTest, DataPastTheTopOfRamIsCutThere) {
  const Bytes file = ProgramBytes(0xFFF0, 100, 3);
  Put("top.prg", file);
  const Bytes low(M().Bus.RamImage, M().Bus.RamImage + 0x100);
  const uint8_t mirror[2] = {M().Bus.RamImage[0x10000], M().Bus.RamImage[0x10001]};
  LoadProgramFile(M(), dir / "top.prg");
  EXPECT_TRUE(RamHolds(0xFFF0, Bytes(file.begin() + 2, file.begin() + 18)));
  // Nothing wrapped round into page zero, nor into the mirror bytes past $FFFF.
  for (int a = 0; a < 0x100; ++a) {
    if (a < 0x2B || a > 0x32) {
      EXPECT_EQ(M().Bus.RamImage[a], low[a]) << a;
    }
  }
  EXPECT_EQ(M().Bus.RamImage[0x10000], mirror[0]);
  EXPECT_EQ(M().Bus.RamImage[0x10001], mirror[1]);
  ExpectPointers(0xFFF0, 0x0054);
}

TEST_F(ProgramFileTest, FilesShorterThanTheirHeaderLoadNothing) {
  const Bytes ram(M().Bus.RamImage, M().Bus.RamImage + 0x10000);
  const std::pair<const char*, Bytes> cases[] = {
      {"empty.prg", {}}, {"one.prg", {0x01}}, {"short.p00", Bytes(27, 0x08)}};
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    Put(name, bytes);
    LoadProgramFile(M(), dir / name);
    EXPECT_EQ(Bytes(M().Bus.RamImage, M().Bus.RamImage + 0x10000), ram);
  }
  // Header and load address only: nothing to copy, and the pointers mark an empty program.
  Put("bare.prg", {0x01, 0x08});
  LoadProgramFile(M(), dir / "bare.prg");
  ExpectPointers(0x0801, 0x0801);
}

TEST_F(ProgramFileTest, AChosenImageIsMountedAtOnceAndAProgramUnmountsIt) {
  REQUIRE_TOOL("cc1541");
  ASSERT_TRUE(MakeStandardImage());
  ASSERT_TRUE(MakeEmptyImage());
  ASSERT_TRUE(Mount("empty.d64"));
  OpenChosenFile(M(), dir / "std.d64");
  EXPECT_NE(D().DiskImage, 0);
  EXPECT_EQ(D().DiskImageName, dir / "std.d64");
  uint8_t t = 0;
  uint8_t s = 0;
  EXPECT_TRUE(FindEntry(M(), "FIRST", true, t, s));

  Put("prog.prg", ProgramBytes(0x0801, 10));
  OpenChosenFile(M(), dir / "prog.prg");
  EXPECT_EQ(D().DiskImage, 0);
  EXPECT_EQ(D().DiskImageName, dir / "std.d64");  // the next access opens it again
  EXPECT_EQ(Word(0x2D), 0x080B);
  EXPECT_EQ(OpenForRead(M(), 0, "FIRST"), kStatusRefused);
  EXPECT_TRUE(MountImage(M()));
}

TEST_F(ProgramFileTest, TheDialogLoadsTheHighlightedFile) {
  const Bytes program = ProgramBytes(0x0801, 10, 7);
  Put("prog.prg", program);
  D().LastFileName = dir / "prog.prg";
  tm.host.Queue({0x1C, 0x9C});  // Enter on the highlighted entry
  LoadFileDialog(M());
  EXPECT_TRUE(RamHolds(0x0801, Bytes(program.begin() + 2, program.end())));
  EXPECT_EQ(Word(0x2D), 0x080B);

  // Esc changes nothing, the mounted image included.
  REQUIRE_TOOL("cc1541");
  ASSERT_TRUE(MakeEmptyImage());
  ASSERT_TRUE(Mount("empty.d64"));
  tm.host.Queue({0x01, 0x81});
  LoadFileDialog(M());
  EXPECT_NE(D().DiskImage, 0);
  EXPECT_EQ(D().LastFileName, dir / "prog.prg");
}

}  // namespace
}  // namespace vexor::testing
