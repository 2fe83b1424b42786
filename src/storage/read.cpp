// The read side of the drive: opening a file or the directory, the directory listing as a
// BASIC program, and the byte stream that ACPTR takes one byte at a time.
#include "storage/image.h"

namespace vexor {

namespace {

constexpr uint16_t kDataBytesPerBlock = 254;
constexpr uint8_t kLineLink = 0x01;  // any non-zero link: BASIC relinks the program on LOAD
constexpr uint8_t kQuote = 0x22;
constexpr uint8_t kReverseOn = 0x12;
constexpr std::string_view kBlocksFree = "BLOCKS FREE.";

uint8_t* Output(DriveState& d) {
  return d.DataBlock.data() + 2;
}

void Emit(DriveState& d, uint8_t byte) {
  Output(d)[d.OutputLength++] = byte;
}

void EmitLineStart(DriveState& d, uint16_t lineNumber) {
  Emit(d, kLineLink);
  Emit(d, kLineLink);
  Emit(d, static_cast<uint8_t>(lineNumber));
  Emit(d, static_cast<uint8_t>(lineNumber >> 8));
}

// Reads the block named by DataBlock bytes 0/1 into DataBlock. A block without data bytes
// (last-block link sector 0 or 1) and a link back into the chain both end the file here.
uint8_t LoadNextBlock(Machine& m) {
  DriveState& d = m.Drive;
  d.OutputPosition = 0;
  const uint8_t track = d.DataBlock[0];
  const uint8_t sector = d.DataBlock[1];
  if (!VisitBlock(d.StreamVisited, track, sector)) {
    // Only a valid address can have been visited; an invalid one is a failed read.
    d.OutputLength = 0;
    d.ReadState = SectorAddressValid(track, sector) ? kReadEmptyFile : kReadNothing;
    return SectorAddressValid(track, sector) ? kStatusEndOfData : kStatusReadError;
  }
  if (!ReadSector(m, track, sector, d.DataBlock.data())) {
    d.OutputLength = 0;
    d.ReadState = kReadNothing;
    return kStatusReadError;
  }
  if (d.DataBlock[0] != 0) {
    d.OutputLength = kDataBytesPerBlock;
    d.ReadState = kReadFile;
    return kStatusOk;
  }
  const uint8_t lastIndex = d.DataBlock[1];
  d.OutputLength = lastIndex >= 2 ? lastIndex - 1 : 0;
  d.ReadState = d.OutputLength > 0 ? kReadLastBytes : kReadEmptyFile;
  return d.OutputLength > 0 ? kStatusOk : kStatusEndOfData;
}

uint8_t OpenFile(Machine& m) {
  DriveState& d = m.Drive;
  std::string& name = d.TransferName;
  if (const size_t colon = name.find(':'); colon != std::string::npos) name.erase(0, colon + 1);
  if (const size_t comma = name.find(','); comma != std::string::npos) name.resize(comma);
  uint8_t track = 0;
  uint8_t sector = 0;
  if (!FindEntry(m, name, false, track, sector)) {
    d.OutputLength = 0;
    d.OutputPosition = 0;
    d.ReadState = kReadNothing;
    return kStatusNotFound;
  }
  d.DataBlock[0] = track;
  d.DataBlock[1] = sector;
  ResetBlocks(d.StreamVisited);
  const uint8_t status = LoadNextBlock(m);
  // An empty first block is an empty file: the open succeeds, the first byte ends it.
  return status == kStatusEndOfData ? kStatusOk : status;
}

void ListingHeader(DriveState& d) {
  d.OutputLength = 0;
  d.OutputPosition = 0;
  Emit(d, 0x01);  // load address $0401
  Emit(d, 0x04);
  EmitLineStart(d, 0);
  Emit(d, kReverseOn);
  Emit(d, kQuote);
  for (int i = kBamDiskName; i < kBamHeaderEnd; ++i) Emit(d, d.Bam[i]);
  Emit(d, kQuote);
  Emit(d, d.Bam[kBamDiskId]);
  Emit(d, d.Bam[kBamDiskId + 1]);
  Emit(d, ' ');
  Emit(d, d.Bam[kBamDosType]);
  Emit(d, d.Bam[kBamDosType + 1]);
  Emit(d, 0x00);
}

void ListingLine(DriveState& d, uint8_t* entry) {
  const uint16_t blocks =
      static_cast<uint16_t>(entry[kEntryBlocksLow] | (entry[kEntryBlocksHigh] << 8));
  EmitLineStart(d, blocks);
  const int spaces = blocks < 10 ? 3 : blocks < 100 ? 2 : 1;
  for (int i = 0; i < spaces; ++i) Emit(d, ' ');
  Emit(d, kQuote);
  // The closing quote takes the place of the first padding byte, so the type column lines up.
  bool padded = false;
  for (int i = 0; i < kNameBytes; ++i) {
    uint8_t& c = entry[kEntryName + i];
    if (c == kNamePad) {
      c = padded ? ' ' : kQuote;
      padded = true;
    }
    Emit(d, c);
  }
  Emit(d, padded ? ' ' : kQuote);
  const uint8_t type = entry[kEntryType];
  Emit(d, (type & kFileTypeClosed) ? ' ' : '*');
  for (int i = 0; i < 3; ++i) Emit(d, static_cast<uint8_t>(FileTypeNames[(type & 0x0F) * 3 + i]));
  Emit(d, (type & kFileTypeLocked) ? '<' : ' ');
  Emit(d, 0x00);
}

// The next chunk of the listing: the lines of the next directory sector that has any, or the
// closing "BLOCKS FREE." line when the chain ends.
void ListingChunk(Machine& m) {
  DriveState& d = m.Drive;
  d.OutputLength = 0;
  d.OutputPosition = 0;
  while (d.DirBlock[0] != 0 && VisitBlock(d.WalkVisited, d.DirBlock[0], d.DirBlock[1]) &&
         ReadSector(m, d.DirBlock[0], d.DirBlock[1], d.DirBlock.data())) {
    for (unsigned i = 0; i < kEntriesPerSector; ++i) {
      uint8_t* entry = EntryAt(d, i);
      if (entry[kEntryType] != 0 && NameMatches(entry + kEntryName, d.TransferName, false)) {
        ListingLine(d, entry);
      }
    }
    if (d.OutputLength > 0) return;
  }
  EmitLineStart(d, d.FreeBlocks);
  for (char c : kBlocksFree) Emit(d, static_cast<uint8_t>(c));
  for (int i = 0; i < 4; ++i) Emit(d, 0x00);
  d.ReadState = kReadLastBytes;
}

uint8_t OpenListing(Machine& m) {
  DriveState& d = m.Drive;
  std::string& pattern = d.TransferName;
  if (pattern.starts_with("$0:")) {
    pattern.erase(0, 3);
    while (pattern.size() < kNameBytes) pattern.push_back(static_cast<char>(kNamePad));
  } else {
    pattern.assign(1, '*');
  }
  ListingHeader(d);
  d.DirBlock[0] = d.Bam[0];
  d.DirBlock[1] = d.Bam[1];
  ResetBlocks(d.WalkVisited);
  d.ReadState = kReadListing;
  return kStatusOk;
}

}  // namespace

uint8_t OpenForRead(Machine& m, uint8_t channel, std::string_view name) {
  DriveState& d = m.Drive;
  constexpr uint8_t kLastDataChannel = 11;
  if (d.DiskImage == 0 || channel > kLastDataChannel) return kStatusRefused;
  d.WriteState = WriteTransfer::None;
  SetLimited(d.TransferName, name);
  d.OutputPosition = 0;
  return !name.empty() && name[0] == '$' ? OpenListing(m) : OpenFile(m);
}

uint8_t DriveReadByte(Machine& m, uint8_t channel, uint8_t& byte) {
  (void)channel;  // one transfer serves every channel
  DriveState& d = m.Drive;
  byte = 0;
  if (d.DiskImage == 0) {
    DriveMessage(m, "No drive", false);
    return kStatusEndOfData;
  }
  if (d.ReadState == kReadEmptyFile) return kStatusEndOfData;
  if (d.OutputPosition >= d.OutputLength) {
    DriveMessage(m, "Reading error", false);
    return kStatusReadError;
  }
  byte = Output(d)[d.OutputPosition++];
  if (d.OutputPosition < d.OutputLength) return kStatusOk;
  switch (d.ReadState) {
    case kReadFile:
      // A following block that ends the file without data makes this byte the last one.
      if (LoadNextBlock(m) == kStatusEndOfData) {
        d.ReadState = kReadLastBytes;
        return kStatusEndOfData;
      }
      return kStatusOk;
    case kReadListing: ListingChunk(m); return kStatusOk;
    case kReadLastBytes: return kStatusEndOfData;
    default: return kStatusReadError;
  }
}

}  // namespace vexor
