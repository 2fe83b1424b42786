// Writing into the image: block allocation, SAVE and its "@0:" form, a growing directory,
// and the failures that must leave the image valid (full disk, failed writes, refusals).
#include <set>

#include "storage_fixture.h"

namespace vexor::testing {
namespace {

struct Entry {
  uint8_t type;
  unsigned track;
  unsigned sector;
  std::string name;
  uint16_t blocks;
};

// The directory of an image file, read independently of the drive's code.
std::vector<Entry> Directory(const Bytes& image) {
  std::vector<Entry> entries;
  std::set<unsigned> seen;
  unsigned t = SectorOf(image, 18, 0)[0];
  unsigned s = SectorOf(image, 18, 0)[1];
  while (t != 0 && seen.insert(t * 32 + s).second) {
    const uint8_t* sector = SectorOf(image, t, s);
    for (int i = 0; i < 8; ++i) {
      const uint8_t* e = sector + 2 + 32 * i;
      if (e[0] == 0) continue;
      std::string name;
      for (int c = 3; c < 19 && e[c] != 0xA0; ++c) name.push_back(static_cast<char>(e[c]));
      entries.push_back({e[0], e[1], e[2], name, static_cast<uint16_t>(e[28] | (e[29] << 8))});
    }
    t = sector[0];
    s = sector[1];
  }
  return entries;
}

// The blocks of a chain; fails the test when a block repeats or an address is invalid.
std::vector<std::pair<unsigned, unsigned>> ChainOf(const Bytes& image, unsigned t, unsigned s) {
  std::vector<std::pair<unsigned, unsigned>> blocks;
  std::set<unsigned> seen;
  while (t != 0) {
    EXPECT_TRUE(t <= 35 && s < SectorsPerTrack[t]) << t << "/" << s;
    if (!(t <= 35 && s < SectorsPerTrack[t])) break;
    EXPECT_TRUE(seen.insert(TrackStartBlock[t] + s).second) << "loop at " << t << "/" << s;
    if (blocks.size() > 700) break;
    blocks.push_back({t, s});
    const uint8_t* block = SectorOf(image, t, s);
    t = block[0];
    s = block[1];
  }
  return blocks;
}

bool BamSaysFree(const Bytes& image, unsigned t, unsigned s) {
  return (SectorOf(image, 18, 0)[4 * t + 1 + s / 8] >> (s % 8)) & 1;
}

class WriteTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    REQUIRE_TOOL("cc1541");
    ASSERT_TRUE(MakeEmptyImage());
    ASSERT_TRUE(Mount("empty.d64"));
  }
  // Extracts every file of an image with cbmconvert into a fresh directory.
  std::string Extract(const std::string& image) {
    const std::string out = Numbered("out-", ++extractions);
    EXPECT_TRUE(Shell("mkdir " + out + " && cd " + out + " && cbmconvert -N -d ../" + image));
    return out + "/";
  }
  bool BlockIsFreeForTest(unsigned t, unsigned s) {
    return (D().Bam[4 * t + 1 + s / 8] >> (s % 8)) & 1;
  }
  int extractions = 0;
};

TEST_F(WriteTest, SaveAllocatesFromTrackOneAndCountsBlocks) {
  REQUIRE_TOOL("cbmconvert");
  const uint16_t freeBefore = D().FreeBlocks;
  EXPECT_EQ(freeBefore, 681);  // cc1541's empty disk, the directory track's 17 included
  struct Case {
    const char* name;
    size_t bytes;
    uint16_t blocks;
    uint8_t lastLinkSector;
  } cases[] = {{"ONE", 254, 1, 0xFF},
               {"TWO", 508, 2, 0xFF},
               {"THREE", 762, 3, 0xFF},
               {"TINY", 2, 1, 0x03},
               {"OVER", 255, 2, 0x02}};
  unsigned nextSector = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = ProgramBytes(0x0801, c.bytes - 2, static_cast<uint8_t>(c.bytes));
    ASSERT_EQ(Save(c.name, data), kStatusOk);
    const Bytes image = Get("empty.d64");
    const Entry entry = Directory(image).back();
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.type, 0x82);
    EXPECT_EQ(entry.blocks, c.blocks);
    const auto chain = ChainOf(image, entry.track, entry.sector);
    ASSERT_EQ(chain.size(), c.blocks);
    for (const auto& [t, s] : chain) {
      EXPECT_EQ(t, 1u);  // ascending order, no interleave
      EXPECT_EQ(s, nextSector++);
      EXPECT_FALSE(BamSaysFree(image, t, s));
    }
    const uint8_t* last = SectorOf(image, chain.back().first, chain.back().second);
    EXPECT_EQ(last[0], 0x00);
    EXPECT_EQ(last[1], c.lastLinkSector);
  }
  EXPECT_EQ(D().FreeBlocks, freeBefore - 9);
  const std::string out = Extract("empty.d64");
  for (const Case& c : cases) {
    std::string lower = c.name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
    EXPECT_EQ(Get(out + lower + ".prg"),
              ProgramBytes(0x0801, c.bytes - 2, static_cast<uint8_t>(c.bytes)))
        << c.name;
  }
  // The first entry went into slot 0 of the first directory sector.
  EXPECT_EQ(SectorOf(Get("empty.d64"), 18, 1)[2], 0x82);
}

