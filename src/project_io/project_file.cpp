#include "project_io/project_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/base64.h"
#include "base/files.h"
#include "base/json_limited.h"
#include "base/json_write.h"
#include "base/os.h"
#include "base/text.h"

namespace orv {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";
// A refusal names one of two faults, and the page tells the operator which: a file that is not
// JSON text as a project is, cut short or garbled, is damaged; JSON text of a shape no project
// has (a list, a lone value, nesting past the reader's limit) was never a show.
constexpr std::string_view kNotAProject = "not a project file";
constexpr std::string_view kNotAValidProject = "not a valid project file";

// kind + ": " + what. Out of line: GCC 12 reports its own inlined string copies in such
// concatenations as out of bounds.
[[gnu::noinline]] Error refusal(std::string_view kind, std::string_view what) {
  std::string text(kind);
  text += ": ";
  text += what;
  return Error{std::move(text)};
}

Error not_a_project(std::string_view what) {
  return refusal(kNotAProject, what);
}

Error not_a_valid_project(std::string_view what) {
  return refusal(kNotAValidProject, what);
}

constexpr size_t kWriteBuffer = 1 << 20;
// A multiple of 3, so slices encode to exactly the base64 of the whole payload.
constexpr size_t kEncodeSlice = 3072;
constexpr size_t kReadWindow = 1 << 20;
constexpr size_t kMinSwappedString = 2048;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::atomic<uint64_t> save_temp_counter{0};

}  // namespace

// ------------------------------------------------ writing

std::string_view data_url_mime(std::string_view stored) {
  bool plain = std::all_of(stored.begin(), stored.end(), [](char c) {
    return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\' && c != ',';
  });
  return plain && !stored.empty() ? stored : kOctetStream;
}

namespace {

// The writer's scan of placeholders. After an invalid candidate or a missing closing marker it
// resumes right after the opening marker (a placeholder may still follow inside that string),
// where collect_audio_refs resumes after the closing marker. `text` gets the literal chunks and
// `placeholder` each valid id; either stops the scan by returning false.
template <class Text, class Placeholder>
void scan_placeholders(std::string_view light, Text text, Placeholder placeholder) {
  size_t p = 0;
  for (;;) {
    size_t open = light.find(kAudioRefOpen, p);
    if (open == std::string_view::npos) break;
    size_t id_begin = open + kAudioRefOpen.size();
    size_t close = light.find(kAudioRefClose, id_begin);
    std::string_view id = close == std::string_view::npos
                              ? std::string_view()
                              : light.substr(id_begin, close - id_begin);
    if (close == std::string_view::npos || !is_audio_id(id)) {
      if (!text(light.substr(p, id_begin - p))) return;
      p = id_begin;
      continue;
    }
    if (!text(light.substr(p, open - p)) || !placeholder(id)) return;
    p = close + kAudioRefClose.size();
  }
  text(light.substr(p));
}

}  // namespace

AudioSnapshot snapshot_audio_refs(std::string_view light) {
  // The ids come from the writer's own scan, so every placeholder it expands is in the snapshot
  // (collect_audio_refs can pass over one that follows a marker that is not a placeholder).
  std::vector<std::string_view> ids;
  scan_placeholders(
      light, [](std::string_view) { return true; },
      [&](std::string_view id) {
        ids.push_back(id);
        return true;
      });
  AudioSnapshot snapshot;
  auto locked = lock_audio_store();
  for (std::string_view id : ids) {
    if (snapshot.contains(std::string(id))) continue;
    if (const AudioEntry* entry = audio_store_get(locked.store, id)) {
      snapshot.emplace(std::string(id), SnapshotAudio{entry->mime, entry->bytes});
    }
  }
  return snapshot;
}

Result<ExpandResult> expand_placeholders(std::string_view light, const AudioSnapshot& snapshot,
                                         ProjectSink& sink) {
  ExpandResult result;
  Status taken;
  auto put = [&](std::string_view bytes) {
    if (bytes.empty()) return true;
    taken = sink.write(bytes);
    if (!taken) return false;
    result.bytes += bytes.size();
    return true;
  };
  std::string encoded;
  encoded.reserve(4100);
  scan_placeholders(light, put, [&](std::string_view id) {
    auto found = snapshot.find(std::string(id));
    if (found == snapshot.end()) {
      result.missing.emplace_back(id);
      return put("null");
    }
    const std::string& payload = *found->second.bytes;
    if (!put("\"data:") || !put(data_url_mime(found->second.mime)) || !put(";base64,")) {
      return false;
    }
    for (size_t at = 0; at < payload.size(); at += kEncodeSlice) {
      encoded.clear();
      append_base64(encoded, std::string_view(payload).substr(at, kEncodeSlice));
      if (!put(encoded)) return false;
    }
    return put("\"");
  });
  if (!taken) return Error{taken.error()};
  return result;
}

