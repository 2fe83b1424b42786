// The write side of the drive: block allocation in the BAM, new directory entries, and SAVE
// into the mounted image (with the "@0:" form that replaces an existing file).
#include <algorithm>

#include "storage/image.h"

namespace vexor {

namespace {

constexpr uint8_t kLastDataChannel = 11;
constexpr uint8_t kCommandChannel = 15;
constexpr uint16_t kLastDataIndex = 253;  // OutputPosition of the last of 254 data bytes

void FillNewEntry(DriveState& d, uint8_t track, uint8_t sector) {
  uint8_t* entry = EntryAt(d, d.EntryIndex);
  entry[kEntryType] = kNewFileType;
  entry[kEntryTrack] = track;
  entry[kEntrySector] = sector;
  const std::string_view name = d.TransferName;
  for (int i = 0; i < kNameBytes; ++i) {
    entry[kEntryName + i] = i < static_cast<int>(name.size()) ? name[i] : kNamePad;
  }
  std::fill(entry + kEntryUnusedStart, entry + kEntryBytes, 0);
}

// The directory sector that a full directory grows into: the link of the last sector
// (in DirBlock) is pointed at it, and DirBlock becomes the new, empty sector.
bool ExtendDirectory(Machine& m, uint8_t& track, uint8_t& sector) {
  DriveState& d = m.Drive;
  uint8_t newTrack = 0;
  uint8_t newSector = 0;
  if (!AllocateBlock(m, newTrack, newSector)) return false;
  // The data block is taken before anything is written, so that a disk with room for only
  // one of the two leaves the image as it was.
  if (!AllocateBlock(m, track, sector)) {
    MarkBlockFree(d, newTrack, newSector);
    return false;
  }
  d.DirBlock[0] = newTrack;
  d.DirBlock[1] = newSector;
  if (!WriteSector(m, d.DirTrack, d.DirSector, d.DirBlock.data())) {
    MarkBlockFree(d, track, sector);
    MarkBlockFree(d, newTrack, newSector);
    return false;
  }
  d.DirTrack = newTrack;
  d.DirSector = newSector;
  d.DirBlock.fill(0);
  d.DirBlock[1] = 0xFF;
  d.EntryIndex = 0;
  FillNewEntry(d, track, sector);
  return true;
}

uint16_t EntryBlocks(DriveState& d) {
  const uint8_t* entry = EntryAt(d, d.EntryIndex);
  return static_cast<uint16_t>(entry[kEntryBlocksLow] | (entry[kEntryBlocksHigh] << 8));
}

void SetEntryBlocks(DriveState& d, uint16_t blocks) {
  uint8_t* entry = EntryAt(d, d.EntryIndex);
  entry[kEntryBlocksLow] = static_cast<uint8_t>(blocks);
  entry[kEntryBlocksHigh] = static_cast<uint8_t>(blocks >> 8);
}

// "@0:": the old chain after the first block goes back to the BAM, and the first block is
// written anew. An entry without a usable first block gets a fresh one.
uint8_t ReplaceEntry(Machine& m, uint8_t track, uint8_t sector) {
  DriveState& d = m.Drive;
  if (BamCovers(track, sector)) {
    FreeChain(m, track, sector);
    // A BAM that shows the block as free would hand it out again inside this very file.
    MarkBlockUsed(d, track, sector);
  } else if (!AllocateBlock(m, track, sector)) {
    ReportWriteError(m);
    return kStatusRefused;
  }
  uint8_t* entry = EntryAt(d, d.EntryIndex);
  entry[kEntryTrack] = track;
  entry[kEntrySector] = sector;
  SetEntryBlocks(d, 0);
  d.DataBlock[0] = track;
  d.DataBlock[1] = sector;
  return kStatusOk;
}

// The block is full (or the file ends): link it, write it, count it; with the file's end
// the BAM and the directory sector follow, and the whole is pushed to the host's disk.
uint8_t FinishBlock(Machine& m, bool endFlag) {
  DriveState& d = m.Drive;
  const uint8_t track = d.DataBlock[0];
  const uint8_t sector = d.DataBlock[1];
  bool diskFull = false;
  uint8_t nextTrack = 0;
  uint8_t nextSector = 0;
  if (!endFlag && !AllocateBlock(m, nextTrack, nextSector)) diskFull = true;
  if (endFlag || diskFull) {
    // A full disk ends the file here, so that no block links to itself.
    d.DataBlock[0] = 0;
    d.DataBlock[1] = static_cast<uint8_t>(d.OutputPosition + 1);
  } else {
    d.DataBlock[0] = nextTrack;
    d.DataBlock[1] = nextSector;
  }
  bool written = WriteSector(m, track, sector, d.DataBlock.data());
  SetEntryBlocks(d, static_cast<uint16_t>(EntryBlocks(d) + 1));
  d.OutputPosition = 0;
  if (endFlag || diskFull) {
    written = WriteSector(m, kDirectoryTrack, 0, d.Bam.data()) && written;
    written = WriteSector(m, d.DirTrack, d.DirSector, d.DirBlock.data()) && written;
    written = FileFlush(d.DiskImage) && written;
    d.WriteState = WriteTransfer::None;
  }
  if (diskFull || !written) {
    d.WriteState = WriteTransfer::Refused;
    ReportWriteError(m);
    return kStatusRefused;
  }
  return kStatusOk;
}

}  // namespace

bool AllocateBlock(Machine& m, uint8_t& track, uint8_t& sector) {
  DriveState& d = m.Drive;
  if (d.FreeBlocks == 0) return false;
  for (uint8_t t = 1; t <= kBamTrackCount; ++t) {
    if (d.Bam[4 * t] == 0) continue;
    // Only sectors that exist count: a BAM whose count and bits disagree skips the track.
    for (uint8_t s = 0; s < SectorsPerTrack[t]; ++s) {
      if (BlockIsFree(d, t, s)) {
        MarkBlockUsed(d, t, s);
        track = t;
        sector = s;
        return true;
      }
    }
  }
  return false;
}

void FreeChain(Machine& m, uint8_t track, uint8_t sector) {
  DriveState& d = m.Drive;
  uint8_t block[kSectorBytes];
  ResetBlocks(d.WalkVisited);
  VisitBlock(d.WalkVisited, track, sector);
  while (ReadSector(m, track, sector, block) && block[0] != 0) {
    track = block[0];
    sector = block[1];
    // A link back into the chain ends it; the first block in particular stays allocated.
    if (!VisitBlock(d.WalkVisited, track, sector)) break;
    MarkBlockFree(d, track, sector);
  }
}

bool CreateEntry(Machine& m, uint8_t& track, uint8_t& sector) {
  DriveState& d = m.Drive;
  d.DirTrack = d.Bam[0];
  d.DirSector = d.Bam[1];
  ResetBlocks(d.WalkVisited);
  if (!VisitBlock(d.WalkVisited, d.DirTrack, d.DirSector) ||
      !ReadSector(m, d.DirTrack, d.DirSector, d.DirBlock.data())) {
    return false;
  }
  for (;;) {
    for (d.EntryIndex = 0; d.EntryIndex < kEntriesPerSector; ++d.EntryIndex) {
      if (EntryAt(d, d.EntryIndex)[kEntryType] != 0) continue;
      if (!AllocateBlock(m, track, sector)) return false;
      FillNewEntry(d, track, sector);
      return true;
    }
    // The walk stays on the last sector that could be read; a link that loops back or
    // leads nowhere readable counts as the end of the chain and is replaced if it grows.
    const uint8_t nextTrack = d.DirBlock[0];
    const uint8_t nextSector = d.DirBlock[1];
    if (nextTrack == 0 || !VisitBlock(d.WalkVisited, nextTrack, nextSector)) break;
    uint8_t probe[kSectorBytes];
    if (!ReadSector(m, nextTrack, nextSector, probe)) break;
    std::copy(probe, probe + kSectorBytes, d.DirBlock.begin());
    d.DirTrack = nextTrack;
    d.DirSector = nextSector;
  }
  return ExtendDirectory(m, track, sector);
}

uint8_t OpenForWrite(Machine& m, uint8_t channel, std::string_view name) {
  DriveState& d = m.Drive;
  d.WriteState = WriteTransfer::Refused;
  if (d.DiskImage == 0 || channel > kLastDataChannel) return kStatusRefused;
  SetLimited(d.TransferName, name);
  d.OutputPosition = 0;
  std::string& fileName = d.TransferName;
  if (fileName == "$") return kStatusRefused;
  if (fileName.find_first_of("*?") != std::string::npos) return kStatusRefused;
  const bool replace = fileName.starts_with("@0:");
  if (replace) fileName.erase(0, 3);

  uint8_t track = 0;
  uint8_t sector = 0;
  uint8_t status = kStatusOk;
  if (FindEntry(m, fileName, true, track, sector)) {
    if (!replace) return kStatusRefused;
    status = ReplaceEntry(m, track, sector);
  } else if (CreateEntry(m, track, sector)) {
    d.DataBlock[0] = track;
    d.DataBlock[1] = sector;
  } else {
    ReportWriteError(m);
    status = kStatusRefused;
  }
  if (status == kStatusOk) d.WriteState = WriteTransfer::Open;
  return status;
}

uint8_t DriveWriteByte(Machine& m, uint8_t channel, uint8_t byte, bool endFlag) {
  DriveState& d = m.Drive;
  if (channel == kCommandChannel) {
    if (endFlag) {
      ExecuteCommand(m);
    } else {
      AppendLimited(d.CommandString, static_cast<char>(byte));
    }
    return kStatusOk;
  }
  if (d.WriteState == WriteTransfer::Refused && d.DiskImage != 0) return kStatusRefused;
  if (d.DiskImage == 0 || d.WriteState != WriteTransfer::Open ||
      d.OutputPosition > kLastDataIndex) {
    ReportWriteError(m);
    return kStatusRefused;
  }
  d.DataBlock[2 + d.OutputPosition] = byte;
  ++d.OutputPosition;
  if (d.OutputPosition > kLastDataIndex || endFlag) return FinishBlock(m, endFlag);
  return kStatusOk;
}

}  // namespace vexor