TEST_F(WriteTest, ReplacingAFileReusesItsFirstBlockAndFreesTheRest) {
  REQUIRE_TOOL("cbmconvert");
  ASSERT_EQ(Save("A", ProgramBytes(0x0801, 5 * 254 - 2)), kStatusOk);
  const uint16_t freeAfterFirst = D().FreeBlocks;
  const Bytes newData = ProgramBytes(0x1000, 2 * 254 - 2, 9);
  ASSERT_EQ(Save("@0:A", newData), kStatusOk);
  const Bytes image = Get("empty.d64");
  const std::vector<Entry> entries = Directory(image);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "A");
  EXPECT_EQ(entries[0].blocks, 2);
  const auto chain = ChainOf(image, entries[0].track, entries[0].sector);
  const std::vector<std::pair<unsigned, unsigned>> expected = {{1, 0}, {1, 1}};
  EXPECT_EQ(chain, expected);
  for (unsigned s = 2; s < 5; ++s) EXPECT_TRUE(BamSaysFree(image, 1, s)) << s;
  EXPECT_EQ(D().FreeBlocks, freeAfterFirst + 3);
  EXPECT_EQ(Get(Extract("empty.d64") + "a.prg"), newData);
}

// Refused opens: the status is $03, and the data bytes that follow never reach the image
// (not even the blocks of the existing file that the search left behind).
TEST_F(WriteTest, RefusedOpensLeaveTheImageUnchanged) {
  ASSERT_EQ(Save("A", ProgramBytes(0x0801, 300)), kStatusOk);
  const Bytes before = Get("empty.d64");
  D().MessageCount = 0;
  for (const char* name : {"A", "$", "A*", "B?", "@0:A*"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(OpenForWrite(M(), 1, name), kStatusRefused);
    for (int i = 0; i < 600; ++i) {
      EXPECT_EQ(DriveWriteByte(M(), 1, 0xEE, i == 599), kStatusRefused);
    }
    EXPECT_EQ(Get("empty.d64"), before);
  }
  EXPECT_EQ(OpenForWrite(M(), 12, "NEWNAME"), kStatusRefused);  // no channel above 11
  EXPECT_EQ(DriveWriteByte(M(), 12, 0xEE, true), kStatusRefused);
  EXPECT_EQ(Get("empty.d64"), before);
  EXPECT_EQ(D().MessageCount, 0u);  // refusals are silent; the status tells the KERNAL
}

TEST_F(WriteTest, BytesWithoutAnOpenTransferShowWriteError) {
  ASSERT_EQ(Save("A", ProgramBytes(0x0801, 10)), kStatusOk);
  const Bytes before = Get("empty.d64");
  ASSERT_EQ(OpenForRead(M(), 0, "A"), kStatusOk);  // a read ends any write transfer
  EXPECT_EQ(DriveWriteByte(M(), 1, 0x11, false), kStatusRefused);
  EXPECT_EQ(D().LastMessage, "Write Error !");
  EXPECT_TRUE(D().LastMessageWaited);
  // After the end flag the file is finished: a stray byte has nowhere to go.
  ASSERT_EQ(Save("B", ProgramBytes(0x0801, 10)), kStatusOk);
  D().LastMessage.clear();
  EXPECT_EQ(DriveWriteByte(M(), 1, 0x11, true), kStatusRefused);
  EXPECT_EQ(D().LastMessage, "Write Error !");
  UnmountImage(M());
  D().LastMessage.clear();
  EXPECT_EQ(DriveWriteByte(M(), 1, 0x11, false), kStatusRefused);
  EXPECT_EQ(D().LastMessage, "Write Error !");
  EXPECT_NE(Get("empty.d64"), before);  // only B was added
}

TEST_F(WriteTest, TheNinthFileGrowsTheDirectory) {
  REQUIRE_TOOL("cbmconvert");
  for (int i = 1; i <= 9; ++i) {
    ASSERT_EQ(Save(Numbered("F", i), ProgramBytes(0x0801, 10, static_cast<uint8_t>(i))), kStatusOk);
  }
  const Bytes image = Get("empty.d64");
  // Files 1-8 took 1/0-1/7; the new directory sector is the next free block, then file 9.
  EXPECT_EQ(SectorOf(image, 18, 1)[0], 1);
  EXPECT_EQ(SectorOf(image, 18, 1)[1], 8);
  const uint8_t* grown = SectorOf(image, 1, 8);
  EXPECT_EQ(grown[0], 0x00);
  EXPECT_EQ(grown[1], 0xFF);
  EXPECT_EQ(grown[2], 0x82);
  EXPECT_EQ(grown[3], 1);
  EXPECT_EQ(grown[4], 9);
  EXPECT_EQ(Directory(image).size(), 9u);
  const std::string out = Extract("empty.d64");
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(Get(out + Numbered("f", i) + ".prg"),
              ProgramBytes(0x0801, 10, static_cast<uint8_t>(i)));
  }
}

