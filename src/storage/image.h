// Helpers shared by the drive's files: sector addresses, the BAM's bits, directory entries,
// visited-block sets, the drive's length-limited strings and its messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/machine.h"
#include "storage/drive.h"

namespace vexor {

// Directory entry fields (offsets inside a 32-byte entry).
inline constexpr int kEntryType = 0;
inline constexpr int kEntryTrack = 1;
inline constexpr int kEntrySector = 2;
inline constexpr int kEntryName = 3;
inline constexpr int kEntryUnusedStart = 19;
inline constexpr int kEntryBlocksLow = 28;
inline constexpr int kEntryBlocksHigh = 29;

// BAM fields.
inline constexpr int kBamDiskName = 0x90;
inline constexpr int kBamHeaderEnd = 0xA2;  // disk name and its two filler bytes end here
inline constexpr int kBamDiskId = 0xA2;
inline constexpr int kBamDosType = 0xA5;

inline constexpr uint8_t kFileTypeClosed = 0x80;
inline constexpr uint8_t kFileTypeLocked = 0x40;
inline constexpr uint8_t kNewFileType = 0x82;  // closed PRG

inline bool SectorAddressValid(unsigned track, unsigned sector) {
  return track >= 1 && track <= kTrackCount && sector < SectorsPerTrack[track];
}
// Only tracks 1-35 have an entry in the BAM.
inline bool BamCovers(unsigned track, unsigned sector) {
  return track <= kBamTrackCount && SectorAddressValid(track, sector);
}

// Visited sets: Reset, then Visit returns false when the block was seen before (or is not a
// valid address), true the first time.
inline void ResetBlocks(BlockSet& set) {
  set.fill(0);
}
inline bool VisitBlock(BlockSet& set, unsigned track, unsigned sector) {
  if (!SectorAddressValid(track, sector)) return false;
  const unsigned block = TrackStartBlock[track] + sector;
  const uint8_t bit = static_cast<uint8_t>(1u << (block & 7));
  if (set[block >> 3] & bit) return false;
  set[block >> 3] |= bit;
  return true;
}

// BAM entry of track t: free count at 4t, sector s free when bit s of bytes 4t+1..4t+3 is set.
inline bool BlockIsFree(const DriveState& d, unsigned track, unsigned sector) {
  return (d.Bam[4 * track + 1 + sector / 8] >> (sector % 8)) & 1;
}
void MarkBlockFree(DriveState& d, unsigned track, unsigned sector);
void MarkBlockUsed(DriveState& d, unsigned track, unsigned sector);

inline uint8_t* EntryAt(DriveState& d, unsigned index) {
  return &d.DirBlock[2 + kEntryBytes * index];
}

// The drive's strings hold at most 255 characters; a character beyond that is dropped.
inline void AppendLimited(std::string& text, char c) {
  if (text.size() < kMaxStringLength) text.push_back(c);
}
inline void SetLimited(std::string& text, std::string_view value) {
  text.assign(value.substr(0, kMaxStringLength));
}

// The message bar, with or without the key wait.
void DriveMessage(Machine& m, std::string_view text, bool waitForKey);
// "Write Error !" and its key wait.
void ReportWriteError(Machine& m);

}  // namespace vexor
