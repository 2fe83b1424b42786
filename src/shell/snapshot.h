// Save states: the whole machine written to a snapshot file field by field, and read back.
// The format is described in snapshot.md beside this file.
#pragma once

#include <cstdint>
#include <string>

namespace vexor {

struct Machine;
class FileSystem;

// The file the hot keys save to and restore from: in the current directory.
inline constexpr const char* kHotKeySnapshotFile = "vexor.snap";

// What a hot key asked for at a frame end; the request is served when the frame is finished.
enum class SnapshotRequest : uint8_t { None, Save, Restore };

// Writes the machine to path (replacing the file in one step). Empty on success, otherwise
// why not. Called between instructions, never inside one.
std::string SaveSnapshot(Machine& m, const std::string& path);
// Reads and checks the whole file, then replaces the machine's state with it and rebuilds
// what is derived. On a refusal (another format, other ROMs, a damaged file, a disk image
// that is not the one saved) the machine is untouched and the reason comes back.
std::string LoadSnapshot(Machine& m, const std::string& path);
// The checks of LoadSnapshot without a machine, for the command line.
std::string CheckSnapshotFile(FileSystem& files, const std::string& path);
// Rebuilds every derived table and pointer from the primary fields: banking and the fetch
// views, the cartridge's windows and I/O handlers, the VIC-II's addresses, display mode and
// bus mask, the SID's rate periods and filter coefficients.
void RecomputeDerivedState(Machine& m);
// Serves a hot key's request at the end of a frame, with a note in the message bar.
void ServeSnapshotRequest(Machine& m);

}  // namespace vexor
