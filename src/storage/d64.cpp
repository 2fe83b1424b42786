// The drive's medium: one D64 image file, mounted on demand and read and written sector by
// sector, with the BAM held in memory and the directory searched by name.
#include <cstring>

#include "storage/image.h"
#include "ui/overlay.h"

namespace vexor {

namespace {

// Images made by some copy programs start with this signature and a 64-byte header.
constexpr uint8_t kHeaderSignature[4] = {0x43, 0x15, 0x41, 0x64};
constexpr uint16_t kHeaderBytes = 64;

uint32_t SectorOffset(const DriveState& d, unsigned track, unsigned sector) {
  return (static_cast<uint32_t>(TrackStartBlock[track]) + sector) * kSectorBytes + d.HeaderOffset;
}

}  // namespace

void StorageInit(Machine& m) {
  DriveState& d = m.Drive;
  FileClose(d.DiskImage);
  d.DiskImage = 0;
  d.BusState = {};
  for (std::string* text : {&d.OpenName, &d.CommandString, &d.DiskImageName, &d.LastFileName,
                            &d.TransferName, &d.LastMessage}) {
    text->clear();
    text->reserve(kMaxStringLength);
  }
  d.ReadState = kReadNothing;
  d.WriteState = WriteTransfer::None;
  d.OutputPosition = 0;
  d.OutputLength = 0;
}

bool MountImage(Machine& m) {
  DriveState& d = m.Drive;
  if (d.DiskImage != 0) return true;
  if (d.DiskImageName.empty()) {
    SelectFile(m, "Select a D64 File", "D64", d.DiskImageName);
    if (d.DiskImageName.size() > kMaxStringLength) d.DiskImageName.resize(kMaxStringLength);
  }
  if (d.DiskImageName.empty()) return false;

  const FileHandle image = FileOpen(d.DiskImageName, FileAccess::ReadWrite);
  if (image == 0) return false;
  uint8_t signature[4] = {};
  if (FileSize(image) < kImageBytes || FileRead(image, signature, 4) != 4) {
    FileClose(image);
    return false;
  }
  d.DiskImage = image;
  d.HeaderOffset = std::memcmp(signature, kHeaderSignature, 4) == 0 ? kHeaderBytes : 0;
  if (!ReadSector(m, kDirectoryTrack, 0, d.Bam.data())) {
    FileClose(image);
    d.DiskImage = 0;
    return false;
  }
  // The header line of the listing shows these bytes; shifted spaces become plain ones.
  for (int i = kBamDiskName; i < kBamHeaderEnd; ++i) {
    if (d.Bam[i] == kNamePad) d.Bam[i] = ' ';
  }
  d.FreeBlocks = 0;
  for (int t = 1; t <= kBamTrackCount; ++t) d.FreeBlocks += d.Bam[4 * t];
  d.WriteState = WriteTransfer::None;
  return true;
}

void UnmountImage(Machine& m) {
  DriveState& d = m.Drive;
  FileClose(d.DiskImage);
  d.DiskImage = 0;
  d.ReadState = kReadNothing;
  d.WriteState = WriteTransfer::None;
}

bool ReadSector(Machine& m, unsigned track, unsigned sector, uint8_t* destination) {
  const DriveState& d = m.Drive;
  if (d.DiskImage == 0 || !SectorAddressValid(track, sector)) return false;
  return FileSeek(d.DiskImage, SectorOffset(d, track, sector)) &&
         FileRead(d.DiskImage, destination, kSectorBytes) == kSectorBytes;
}

bool WriteSector(Machine& m, unsigned track, unsigned sector, const uint8_t* source) {
  const DriveState& d = m.Drive;
  if (d.DiskImage == 0 || !SectorAddressValid(track, sector)) return false;
  return FileSeek(d.DiskImage, SectorOffset(d, track, sector)) &&
         FileWrite(d.DiskImage, source, kSectorBytes) == kSectorBytes;
}

bool NameMatches(const uint8_t* entryName, std::string_view name, bool exact) {
  const size_t length = name.size() > kNameBytes ? name.size() : kNameBytes;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = i < name.size() ? static_cast<uint8_t>(name[i]) : kNamePad;
    const uint8_t e = i < kNameBytes ? entryName[i] : kNamePad;
    if (!exact && c == '*') return true;
    if (!exact && c == '?') continue;
    if (c != e) return false;
  }
  return true;
}

bool FindEntry(Machine& m, std::string_view name, bool exact, uint8_t& track, uint8_t& sector) {
  DriveState& d = m.Drive;
  d.DirBlock[0] = d.Bam[0];
  d.DirBlock[1] = d.Bam[1];
  d.DirTrack = d.Bam[0];
  d.DirSector = d.Bam[1];
  ResetBlocks(d.WalkVisited);
  // DirBlock bytes 0/1 always name the next directory sector to read.
  while (d.DirBlock[0] != 0 && VisitBlock(d.WalkVisited, d.DirBlock[0], d.DirBlock[1]) &&
         ReadSector(m, d.DirBlock[0], d.DirBlock[1], d.DirBlock.data())) {
    for (d.EntryIndex = 0; d.EntryIndex < kEntriesPerSector; ++d.EntryIndex) {
      const uint8_t* entry = EntryAt(d, d.EntryIndex);
      if (entry[kEntryType] == 0) continue;
      if (NameMatches(entry + kEntryName, name, exact)) {
        track = entry[kEntryTrack];
        sector = entry[kEntrySector];
        return true;
      }
    }
    d.DirTrack = d.DirBlock[0];
    d.DirSector = d.DirBlock[1];
  }
  return false;
}

void MarkBlockFree(DriveState& d, unsigned track, unsigned sector) {
  if (!BamCovers(track, sector) || BlockIsFree(d, track, sector)) return;
  d.Bam[4 * track + 1 + sector / 8] |= static_cast<uint8_t>(1u << (sector % 8));
  ++d.Bam[4 * track];
  ++d.FreeBlocks;
}

void MarkBlockUsed(DriveState& d, unsigned track, unsigned sector) {
  if (!BamCovers(track, sector) || !BlockIsFree(d, track, sector)) return;
  d.Bam[4 * track + 1 + sector / 8] &= static_cast<uint8_t>(~(1u << (sector % 8)));
  if (d.Bam[4 * track] > 0) --d.Bam[4 * track];
  if (d.FreeBlocks > 0) --d.FreeBlocks;
}

void DriveMessage(Machine& m, std::string_view text, bool waitForKey) {
  DriveState& d = m.Drive;
  SetLimited(d.LastMessage, text);
  d.LastMessageWaited = waitForKey;
  ++d.MessageCount;
  ShowMessage(m, d.LastMessage);
  if (waitForKey) WaitKey(m);
}

void ReportWriteError(Machine& m) {
  DriveMessage(m, "Write Error !", true);
}

}  // namespace vexor
