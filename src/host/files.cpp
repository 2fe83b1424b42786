// Host file access over POSIX descriptors: the handful of operations the drive, the program
// loader and the file selector need, with every host error turned into a neutral result.
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace vexor {

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the user's umask, as for any new file

int Descriptor(FileHandle handle) {
  return handle - 1;
}

FileHandle HandleOf(int descriptor) {
  return descriptor < 0 ? 0 : descriptor + 1;
}

}  // namespace

FileHandle FileCreate(const std::string& path) {
  return HandleOf(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode));
}

FileHandle FileOpen(const std::string& path, FileAccess access) {
  const int flags = access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY;
  const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
  if (descriptor < 0) return 0;
  // Opening a directory succeeds on POSIX; as a file it is unusable, so refuse it here.
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(descriptor);
    return 0;
  }
  return HandleOf(descriptor);
}

void FileClose(FileHandle handle) {
  if (handle != 0) ::close(Descriptor(handle));
}

bool FileSeek(FileHandle handle, uint32_t position) {
  if (handle == 0) return false;
  return ::lseek(Descriptor(handle), static_cast<off_t>(position), SEEK_SET) ==
         static_cast<off_t>(position);
}

uint32_t FileSize(FileHandle handle) {
  if (handle == 0) return 0;
  const int descriptor = Descriptor(handle);
  const off_t current = ::lseek(descriptor, 0, SEEK_CUR);
  if (current < 0) return 0;
  const off_t end = ::lseek(descriptor, 0, SEEK_END);
  ::lseek(descriptor, current, SEEK_SET);
  if (end < 0) return 0;
  return end > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(end);
}

uint16_t FileRead(FileHandle handle, uint8_t* destination, uint16_t count) {
  if (handle == 0) return 0;
  uint16_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(Descriptor(handle), destination + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 0;
    if (got == 0) break;  // end of file: a short count, which the caller judges
    done = static_cast<uint16_t>(done + got);
  }
  return done;
}

uint16_t FileWrite(FileHandle handle, const uint8_t* source, uint16_t count) {
  if (handle == 0) return 0;
  uint16_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(Descriptor(handle), source + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return 0;
    done = static_cast<uint16_t>(done + put);
  }
  return done;
}

bool FileFlush(FileHandle handle) {
  return handle != 0 && ::fsync(Descriptor(handle)) == 0;
}

std::vector<DirectoryEntry> ListDirectory(const std::string& path) {
  std::vector<DirectoryEntry> entries;
  DIR* directory = ::opendir(path.empty() ? "." : path.c_str());
  if (directory == nullptr) return entries;
  while (const dirent* item = ::readdir(directory)) {
    const std::string name = item->d_name;
    if (name == ".") continue;
    bool isDirectory = item->d_type == DT_DIR;
    // Links and file systems without type information: ask for the target's type.
    if (item->d_type == DT_UNKNOWN || item->d_type == DT_LNK) {
      struct stat info {};
      const std::string full = path.empty() || path.back() == '/' ? path + name : path + "/" + name;
      isDirectory = ::stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    entries.push_back({name, isDirectory});
  }
  ::closedir(directory);
  return entries;
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

}  // namespace vexor
