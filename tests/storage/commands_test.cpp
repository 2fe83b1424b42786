// The disk commands on channel 15: NEW, RENAME, SCRATCH, and an unknown letter.
#include <filesystem>

#include "storage_fixture.h"

namespace vexor::testing {
namespace {

bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

std::string NameField(const uint8_t* entryName) {
  std::string name;
  for (int i = 0; i < 16 && entryName[i] != 0xA0; ++i)
    name.push_back(static_cast<char>(entryName[i]));
  return name;
}

// Names in the first directory sector of an image file, slot by slot ("" = empty slot).
std::vector<std::string> FirstSectorNames(const Bytes& image) {
  std::vector<std::string> names;
  const uint8_t* sector = SectorOf(image, 18, 1);
  for (int i = 0; i < 8; ++i) {
    const uint8_t* e = sector + 2 + 32 * i;
    names.push_back(e[0] == 0 ? "" : NameField(e + 3));
  }
  return names;
}

class CommandTest : public DriveTest {};

TEST_F(CommandTest, NewCreatesAFormattedImageInTheCurrentDirectory) {
  struct Case {
    const char* command;
    const char* file;
    std::string diskName;  // the BAM's 16 name bytes
    const char* id;
    const char* rest;  // what the command leaves in CommandString
  } cases[] = {
      {"N:MY DISK,01", "MY_DISK.D64", "MY DISK", "01", "MY DISK"},
      {"NEW:GAMES2026,X9", "GAMES202.D64", "GAMES2026", "X9", "GAMES2026"},
      {"N:NOID", "NOID.D64", "NOID", "00", "NOID"},
      {"N:A-B.C", "A_B_C.D64", "A-B.C", "00", "A-B.C"},
      // A disk name beyond 16 characters ends at the name field: the BAM's fillers and ID
      // after it stay as they should be.
      {"N:ABCDEFGHIJKLMNOPQRSTUVWXYZ,ZZ", "ABCDEFGH.D64", "ABCDEFGHIJKLMNOP", "ZZ",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Command(c.command);
    EXPECT_EQ(D().CommandString, c.rest);
    EXPECT_EQ(D().DiskImageName, c.file);
    ASSERT_TRUE(Exists(dir / c.file));
    const Bytes image = Get(c.file);
    ASSERT_EQ(image.size(), 174848u);
    const uint8_t* bam = SectorOf(image, 18, 0);
    EXPECT_EQ(bam[0], 18);
    EXPECT_EQ(bam[1], 1);
    EXPECT_EQ(bam[2], 0x41);
    std::string name(c.diskName);
    name.resize(16, static_cast<char>(0xA0));
    EXPECT_EQ(std::string(bam + 0x90, bam + 0xA0), name);
    EXPECT_EQ(bam[0xA0], 0xA0);
    EXPECT_EQ(bam[0xA1], 0xA0);
    EXPECT_EQ(std::string(bam + 0xA2, bam + 0xA4), c.id);
    EXPECT_EQ(bam[0xA4], 0xA0);
    EXPECT_EQ(std::string(bam + 0xA5, bam + 0xA7), "2A");
    EXPECT_EQ(SectorOf(image, 18, 1)[0], 0x00);
    EXPECT_EQ(SectorOf(image, 18, 1)[1], 0xFF);
    EXPECT_EQ(SectorOf(image, 1, 0)[0], 0x4B);
    EXPECT_EQ(SectorOf(image, 35, 16)[255], 0x01);
    // Mounted at once, 681 blocks free, and the listing is just the header and that line.
    EXPECT_NE(D().DiskImage, 0);
    EXPECT_EQ(D().FreeBlocks, 681);
    uint8_t status = 0;
    const Bytes listing = ReadAll("$", &status);
    ASSERT_EQ(listing.size(), 33u + 20u);
    EXPECT_EQ(listing[35], 681 & 0xFF);
    EXPECT_EQ(listing[36], 681 >> 8);
    EXPECT_EQ(std::string(listing.begin() + 37, listing.begin() + 49), "BLOCKS FREE.");
    EXPECT_EQ(status, kStatusEndOfData);
  }
}

TEST_F(CommandTest, ANewImageIsOneTheOtherToolsAccept) {
  REQUIRE_TOOL("cc1541");
  REQUIRE_TOOL("cbmconvert");
  Command("N:FRESH,01");
  ASSERT_EQ(Save("MINE", ProgramBytes(0x0801, 300)), kStatusOk);
  UnmountImage(M());
  // -V: cc1541 changes only images in valid CBM DOS format.
  Put("theirs.bin", ProgramBytes(0x2000, 40, 3));
  ASSERT_TRUE(Shell("cc1541 -q -V -f theirs -w theirs.bin FRESH.D64"));
  ASSERT_TRUE(Shell("mkdir out && cd out && cbmconvert -N -d ../FRESH.D64"));
  EXPECT_EQ(Get("out/mine.prg"), ProgramBytes(0x0801, 300));
  EXPECT_EQ(Get("out/theirs.prg"), ProgramBytes(0x2000, 40, 3));
}

TEST_F(CommandTest, MalformedPrefixesDoNothingAndUnknownLettersShowTheText) {
  REQUIRE_TOOL("cc1541");
  ASSERT_TRUE(MakeStandardImage());
  ASSERT_TRUE(Mount("std.d64"));
  const Bytes before = Get("std.d64");
  for (const char* command :
       {"N0:DISK", "NEWX:DISK", "R0:A=FIRST", "S0:FIRST", "SCRATC:FIRST", "N"}) {
    SCOPED_TRACE(command);
    D().MessageCount = 0;
    Command(command);
    EXPECT_EQ(D().MessageCount, 0u);
    EXPECT_EQ(Get("std.d64"), before);
  }
  EXPECT_FALSE(Exists(dir / "DISK.D64"));
  for (const char* command : {"I", "V0", "XYZ"}) {
    Command(command);
    EXPECT_EQ(D().LastMessage, command);
    EXPECT_TRUE(D().LastMessageWaited);
  }
}

TEST_F(CommandTest, RenameChangesOnlyAMatchingEntry) {
  REQUIRE_TOOL("cc1541");
  ASSERT_TRUE(MakeStandardImage());
  ASSERT_TRUE(Mount("std.d64"));
  const Bytes original = Get("std.d64");
  const std::vector<std::string> names = FirstSectorNames(original);
  struct Case {
    const char* command;
    int entry;  // -1: nothing changes
    std::string newName;
    const char* rest;
  } cases[] = {
      {"R:NEW=FIRST", 0, "NEW", "R:NEW"},
      {"RENAME:OTHER=SECOND", 1, "OTHER", "RENAME:OTHER"},
      {"R:N*=FIRST", -1, "", "R:N*=FIRST"},
      {"R:N?W=FIRST", -1, "", "R:N?W=FIRST"},
      {"R:NEW=FIRS", -1, "", "R:NEW=FIRS"},  // the old name must match exactly
      {"R:NEW=F*", -1, "", "R:NEW=F*"},
      {"R:NEWFIRST", -1, "", "R:NEWFIRST"},
      {"R:ABCDEFGHIJKLMNOPQRSTUVWXYZ=LOCKED", 3, "ABCDEFGHIJKLMNOP",
       "R:ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"R:=OPEN", 4, "", "R:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Put("std.d64", original);
    UnmountImage(M());
    ASSERT_TRUE(Mount("std.d64"));
    Command(c.command);
    EXPECT_EQ(D().CommandString, c.rest);
    const Bytes image = Get("std.d64");
    if (c.entry < 0) {
      EXPECT_EQ(image, original);
      continue;
    }
    std::vector<std::string> expected = names;
    expected[c.entry] = c.newName;
    EXPECT_EQ(FirstSectorNames(image), expected);
    // Only the name bytes of that entry changed.
    for (size_t i = 0; i < image.size(); ++i) {
      const size_t name = SectorOffset(18, 1) + 2 + 32 * c.entry + 3;
      if (i < name || i >= name + 16) {
        ASSERT_EQ(image[i], original[i]) << i;
      }
    }
  }
}

TEST_F(CommandTest, ScratchRemovesEveryMatchAndReturnsItsBlocks) {
  REQUIRE_TOOL("cc1541");
  REQUIRE_TOOL("cbmconvert");
  ASSERT_TRUE(MakeStandardImage());
  ASSERT_TRUE(Mount("std.d64"));
  const uint16_t freeBefore = D().FreeBlocks;
  Command("S:FI*");  // FIRST (3 blocks) and FILE6-FILE9 (1 each)
  EXPECT_EQ(D().CommandString, "FI*");
  EXPECT_EQ(D().FreeBlocks, freeBefore + 7);
  Command("SCRATCH:LOCKED");  // locked files go too
  EXPECT_EQ(D().FreeBlocks, freeBefore + 8);
  Command("S:MISSING");
  EXPECT_EQ(D().FreeBlocks, freeBefore + 8);

  const Bytes image = Get("std.d64");
  const std::vector<std::string> expected = {"", "SECOND", "ABCDEFGHIJKLMNOP", "", "OPEN", "",
                                             "", ""};
  EXPECT_EQ(FirstSectorNames(image), expected);
  uint16_t bamFree = 0;
  for (int t = 1; t <= 35; ++t) bamFree += SectorOf(image, 18, 0)[4 * t];
  EXPECT_EQ(bamFree, freeBefore + 8);  // the BAM on the image agrees
  ASSERT_TRUE(Shell("mkdir out && cd out && cbmconvert -N -d ../std.d64"));
  EXPECT_TRUE(Exists(dir / "out/second.seq"));
  EXPECT_TRUE(Exists(dir / "out/abcdefghijklmnop.prg"));
  EXPECT_FALSE(Exists(dir / "out/first.prg"));
  EXPECT_FALSE(Exists(dir / "out/locked.prg"));

  // The scratched blocks are the first ones a SAVE takes again.
  ASSERT_EQ(Save("AGAIN", ProgramBytes(0x0801, 100)), kStatusOk);
  EXPECT_EQ(D().FreeBlocks, freeBefore + 7);
}

// A damaged image: chains that loop must not keep SCRATCH going.
TEST_F(CommandTest, ScratchEndsOnLoopingChains) {
  REQUIRE_TOOL("cc1541");
  ASSERT_TRUE(MakeStandardImage());
  Bytes image = Get("std.d64");
  const uint8_t* first = SectorOf(image, 18, 1) + 2;
  const unsigned t = first[1];
  const unsigned s = first[2];
  image[SectorOffset(t, s) + 0] = static_cast<uint8_t>(t);  // FIRST's first block links to itself
  image[SectorOffset(t, s) + 1] = static_cast<uint8_t>(s);
  const unsigned second = image[SectorOffset(18, 1) + 1];
  image[SectorOffset(18, second)] = 18;  // and the directory loops back to its start
  image[SectorOffset(18, second) + 1] = 1;
  Put("std.d64", image);
  ASSERT_TRUE(Mount("std.d64"));
  Command("S:*");
  uint8_t ft = 0;
  uint8_t fs = 0;
  EXPECT_FALSE(FindEntry(M(), "*", false, ft, fs));
}

}  // namespace
}  // namespace vexor::testing