namespace {

// A file being written through a 1 MiB buffer.
class FileSink : public ProjectSink {
 public:
  explicit FileSink(int fd) : fd_(fd) { buffer_.reserve(kWriteBuffer); }

  Status write(std::string_view bytes) override {
    if (buffer_.size() + bytes.size() > kWriteBuffer) {
      if (Status flushed = flush(); !flushed) return flushed;
    }
    if (bytes.size() >= kWriteBuffer) return write_all(fd_, bytes);
    buffer_.append(bytes);
    return {};
  }

  Status flush() {
    Status written = write_all(fd_, buffer_);
    buffer_.clear();
    return written;
  }

 private:
  int fd_;
  std::string buffer_;
};

// A project path as the page makes them: ending in ".orvl" or ".json", in any letter case.
bool is_project_name(std::string_view name) {
  std::string lower = ascii_lower(name);
  auto ends_with = [&](std::string_view suffix) {
    return lower.size() > suffix.size() && lower.ends_with(suffix);
  };
  return ends_with(".orvl") || ends_with(".json");
}

// Removes the temporary files of this writer (".show.orvl.<pid>-<n>.tmp") in `folder` whose
// process is gone. Another copy of the program saving into the folder keeps its own.
void remove_abandoned_save_files(const fs::path& folder) {
  os::remove_temp_files_of_gone_writers(folder, [](std::string_view file) -> std::optional<int> {
    auto parts = os::parse_temp_name(file, true);
    if (!parts || !is_project_name(parts->target)) return std::nullopt;
    return parts->pid;
  });
}

// Creates the file, writes the expanded text, flushes it to the disk and closes it.
Result<ExpandResult> write_expanded(TempFile& temp, std::string_view light,
                                    const AudioSnapshot& snapshot) {
  UniqueFd fd(temp.create());
  if (!fd.valid()) return Error{errno_text(errno)};
  FileSink sink(fd.get());
  auto expanded = expand_placeholders(light, snapshot, sink);
  Status written;
  if (!expanded) written = Error{expanded.error()};
  if (written) written = sink.flush();
  if (written && ::fsync(fd.get()) != 0) written = Error{errno_text(errno)};
  // The close is checked: some file systems report a failed write only here.
  if (::close(fd.release()) != 0 && written) written = Error{errno_text(errno)};
  if (!written) return Error{written.error()};
  return expanded;
}

}  // namespace

Result<ExpandResult> write_project_file(const fs::path& path, std::string_view light,
                                        const AudioSnapshot& snapshot,
                                        const RenameFunction& rename_fn) {
  const std::string& path_text = path.native();
  if (trim_ascii_space(path_text).empty()) return Error{"empty path"};

  std::error_code ec;
  fs::path folder = path.parent_path();
  if (folder.empty()) {
    folder = fs::current_path(ec);
    if (ec) return Error{"no folder: " + ec.message()};
  }
  if (!fs::is_directory(folder, ec)) return Error{"folder does not exist: " + folder.string()};

  std::string name = path.filename().string();
  if (name.empty()) name = "project.orvl";
  // A save that was killed, or cut short by a quit, leaves its temporary file behind; it can be
  // as large as the show. Those of writers that are gone go before this save takes more space.
  remove_abandoned_save_files(folder);
  uint64_t n = save_temp_counter.fetch_add(1);
  // Known to the process while it exists: a quit in the middle of the save removes it.
  TempFile temp_file(
      folder / ("." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + ".tmp"));
  const fs::path& temp = temp_file.path();

  auto written = write_expanded(temp_file, light, snapshot);
  if (!written) {
    fs::remove(temp, ec);
    return Error{"write failed: " + written.error()};
  }
  uint64_t counted = written->bytes;
  uint64_t on_disk = fs::file_size(temp, ec);
  if (ec) {
    std::string text = ec.message();
    fs::remove(temp, ec);
    return Error{"verify failed: " + text};
  }
  if (on_disk != counted) {
    fs::remove(temp, ec);
    return Error{"verify failed: wrote " + std::to_string(on_disk) + " of " +
                 std::to_string(counted) + " bytes (disk full?)"};
  }

  // Writing the target in place after a failed rename would truncate the user's only good copy
  // before the new one is complete; the existing file stays as it is instead.
  if (int err = rename_with_retry(temp, path, rename_fn); err != 0) {
    fs::remove(temp, ec);
    // Say what is at the path now: the user's old file, a folder in the way, or nothing.
    auto there = fs::symlink_status(path, ec);
    const char* outcome = !fs::exists(there)        ? "no file was written there"
                          : fs::is_directory(there) ? "the folder of that name was left unchanged"
                                                    : "the existing file was left unchanged";
    return Error{std::string("write failed: ") + outcome + " (rename: " + errno_text(err) + ")"};
  }
  sync_folder(folder);

  uint64_t final_size = fs::file_size(path, ec);
  if (ec) return Error{"verify failed: " + ec.message()};
  if (final_size != counted) {
    return Error{"verify failed: file is " + std::to_string(final_size) + " bytes, expected " +
                 std::to_string(counted)};
  }
  return written;
}