// A full disk ends the file at the last free block: status $03, "Write Error !", and an
// image whose chain ends properly and whose entries all point at real blocks.
TEST_F(WriteTest, AFullDiskTruncatesTheFileAndKeepsTheImageValid) {
  REQUIRE_TOOL("cbmconvert");
  const Bytes data = ProgramBytes(0x0801, 700 * 254);
  uint8_t status = OpenForWrite(M(), 1, "BIG");
  ASSERT_EQ(status, kStatusOk);
  size_t sent = 0;
  for (; sent < data.size() && status == kStatusOk; ++sent) {
    status = DriveWriteByte(M(), 1, data[sent], sent + 1 == data.size());
  }
  EXPECT_EQ(status, kStatusRefused);
  EXPECT_EQ(D().LastMessage, "Write Error !");
  EXPECT_TRUE(D().LastMessageWaited);
  EXPECT_EQ(sent, 681u * 254);
  // The rest of the stream is refused without a message per byte.
  const uint32_t messages = D().MessageCount;
  for (size_t i = sent; i < sent + 300; ++i) {
    EXPECT_EQ(DriveWriteByte(M(), 1, data[i], false), kStatusRefused);
  }
  EXPECT_EQ(D().MessageCount, messages);
  EXPECT_EQ(D().FreeBlocks, 0);

  const Bytes image = Get("empty.d64");
  const std::vector<Entry> entries = Directory(image);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].blocks, 681);
  EXPECT_EQ(ChainOf(image, entries[0].track, entries[0].sector).size(), 681u);
  EXPECT_EQ(Get(Extract("empty.d64") + "big.prg"), Bytes(data.begin(), data.begin() + sent));

  // A further SAVE finds no block: refused at the open, and the image stays as it was.
  D().MessageCount = 0;
  EXPECT_EQ(Save("MORE", ProgramBytes(0x0801, 10)), kStatusRefused);
  EXPECT_EQ(D().LastMessage, "Write Error !");
  EXPECT_EQ(D().MessageCount, 1u);
  EXPECT_EQ(Get("empty.d64"), image);
}

TEST_F(WriteTest, AFullDirectorySectorWithOneFreeBlockRefusesWithoutChanges) {
  for (int i = 1; i <= 8; ++i) ASSERT_EQ(Save(Numbered("F", i), {1, 8, 0}), kStatusOk);
  // Leave exactly one free block: the new directory sector would take it from the data.
  uint8_t t = 0;
  uint8_t s = 0;
  while (D().FreeBlocks > 1) ASSERT_TRUE(AllocateBlock(M(), t, s));
  const Bytes before = Get("empty.d64");
  EXPECT_EQ(Save("F9", {1, 8, 0}), kStatusRefused);
  EXPECT_EQ(D().LastMessage, "Write Error !");
  EXPECT_EQ(D().FreeBlocks, 1);
  EXPECT_EQ(Get("empty.d64"), before);
}

// Counts that claim free sectors with no bit set, and bits beyond a track's last sector:
// allocation ends, and hands out only sectors that exist.
TEST_F(WriteTest, ABamWhoseCountsAndBitsDisagreeDoesNotHang) {
  for (int track = 1; track <= 35; ++track) {
    D().Bam[4 * track] = 5;
    D().Bam[4 * track + 1] = 0;
    D().Bam[4 * track + 2] = 0;
    D().Bam[4 * track + 3] = track == 20 ? 0xF8 : 0;  // sectors 19-23 of a 19-sector track
  }
  D().FreeBlocks = 175;
  uint8_t t = 0;
  uint8_t s = 0;
  EXPECT_FALSE(AllocateBlock(M(), t, s));
  EXPECT_EQ(Save("X", ProgramBytes(0x0801, 10)), kStatusRefused);
  EXPECT_EQ(D().LastMessage, "Write Error !");
  for (const Entry& entry : Directory(Get("empty.d64"))) EXPECT_NE(entry.track, 0u);
}

