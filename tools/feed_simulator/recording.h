#pragma once
// A recording is text, so that it survives mail, editors and version
// control: the header line, then one line per block received, as
//   <milliseconds since the connection> <byte count> <bytes>
// with the bytes escaped (\\, \r, \n, \t, \xHH; printable ASCII as is).
// README.md describes it for the operator.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::sim {

// What goes out to one client, in order: bytes after a pause.
struct Chunk {
  int64_t atMilliseconds = 0;  // since the connection, before any scaling
  std::string bytes;
};

// The first line, line end included: the format's name and version, then
// free text (where and when it was recorded).
std::string RecordingHeader(std::string_view about);
// The line of one block, line end included.
std::string RecordingLine(int64_t atMilliseconds, std::string_view bytes);

// Reads a whole recording. A last line without its line end is a block cut
// off mid-way (a recorder that was killed): it is left out, with a warning.
bool ReadRecording(const std::string& path, std::vector<Chunk>& chunks, std::string& error, std::string& warning);

// A whole number of up to 15 digits, nothing else.
bool ParseWhole(std::string_view text, int64_t& value);

}  // namespace kv::sim