std::string project_write_json(const ExpandResult& result) {
  std::string out;
  JsonObj obj(out);
  json_field_u64(obj, "bytes", result.bytes);
  json_field_str_list(obj, "missing", result.missing);
  obj.end();
  return out;
}

Result<std::string> save_project_file(const std::string& path, std::string_view light) {
  AudioSnapshot snapshot = snapshot_audio_refs(light);
  auto written = write_project_file(path, light, snapshot);
  if (!written) return Error{written.error()};
  return project_write_json(*written);
}

// ------------------------------------------------ reading

namespace {

// 0-63 for the alphabet, 64 for a blank that is skipped, 65 for "=", 66 for anything else.
constexpr uint8_t kBlank = 64, kPad = 65, kBad = 66;
constexpr std::array<uint8_t, 256> kDecodeTable = [] {
  std::array<uint8_t, 256> table{};
  table.fill(kBad);
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  table['\t'] = table['\n'] = table['\r'] = table[' '] = kBlank;
  table['='] = kPad;
  return table;
}();

// Decodes a payload that arrives in chunks, appending to a buffer reserved up front. Bytes are
// staged in a small cache-resident block, so the payload's memory is written once, not cleared
// first and written again.
class LenientDecoder {
 public:
  explicit LenientDecoder(std::string& out) : out_(out) {}

  // False once a byte outside the alphabet came before the first "=".
  bool feed(std::string_view text) {
    while (!text.empty() && !done_ && !failed_) {
      std::string_view chunk = text.substr(0, kStagedChars);
      feed_chunk(chunk);
      text.remove_prefix(chunk.size());
    }
    return !failed_;
  }
  bool done() const { return done_; }

 private:
  // At most 3 bytes per 4 characters, plus one from bits pending before the chunk.
  static constexpr size_t kStagedChars = 16384;

  void feed_chunk(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    char* dst = staged_.data();
    size_t i = 0;
    while (i < n) {
      // At a group boundary, four alphabet characters make three bytes at once; anything else
      // (a blank, "=", a bad byte, the end of the text) goes one character at a time.
      if (pending_ == 0) {
        while (i + 4 <= n) {
          uint32_t a = kDecodeTable[s[i]], b = kDecodeTable[s[i + 1]];
          uint32_t c = kDecodeTable[s[i + 2]], d = kDecodeTable[s[i + 3]];
          if ((a | b | c | d) & 0xc0) break;
          uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
          dst[0] = static_cast<char>(v >> 16);
          dst[1] = static_cast<char>((v >> 8) & 0xff);
          dst[2] = static_cast<char>(v & 0xff);
          dst += 3;
          i += 4;
        }
        if (i >= n) break;
      }
      uint8_t v = kDecodeTable[s[i++]];
      if (v < 64) {
        bits_ = (bits_ << 6) | v;
        pending_ += 6;
        if (pending_ >= 8) {
          pending_ -= 8;
          *dst++ = static_cast<char>((bits_ >> pending_) & 0xff);
        }
      } else if (v == kPad) {
        done_ = true;
        break;
      } else if (v == kBad) {
        failed_ = true;
        break;
      }
    }
    out_.append(staged_.data(), static_cast<size_t>(dst - staged_.data()));
  }

