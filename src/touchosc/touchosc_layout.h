// Reading TouchOSC layout files: plain XML, or XML packed with zlib, gzip or raw deflate. The
// front end parses the XML itself; here the file is only read, unpacked and checked to be a
// layout before its text is handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orv {

// A layout file larger than this is refused before it is unpacked.
inline constexpr uint64_t kMaxLayoutFileBytes = uint64_t{64} << 20;
// One decoder's output is cut off past this: a small packed file can unpack to gigabytes.
inline constexpr size_t kMaxUnpackedLayoutBytes = size_t{256} << 20;

// The reply of touchosc_read.
struct TouchOscLayout {
  std::string path;   // as the caller passed it
  std::string name;   // the path's last component, "" when it has none
  uint64_t modified;  // whole seconds since 1970, 0 when unknown or earlier
  std::string xml;    // the layout's text, whole (a byte-order mark and leading blanks kept)
};

enum class DeflateWrapper { Zlib, Gzip, Raw };

// The bytes of one deflate stream in the given wrapper, or why they cannot be had: the stream
// is broken or truncated, or it unpacks to more than `max_out` bytes (which stops the decoder
// there). Bytes after the end of the stream are ignored.
Result<std::string> inflate_bounded(std::string_view packed, DeflateWrapper wrapper,
                                    size_t max_out);

// The layout text of a packed file: the first of the zlib, gzip and raw deflate decodings that
// is UTF-8 text beginning with "<" (after byte-order marks and white space) and containing
// "<node". Error "not a TouchOSC layout (.tosc)" when none is.
Result<std::string> unpack_layout(std::string_view file_bytes,
                                  size_t max_out = kMaxUnpackedLayoutBytes);

// Reads, unpacks and checks the layout at `path`.
Result<TouchOscLayout> read_touchosc_layout(const std::string& path);

// The file's modification time in whole seconds since 1970; 0 when it cannot be read or lies
// before 1970.
uint64_t touchosc_modified(const std::string& path);

// {"path":…,"name":…,"modified":…,"xml":…}
std::string touchosc_layout_json(const TouchOscLayout& layout);

}  // namespace orv
