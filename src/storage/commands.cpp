// The commands the drive understands on channel 15: NEW (a new, formatted image file on the
// host), RENAME and SCRATCH. Each writes its sectors before it returns.
#include <algorithm>

#include "storage/image.h"

namespace vexor {

namespace {

constexpr size_t kImageFileNameLength = 8;
constexpr uint8_t kFillerFirstByte = 0x4B;
constexpr uint8_t kFillerByte = 0x01;
constexpr uint8_t kDosVersion = 0x41;  // 'A'
constexpr int kBamFillerEnd = 0xAB;    // $A7-$AA padding, zeros from $AB
constexpr int kMaxEntries = kMaxBlocks * kEntriesPerSector;

// "N:" or "NEW:" (likewise for R and S): the length of the prefix, 0 when it is malformed.
size_t CommandPrefix(std::string_view command, std::string_view word) {
  if (command.size() >= 2 && command[1] == ':') return 2;
  if (command.size() > word.size() && command.starts_with(word) && command[word.size()] == ':') {
    return word.size() + 1;
  }
  return 0;
}

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != name.npos;
}

void FlushCommand(Machine& m) {
  if (m.Drive.DiskImage != 0 && !FileFlush(m.Drive.DiskImage)) ReportWriteError(m);
}

void NewDisk(Machine& m) {
  DriveState& d = m.Drive;
  std::string& text = d.CommandString;
  std::string id = "00";
  if (const size_t comma = text.find(','); comma != std::string::npos) {
    id = text.substr(comma + 1, 2);
    id.resize(2, '0');
    text.resize(comma);
  }
  UnmountImage(m);
  std::string fileName = text.substr(0, kImageFileNameLength);
  for (char& c : fileName) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) c = '_';
  }
  SetLimited(d.DiskImageName, fileName + ".D64");
  FormatImage(m, text, id);
}

void RenameFile(Machine& m) {
  DriveState& d = m.Drive;
  if (!MountImage(m)) return;
  const std::string_view text = d.CommandString;
  const size_t prefix = CommandPrefix(text, "RENAME");
  const size_t equals = text.find('=', prefix);
  if (equals == text.npos) return;
  uint8_t track = 0;
  uint8_t sector = 0;
  if (!FindEntry(m, text.substr(equals + 1), true, track, sector)) return;
  const std::string_view newName = text.substr(prefix, equals - prefix);
  if (HasWildcard(newName)) return;
  uint8_t* name = EntryAt(d, d.EntryIndex) + kEntryName;
  for (size_t i = 0; i < kNameBytes; ++i) name[i] = i < newName.size() ? newName[i] : kNamePad;
  if (!WriteSector(m, d.DirTrack, d.DirSector, d.DirBlock.data())) ReportWriteError(m);
  d.CommandString.resize(equals);
}

void ScratchFiles(Machine& m) {
  DriveState& d = m.Drive;
  if (!MountImage(m)) return;
  uint8_t track = 0;
  uint8_t sector = 0;
  // Every search starts again at the first directory sector; each pass removes one entry
  // from the image, and a write that fails ends the command instead of finding it again.
  for (int scratched = 0;
       scratched < kMaxEntries && FindEntry(m, d.CommandString, false, track, sector);
       ++scratched) {
    FreeChain(m, track, sector);
    MarkBlockFree(d, track, sector);
    uint8_t* entry = EntryAt(d, d.EntryIndex);
    std::fill(entry, entry + kEntryBytes, 0);
    if (!WriteSector(m, d.DirTrack, d.DirSector, d.DirBlock.data()) ||
        !WriteSector(m, kDirectoryTrack, 0, d.Bam.data())) {
      ReportWriteError(m);
      return;
    }
  }
}

}  // namespace