  std::string& out_;
  std::array<char, kStagedChars / 4 * 3 + 4> staged_;
  uint32_t bits_ = 0;
  int pending_ = 0;
  bool done_ = false;
  bool failed_ = false;
};

// Room for every byte the text can decode to: 3 per 4 characters, rounded up.
size_t decoded_capacity(size_t text_length) {
  return text_length / 4 * 3 + 3;
}

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), checked in slices.
// Returns how many bytes at the end start a sequence that the next slice completes, or nothing
// when the bytes are not UTF-8. A control character other than tab, line feed and carriage
// return stands nowhere in JSON text, raw: `control` says that one was met.
std::optional<size_t> utf8_prefix_check(std::string_view bytes, bool last, bool& control) {
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr uint64_t kSpaces = 0x2020202020202020ULL;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Most of a project file is base64: eight ASCII bytes at a time, none of them below a blank
    // (the word minus blanks borrows into the high bit of each byte below 0x20).
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & kHighBits) || ((word - kSpaces) & ~word & kHighBits)) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = s[i];
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        control = true;
        return std::nullopt;
      }
      ++i;
      continue;
    }
    size_t len;
    unsigned char lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else {
      return std::nullopt;
    }
    for (size_t k = 1; k < len; ++k) {
      if (i + k >= n) return last ? std::nullopt : std::optional<size_t>(n - i);
      unsigned char cc = s[i + k];
      unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xbf;
      if (cc < min || cc > max) return std::nullopt;
    }
    i += len;
  }
  return size_t{0};
}

// The project file read through one bounded window; never more than the window is resident.
class WindowedFile {
 public:
  WindowedFile(int fd, uint64_t size) : fd_(fd), size_(size), buffer_(kReadWindow, '\0') {}

  uint64_t size() const { return size_; }

  // The bytes from `pos` to the end of the window holding it (empty at the end of the file).
  Result<std::string_view> at(uint64_t pos) {
    if (pos >= size_) return std::string_view();
    if (pos < start_ || pos >= start_ + length_) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(kReadWindow, size_ - pos));
      if (Status read = read_exact(pos, buffer_.data(), want); !read) return Error{read.error()};
      start_ = pos;
      length_ = want;
    }
    return std::string_view(buffer_).substr(static_cast<size_t>(pos - start_),
                                            static_cast<size_t>(start_ + length_ - pos));
  }

  // Hands the bytes [from, to) to `take` in window-sized chunks; stops early when it says so.
  template <class Take>
  Status each_chunk(uint64_t from, uint64_t to, Take take) {
    while (from < to) {
      auto chunk = at(from);
      if (!chunk) return Error{chunk.error()};
      if (chunk->empty()) return Error{"the file ended early"};
      std::string_view view =
          chunk->substr(0, static_cast<size_t>(std::min<uint64_t>(chunk->size(), to - from)));
      if (!take(view)) return {};
      from += view.size();
    }
    return {};
  }

  Status append(uint64_t from, uint64_t to, std::string& out) {
    return each_chunk(from, to, [&](std::string_view chunk) {
      out.append(chunk);
      return true;
    });
  }

  // The first position of `byte` in [from, to), or nothing.
  Result<std::optional<uint64_t>> find(char byte, uint64_t from, uint64_t to) {
    std::optional<uint64_t> found;
    uint64_t at_pos = from;
    Status searched = each_chunk(from, to, [&](std::string_view chunk) {
      if (const void* hit = std::memchr(chunk.data(), byte, chunk.size())) {
        found = at_pos + static_cast<uint64_t>(static_cast<const char*>(hit) - chunk.data());
        return false;
      }
      at_pos += chunk.size();
      return true;
    });
    if (!searched) return Error{searched.error()};
    return found;
  }

  // The whole file must be UTF-8 without raw control characters; checked in its own pass so the
  // scan can trust its bytes.
  Status check_utf8() {
    std::string carry;
    uint64_t pos = 0;
    while (pos < size_) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(kReadWindow, size_ - pos));
      std::string& slice = buffer_;
      slice.resize(carry.size() + want);
      std::memcpy(slice.data(), carry.data(), carry.size());
      if (Status read = read_exact(pos, slice.data() + carry.size(), want); !read) return read;
      pos += want;
      bool control = false;
      auto tail = utf8_prefix_check(slice, pos >= size_, control);
      if (control) return not_a_project("it holds control characters");
      if (!tail) return Error{"stream did not contain valid UTF-8"};
      carry.assign(slice, slice.size() - *tail, *tail);
    }
    buffer_.resize(kReadWindow);
    start_ = length_ = 0;
    return {};
  }

 private:
  Status read_exact(uint64_t pos, char* dst, size_t want) {
    while (want > 0) {
      ssize_t n = ::pread(fd_, dst, want, static_cast<off_t>(pos));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Error{errno_text(errno)};
      }
      if (n == 0) return Error{"the file changed while it was read"};
      dst += n;
      pos += static_cast<uint64_t>(n);
      want -= static_cast<size_t>(n);
    }
    return {};
  }

  int fd_;
  uint64_t size_;
  std::string buffer_;
  uint64_t start_ = 0;
  size_t length_ = 0;
};

