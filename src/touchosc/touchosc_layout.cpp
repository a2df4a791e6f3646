/*
 * Loads a layout file into one record and writes that record out as JSON. The reader takes in the
 * whole file and looks at its first byte that is not lead-in, then keeps the bytes as they are or
 * hands them to the unpacker. The unpacker makes one size-limited decoding per wrapper and lets
 * the text test choose, so the wrapper is never detected beforehand. Errors from single decodings
 * are dropped there in favour of one general message.
 */
#include "touchosc/touchosc_layout.h"

#define ZLIB_CONST
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <vector>

#include "base/files.h"
#include "base/json_write.h"
#include "base/text.h"

namespace orv {
namespace {

constexpr std::string_view kNotALayout = "not a TouchOSC layout (.tosc)";

// These are zlib's window codes: 15 is a 32 KiB window with a zlib header, adding 16 selects gzip
// (31), and a negative value means raw deflate with no header or checksum.
int window_bits(DeflateWrapper wrapper) {
  switch (wrapper) {
    case DeflateWrapper::Zlib:
      return 15;
    case DeflateWrapper::Gzip:
      return 31;
    case DeflateWrapper::Raw:
      return -15;
  }
  return 15;
}

// Bytes a plain layout may have before its first "<": blanks, line ends and the bytes of a
// byte-order mark, in any order and number.
bool is_lead_in_byte(unsigned char c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20 || c == 0xEF || c == 0xBB ||
         c == 0xBF;
}

// An empty file, or one of lead-in bytes alone, is not plain and goes on to the decoders.
bool looks_plain(std::string_view bytes) {
  const auto first = std::ranges::find_if_not(
      bytes, [](char c) { return is_lead_in_byte(static_cast<unsigned char>(c)); });
  return first != bytes.end() && *first == '<';
}

// Whether unpacked bytes are a layout's XML: UTF-8 text that starts with "<" once byte-order
// marks and white space are dropped, and that holds a "<node" element somewhere.
bool is_layout_text(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  std::string_view rest = text;
  while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  rest = trim_white_space(rest);
  if (rest.empty() || rest.front() != '<') return false;
  // The search covers the whole text, so a long header before the first node does no harm.
  return text.find("<node") != std::string_view::npos;
}

std::string last_component(const std::string& path) {
  return utf8_lossy(std::filesystem::path(path).filename().string());
}

}  // namespace

Result<std::string> inflate_bounded(std::string_view packed, DeflateWrapper wrapper,
                                    size_t max_out) {
  z_stream stream{};
  if (inflateInit2(&stream, window_bits(wrapper)) != Z_OK) {
    return Error{"the decoder could not start"};
  }
  // Declared only after inflateInit2 succeeded, so every later return frees the decoder's state
  // exactly once.
  struct EndStream {
    z_stream& s;
    ~EndStream() { inflateEnd(&s); }
  } end{stream};

  std::string out;
  std::vector<unsigned char> chunk(size_t{1} << 16);
  const auto* next = reinterpret_cast<const Bytef*>(packed.data());
  size_t left = packed.size();
  for (;;) {
    // zlib counts input in a 32-bit field, so larger input is handed over in pieces, each once the
    // previous one is used up.
    if (stream.avail_in == 0 && left > 0) {
      const size_t piece = std::min<size_t>(left, UINT_MAX);
      stream.next_in = next;
      stream.avail_in = static_cast<uInt>(piece);
      next += piece;
      left -= piece;
    }
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    const int rc = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = chunk.size() - stream.avail_out;
    // The output never exceeds max_out, so the subtraction cannot wrap. With max_out 100 and 90
    // bytes held, 10 more pass and 11 fail before they are appended.
    if (produced > max_out - out.size()) {
      return Error{"unpacks to more than " + std::to_string(max_out) + " bytes"};
    }
    out.append(reinterpret_cast<const char*>(chunk.data()), produced);
    if (rc == Z_STREAM_END) return out;
    // No progress with all input consumed means truncation; empty input also ends here. With input
    // still left, the loop simply tries again with a fresh output chunk.
    if (rc == Z_BUF_ERROR && stream.avail_in == 0 && left == 0) {
      return Error{"the packed data ends early"};
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return Error{stream.msg ? std::string(stream.msg) : "invalid packed data"};
    }
  }
}

Result<std::string> unpack_layout(std::string_view file_bytes, size_t max_out) {
  // Raw comes last because it has no header to reject foreign bytes; the text test guards against
  // a chance decoding.
  for (DeflateWrapper wrapper : {DeflateWrapper::Zlib, DeflateWrapper::Gzip, DeflateWrapper::Raw}) {
    auto text = inflate_bounded(file_bytes, wrapper, max_out);
    if (text && is_layout_text(*text)) return text;
  }
  return Error{std::string(kNotALayout)};
}

Result<TouchOscLayout> read_touchosc_layout(const std::string& path) {
  auto bytes = read_whole_file(path, ReadFileLimits{.max_bytes = kMaxLayoutFileBytes});
  if (!bytes) {
    // The reader refuses a larger file before reading it; its text says so in these words.
    if (bytes.error() == "larger than " + std::to_string(kMaxLayoutFileBytes) + " bytes") {
      return Error{"the layout file is too big"};
    }
    return Error{path + ": " + bytes.error()};
  }

  TouchOscLayout layout{path, last_component(path), touchosc_modified(path), {}};
  if (looks_plain(*bytes)) {
    // A plain layout is taken as it is; its text is checked only for being UTF-8.
    if (!is_valid_utf8(*bytes)) return Error{"the layout is not UTF-8 text"};
    layout.xml = std::move(*bytes);
    return layout;
  }
  auto xml = unpack_layout(*bytes);
  if (!xml) return Error{xml.error()};
  layout.xml = std::move(*xml);
  return layout;
}

uint64_t touchosc_modified(const std::string& path) {
  struct stat st {};
  // Negative seconds are caught before the cast, which would turn them into a huge unsigned time.
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  return static_cast<uint64_t>(st.st_mtim.tv_sec);
}

std::string touchosc_layout_json(const TouchOscLayout& layout) {
  std::string out;
  out.reserve(layout.xml.size() + layout.path.size() + 64);
  JsonObj obj(out);
  json_field_str(obj, "path", layout.path);
  json_field_str(obj, "name", layout.name);
  json_field_u64(obj, "modified", layout.modified);
  json_field_str(obj, "xml", layout.xml);
  obj.end();
  return out;
}

}  // namespace orv
