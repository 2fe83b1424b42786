// Placeholder: POSIX file access is being written.
#include "host/files.h"

namespace vexor {

FileHandle FileCreate(const std::string&) { return 0; }
FileHandle FileOpen(const std::string&, FileAccess) { return 0; }
void FileClose(FileHandle) {}
bool FileSeek(FileHandle, uint32_t) { return false; }
uint32_t FileSize(FileHandle) { return 0; }
uint16_t FileRead(FileHandle, uint8_t*, uint16_t) { return 0; }
uint16_t FileWrite(FileHandle, const uint8_t*, uint16_t) { return 0; }
bool FileFlush(FileHandle) { return false; }
std::vector<DirectoryEntry> ListDirectory(const std::string&) { return {}; }
std::string CurrentDirectory() { return "/"; }

}  // namespace vexor