struct ClosedString {
  uint64_t close = 0;  // the closing quote
  bool escaped = false;
};

// The closing quote of the string opened at `open`; nothing when the file ends first.
Result<std::optional<ClosedString>> find_string_end(WindowedFile& file, uint64_t open) {
  ClosedString result;
  uint64_t pos = open + 1;
  for (;;) {
    auto chunk = file.at(pos);
    if (!chunk) return Error{chunk.error()};
    if (chunk->empty()) return std::optional<ClosedString>();
    const char* begin = chunk->data();
    const auto* quote = static_cast<const char*>(std::memchr(begin, '"', chunk->size()));
    size_t span = quote ? static_cast<size_t>(quote - begin) : chunk->size();
    if (const auto* slash = static_cast<const char*>(std::memchr(begin, '\\', span))) {
      result.escaped = true;
      pos += static_cast<uint64_t>(slash - begin) + 2;  // the escape and the byte it escapes
      continue;
    }
    if (quote) {
      result.close = pos + span;
      return std::optional<ClosedString>(result);
    }
    pos += span;
  }
}

struct DataUrl {
  std::string mime;
  uint64_t payload = 0;  // first byte after the comma
};

// A string [open, close] that is a data URL with a ";base64" header, or nothing.
Result<std::optional<DataUrl>> data_url_header(WindowedFile& file, uint64_t open, uint64_t close) {
  std::string head;
  if (Status read = file.append(open + 1, open + 6, head); !read) return Error{read.error()};
  if (head != "data:") return std::optional<DataUrl>();
  auto comma = file.find(',', open + 6, close);
  if (!comma) return Error{comma.error()};
  if (!*comma) return std::optional<DataUrl>();
  std::string header;
  if (Status read = file.append(open + 6, **comma, header); !read) return Error{read.error()};
  constexpr std::string_view kBase64 = ";base64";
  if (header.size() < 7 || !header.ends_with(kBase64)) return std::optional<DataUrl>();
  while (header.ends_with(kBase64)) header.resize(header.size() - kBase64.size());
  if (header.empty()) header = kOctetStream;
  return std::optional<DataUrl>(DataUrl{std::move(header), **comma + 1});
}