TEST_F(WriteTest, AFailedSectorWriteIsReported) {
  // The host refuses every write: the image file is now open for reading only.
  FileClose(D().DiskImage);
  D().DiskImage = FileOpen(dir / "empty.d64", FileAccess::ReadOnly);
  ASSERT_NE(D().DiskImage, 0);
  const Bytes before = Get("empty.d64");
  D().MessageCount = 0;
  EXPECT_EQ(Save("A", ProgramBytes(0x0801, 600)), kStatusRefused);
  EXPECT_EQ(D().LastMessage, "Write Error !");
  EXPECT_EQ(D().MessageCount, 1u);  // once, not for every byte after the failure
  EXPECT_EQ(Get("empty.d64"), before);
  Command("S:*");  // a command whose write fails says so too
  Command("R:B=A");
  EXPECT_EQ(Get("empty.d64"), before);
}

TEST_F(WriteTest, NamesLongerThanSixteenCharactersStayInsideTheirEntry) {
  ASSERT_EQ(Save("FIRSTFILE", ProgramBytes(0x0801, 10)), kStatusOk);
  ASSERT_EQ(Save(std::string(200, 'L'), ProgramBytes(0x0801, 10)), kStatusOk);
  ASSERT_EQ(Save("THIRD", ProgramBytes(0x0801, 10)), kStatusOk);
  const std::vector<Entry> entries = Directory(Get("empty.d64"));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "FIRSTFILE");
  EXPECT_EQ(entries[1].name, std::string(16, 'L'));
  EXPECT_EQ(entries[1].blocks, 1);
  EXPECT_EQ(entries[2].name, "THIRD");
  EXPECT_EQ(entries[2].type, 0x82);
}

// "@0:" over a damaged entry: one without a first block gets a fresh one, and a first block
// that the BAM wrongly shows as free is taken out of it before the file can reuse it.
TEST_F(WriteTest, ReplacingADamagedEntryKeepsTheChainSound) {
  ASSERT_EQ(Save("A", ProgramBytes(0x0801, 10)), kStatusOk);
  D().Bam[4 * 1 + 1] |= 0x01;  // 1/0 marked free in memory, though A starts there
  ++D().Bam[4 * 1];
  ++D().FreeBlocks;
  ASSERT_EQ(Save("@0:A", ProgramBytes(0x0801, 3 * 254 - 2)), kStatusOk);
  Bytes image = Get("empty.d64");
  const std::vector<std::pair<unsigned, unsigned>> sound = {{1, 0}, {1, 1}, {1, 2}};
  EXPECT_EQ(ChainOf(image, 1, 0), sound);

  image[SectorOffset(18, 1) + 2 + 1] = 0;  // A's first track: 0
  Put("empty.d64", image);
  ASSERT_EQ(Save("@0:A", ProgramBytes(0x0801, 10)), kStatusOk);
  const Entry entry = Directory(Get("empty.d64"))[0];
  EXPECT_NE(entry.track, 0u);
  EXPECT_EQ(entry.blocks, 1);
  EXPECT_EQ(ChainOf(Get("empty.d64"), entry.track, entry.sector).size(), 1u);
}

TEST_F(WriteTest, FreeChainStopsAtALoopAndKeepsTheFirstBlock) {
  ASSERT_EQ(Save("A", ProgramBytes(0x0801, 3 * 254 - 2)), kStatusOk);
  // Link the last block (1/2) back to the first (1/0): a damaged chain.
  Bytes image = Get("empty.d64");
  image[SectorOffset(1, 2)] = 1;
  image[SectorOffset(1, 2) + 1] = 0;
  Put("empty.d64", image);
  const uint16_t freeBefore = D().FreeBlocks;
  FreeChain(M(), 1, 0);
  EXPECT_EQ(D().FreeBlocks, freeBefore + 2);
  EXPECT_FALSE(BlockIsFreeForTest(1, 0));
  EXPECT_TRUE(BlockIsFreeForTest(1, 1));
  EXPECT_TRUE(BlockIsFreeForTest(1, 2));
  // Replacing the damaged file leaves a proper chain.
  ASSERT_EQ(Save("@0:A", ProgramBytes(0x0801, 2 * 254 - 2)), kStatusOk);
  const Bytes after = Get("empty.d64");
  EXPECT_EQ(ChainOf(after, 1, 0).size(), 2u);
}

}  // namespace
}  // namespace vexor::testing