void ExecuteCommand(Machine& m) {
  DriveState& d = m.Drive;
  // A command ends any write transfer: its bytes would land in sectors the command changed.
  d.WriteState = WriteTransfer::None;
  std::string& text = d.CommandString;
  const char letter = text.empty() ? '\0' : text[0];
  switch (letter) {
    case 'N':
      if (const size_t prefix = CommandPrefix(text, "NEW")) {
        text.erase(0, prefix);
        NewDisk(m);
      }
      break;
    case 'R':
      if (CommandPrefix(text, "RENAME") != 0) RenameFile(m);
      break;
    case 'S':
      if (const size_t prefix = CommandPrefix(text, "SCRATCH")) {
        text.erase(0, prefix);
        ScratchFiles(m);
      }
      break;
    default: DriveMessage(m, text, true); return;
  }
  FlushCommand(m);
}

void FormatImage(Machine& m, std::string_view diskName, std::string_view id) {
  DriveState& d = m.Drive;
  d.DiskImage = FileCreate(d.DiskImageName);
  if (d.DiskImage == 0) return;
  d.HeaderOffset = 0;
  d.ReadState = kReadNothing;
  d.WriteState = WriteTransfer::None;

  // The filler sector fills every block that is neither the BAM nor the directory.
  d.DataBlock.fill(kFillerByte);
  d.DataBlock[0] = kFillerFirstByte;
  bool written = true;
  const auto writeFiller = [&](int count) {
    for (int i = 0; i < count && written; ++i) {
      written = FileWrite(d.DiskImage, d.DataBlock.data(), kSectorBytes) == kSectorBytes;
    }
  };
  for (int t = 1; t < kDirectoryTrack; ++t) writeFiller(SectorsPerTrack[t]);

  std::array<uint8_t, kSectorBytes>& bam = d.Bam;
  bam.fill(0);
  bam[0] = kDirectoryTrack;
  bam[1] = 1;
  bam[2] = kDosVersion;
  for (int t = 1; t <= kBamTrackCount; ++t) {
    const uint32_t bits = (1u << SectorsPerTrack[t]) - 1;
    bam[4 * t] = SectorsPerTrack[t];
    bam[4 * t + 1] = static_cast<uint8_t>(bits);
    bam[4 * t + 2] = static_cast<uint8_t>(bits >> 8);
    bam[4 * t + 3] = static_cast<uint8_t>(bits >> 16);
  }
  bam[4 * kDirectoryTrack] -= 2;  // the BAM itself and the first directory sector
  bam[4 * kDirectoryTrack + 1] &= 0xFC;
  std::fill(bam.begin() + kBamDiskName, bam.begin() + kBamHeaderEnd, kNamePad);
  // The name field holds 16 characters; the two filler bytes after it stay $A0.
  for (size_t i = 0; i < diskName.size() && i < kNameBytes; ++i) {
    bam[kBamDiskName + i] = static_cast<uint8_t>(diskName[i]);
  }
  bam[kBamDiskId] = static_cast<uint8_t>(id.size() > 0 ? id[0] : '0');
  bam[kBamDiskId + 1] = static_cast<uint8_t>(id.size() > 1 ? id[1] : '0');
  bam[kBamDiskId + 2] = kNamePad;
  bam[kBamDosType] = '2';
  bam[kBamDosType + 1] = 'A';
  std::fill(bam.begin() + kBamDosType + 2, bam.begin() + kBamFillerEnd, kNamePad);
  if (written) written = FileWrite(d.DiskImage, bam.data(), kSectorBytes) == kSectorBytes;

  std::array<uint8_t, kSectorBytes> directory{};
  directory[1] = 0xFF;
  if (written) written = FileWrite(d.DiskImage, directory.data(), kSectorBytes) == kSectorBytes;

  writeFiller(SectorsPerTrack[kDirectoryTrack] - 2);
  for (int t = kDirectoryTrack + 1; t <= kBamTrackCount; ++t) writeFiller(SectorsPerTrack[t]);

  d.FreeBlocks = 0;
  for (int t = 1; t <= kBamTrackCount; ++t) d.FreeBlocks += bam[4 * t];
  if (!written || !FileFlush(d.DiskImage)) {
    // A half-written image is no disk: leave the drive without one.
    UnmountImage(m);
    ReportWriteError(m);
  }
}

}  // namespace vexor