// A song's buffer is touched for the first time as it is decoded; in 4 KiB pages that is a page
// fault for every 3 KiB of base64 and costs more than the decoding. Huge pages, where the system
// offers them on request, take one fault per 2 MiB. Only advice: the buffer works either way.
void ask_for_huge_pages(std::string& buffer) {
  constexpr uintptr_t kHugePage = 2u << 20;
  if (buffer.capacity() < 2 * kHugePage) return;
  auto begin = reinterpret_cast<uintptr_t>(buffer.data());
  uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t last = (begin + buffer.capacity()) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// The payload [from, to) decoded into a buffer sized once; nothing when it is not base64.
Result<std::optional<std::string>> decode_payload(WindowedFile& file, uint64_t from, uint64_t to) {
  std::string bytes;
  bytes.reserve(decoded_capacity(static_cast<size_t>(to - from)));
  ask_for_huge_pages(bytes);
  LenientDecoder decoder(bytes);
  bool valid = true;
  Status read = file.each_chunk(from, to, [&](std::string_view chunk) {
    valid = decoder.feed(chunk);
    return valid && !decoder.done();
  });
  if (!read) return Error{read.error()};
  if (!valid) return std::optional<std::string>();
  return std::optional<std::string>(std::move(bytes));
}

// What JSON text holds when its first byte (after blanks) is `first`.
std::string_view json_kind(char first) {
  switch (first) {
    case '[':
      return "an array";
    case '"':
      return "a string";
    case 't':
    case 'f':
      return "true or false";
    case 'n':
      return "null";
    default:
      return "a number";
  }
}

// A file that does not begin with "{" is no project, and its content never reaches the reply. It
// is read once more, in slices and without keeping anything, only to tell JSON of another shape
// from a file that is no JSON at all.
Status refuse_other_than_object(WindowedFile& file, char first) {
  uint64_t pos = 0;
  std::optional<std::string> read_error;
  JsonLimits limits;
  limits.max_depth = kMaxProjectNesting;
  const Status json = check_json_limited_in_pieces(
      [&]() -> Result<std::string_view> {
        auto chunk = file.at(pos);
        if (!chunk) {
          read_error = chunk.error();
          return Error{chunk.error()};
        }
        pos += chunk->size();
        return *chunk;
      },
      limits);
  if (read_error) return Error{*read_error};
  if (json)
    return not_a_valid_project("it is " + std::string(json_kind(first)) + ", not an object");
  if (json.error().starts_with("nested deeper than ")) return not_a_valid_project(json.error());
  return not_a_project("it does not begin with \"{\"");
}

// A project document is a JSON object, so its first byte after any blanks is "{". A file of
// another kind is refused before it is read: its whole content would otherwise come back in the
// reply, quoted byte for byte, and a file of gigabytes could take all the memory there is.
Status check_project_start(WindowedFile& file) {
  if (file.size() == 0) return {};  // an empty file reads as an empty text
  uint64_t pos = 0;
  char first = '\0';
  for (;;) {
    auto chunk = file.at(pos);
    if (!chunk) return Error{chunk.error()};
    if (chunk->empty()) break;
    auto at = chunk->find_first_not_of(" \t\r\n");
    if (at != std::string_view::npos) {
      first = (*chunk)[at];
      if (first == '{') return {};
      break;
    }
    pos += chunk->size();
  }
  return refuse_other_than_object(file, first);
}

Status check_outside(WindowedFile& file, ProjectStructure& structure, uint64_t from, uint64_t to) {
  Status checked;
  Status read = file.each_chunk(from, to, [&](std::string_view chunk) {
    checked = structure.outside(chunk, from);
    from += chunk.size();
    return checked.ok();
  });
  if (!read) return read;
  return checked;
}

Status scan_project(WindowedFile& file, ProjectText& out) {
  out.text.reserve(static_cast<size_t>(std::min<uint64_t>(file.size(), 8u << 20)));
  ProjectStructure structure;
  uint64_t copied = 0;
  uint64_t scan = 0;
  for (;;) {
    auto open = file.find('"', scan, file.size());
    if (!open) return Error{open.error()};
    if (!*open) break;
    if (Status checked = check_outside(file, structure, scan, **open); !checked) return checked;
    if (Status checked = structure.string(**open); !checked) return checked;
    auto closed = find_string_end(file, **open);
    if (!closed) return Error{closed.error()};
    if (!*closed) {
      return not_a_project("a string that never ends at byte " + std::to_string(**open));
    }
    uint64_t close = (*closed)->close;
    scan = close + 1;
    if (close - **open - 1 < kMinSwappedString || (*closed)->escaped) continue;

    auto url = data_url_header(file, **open, close);
    if (!url) return Error{url.error()};
    if (!*url) continue;
    auto payload = decode_payload(file, (*url)->payload, close);
    if (!payload) return Error{payload.error()};
    if (!*payload) continue;  // not base64: the string stays as it is

    std::string id = store_decoded_audio(out.temp, std::move((*url)->mime), std::move(**payload));
    if (Status read = file.append(copied, **open, out.text); !read) return read;
    out.text.append(kAudioRefOpen).append(id).append(kAudioRefClose);
    copied = scan;
  }
  if (scan < file.size()) {
    if (Status checked = check_outside(file, structure, scan, file.size()); !checked) {
      return checked;
    }
  }
  if (Status ended = structure.end(file.size()); !ended) return ended;
  return file.append(copied, file.size(), out.text);
}

}  // namespace

Status ProjectStructure::outside(std::string_view bytes, uint64_t at) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        continue;
      case '{':
      case '[':
        if (ended_) return refuse("a second value", at + i);
        if (open_.size() >= kMaxProjectNesting) {
          return not_a_valid_project("nested deeper than " + std::to_string(kMaxProjectNesting) +
                                     " levels at byte " + std::to_string(at + i));
        }
        open_.push_back(c);
        continue;
      case '}':
      case ']':
        if (open_.empty() || open_.back() != (c == '}' ? '{' : '[')) {
          return refuse("a bracket that closes nothing", at + i);
        }
        open_.pop_back();
        ended_ = open_.empty();
        continue;
      default:
        break;
    }
    // Commas, colons and the letters and signs of numbers, true, false and null; any of them
    // outside the top object is a second value.
    static constexpr std::string_view kWords = ",:0123456789+-.eEtrufalsn";
    if (kWords.find(c) == std::string_view::npos) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02x",
                    static_cast<unsigned>(static_cast<unsigned char>(c)));
      return refuse(std::string("the byte ") + hex, at + i);
    }
    if (ended_ || open_.empty()) return refuse("a second value", at + i);
  }
  return {};
}

Status ProjectStructure::string(uint64_t at) {
  if (ended_ || open_.empty()) return refuse("a second value", at);
  return {};
}

Status ProjectStructure::end(uint64_t at) const {
  if (!open_.empty()) return refuse("it ends inside an object or array", at);
  return {};
}

Status ProjectStructure::refuse(const std::string& what, uint64_t at) {
  return not_a_project(what + " at byte " + std::to_string(at));
}

std::optional<std::string> decode_base64_lenient(std::string_view text) {
  std::string bytes;
  bytes.reserve(decoded_capacity(text.size()));
  LenientDecoder decoder(bytes);
  if (!decoder.feed(text)) return std::nullopt;
  return bytes;
}

namespace {

// A path that names anything but a regular file, in the words of the refusal.
Status check_regular(const struct stat& info) {
  const mode_t mode = info.st_mode;
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return Error{"read failed: " + errno_text(EISDIR)};
  const char* kind = S_ISFIFO(mode)                   ? "a named pipe"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : "something else";
  return Error{std::string("read failed: not a regular file (the path names ") + kind + ")"};
}

}  // namespace

Result<ProjectText> read_project_text(const fs::path& path) {
  // A named pipe never answers an open until something writes to it, and a device can block or
  // act on being opened: either would hold the command's task thread for good, and every later
  // open of a show behind it. Only a regular file is opened, and the open cannot block; what is
  // opened is checked again, as the path may have been replaced in between.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Error{"read failed: " + errno_text(errno)};
  if (Status regular = check_regular(info); !regular) return Error{regular.error()};
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return Error{"read failed: " + errno_text(errno)};
  if (::fstat(fd.get(), &info) != 0) return Error{"read failed: " + errno_text(errno)};
  if (Status regular = check_regular(info); !regular) return Error{regular.error()};
  WindowedFile file(fd.get(), static_cast<uint64_t>(info.st_size));
  ProjectText out;
  Status read = check_project_start(file);
  if (read) read = file.check_utf8();
  if (read) read = scan_project(file, out);
  if (!read) return Error{"read failed: " + read.error()};
  return out;
}

std::unordered_map<std::string, std::string> merge_temp_store(AudioStore& store,
                                                              AudioStore&& temp) {
  std::unordered_map<std::string, std::string> ids;
  for (auto& [temp_id, entry] : temp.entries) {
    ids.emplace(temp_id, audio_store_insert(store, std::move(entry.mime), std::move(entry.bytes),
                                            entry.hash));
  }
  temp.entries.clear();
  temp.by_hash.clear();
  return ids;
}

Result<std::string> read_project_file(const std::string& path) {
  auto read = read_project_text(path);
  if (!read) return Error{read.error()};
  std::unordered_map<std::string, std::string> ids;
  {
    auto locked = lock_audio_store();
    ids = merge_temp_store(locked.store, std::move(read->temp));
  }
  if (ids.empty()) return std::move(read->text);
  return remap_audio_refs(read->text, ids);
}

}  // namespace orv
