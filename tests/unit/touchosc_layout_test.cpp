// TouchOSC layout reading: plain and packed layouts, the size limits of the file and of what
// it unpacks to, and the replies of touchosc_read and touchosc_modified.
#include "touchosc/touchosc_layout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json_write.h"
#include "test_support.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::TempDir;
using test::write_file;
using Kind = CapturedReply::Kind;
using Json = nlohmann::json;

constexpr std::string_view kToscLayoutXml =
    "\xEF\xBB\xBF\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<lexml version=\"3\"><node ID=\"a\" type=\"GROUP\"><properties/></node>"
    "<!-- caf\xC3\xA9 --></lexml>\n";

int tosc_window_bits(DeflateWrapper wrapper) {
  return wrapper == DeflateWrapper::Zlib ? 15 : wrapper == DeflateWrapper::Gzip ? 31 : -15;
}

// One deflate stream in the given wrapper, packed piece by piece by zlib itself.
class ToscPacker {
 public:
  explicit ToscPacker(DeflateWrapper wrapper, int level = 9) {
    EXPECT_EQ(
        deflateInit2(&z_, level, Z_DEFLATED, tosc_window_bits(wrapper), 8, Z_DEFAULT_STRATEGY),
        Z_OK);
  }
  ~ToscPacker() { deflateEnd(&z_); }
  ToscPacker(const ToscPacker&) = delete;
  ToscPacker& operator=(const ToscPacker&) = delete;

  void add(std::string_view piece) { run(piece, Z_NO_FLUSH); }
  std::string finish(std::string_view last = {}) {
    run(last, Z_FINISH);
    return std::move(out_);
  }

 private:
  void run(std::string_view piece, int flush) {
    // zlib only reads the input, though its older declaration says otherwise.
    z_.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(piece.data()));
    z_.avail_in = static_cast<uInt>(piece.size());
    int rc;
    do {
      z_.next_out = buffer_.data();
      z_.avail_out = static_cast<uInt>(buffer_.size());
      rc = deflate(&z_, flush);
      out_.append(reinterpret_cast<const char*>(buffer_.data()), buffer_.size() - z_.avail_out);
    } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }

  z_stream z_{};
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(size_t{1} << 16);
  std::string out_;
};

std::string tosc_pack(std::string_view text, DeflateWrapper wrapper) {
  return ToscPacker(wrapper).finish(text);
}

Json tosc_read_reply(const fs::path& path) {
  auto r = call_command("touchosc_read", {{"path", path.string()}});
  EXPECT_EQ(r.kind, Kind::Json) << r.data.substr(0, 200);
  return r.kind == Kind::Json ? Json::parse(r.data) : Json();
}

std::string tosc_read_error(const fs::path& path) {
  auto r = call_command("touchosc_read", {{"path", path.string()}});
  EXPECT_EQ(r.kind, Kind::Error) << r.data.substr(0, 200);
  return r.data;
}

TEST(TouchOscRead, OneLayoutPackedAsZlibGzipAndRawDeflate) {
  TempDir dir("orv-tosc");
  for (auto [wrapper, file] :
       {std::pair{DeflateWrapper::Zlib, "zlib.tosc"}, std::pair{DeflateWrapper::Gzip, "gzip.tosc"},
        std::pair{DeflateWrapper::Raw, "raw.tosc"}}) {
    const fs::path path = dir.path() / file;
    write_file(path, tosc_pack(kToscLayoutXml, wrapper));
    auto r = call_command("touchosc_read", {{"path", path.string()}});
    ASSERT_EQ(r.kind, Kind::Json) << file << ": " << r.data;
    // Members in declared order, the text whole (its byte-order mark and line ends kept).
    const std::string expected_start =
        R"({"path":)" + json_quote(path.string()) + R"(,"name":")" + file + R"(","modified":)";
    EXPECT_EQ(r.data.rfind(expected_start, 0), 0u) << r.data.substr(0, 200);
    const Json reply = Json::parse(r.data);
    EXPECT_EQ(reply["xml"], kToscLayoutXml) << file;
    EXPECT_EQ(reply["modified"], touchosc_modified(path.string()));
    EXPECT_GT(reply["modified"].get<uint64_t>(), 1600000000u);
  }
}

TEST(TouchOscRead, PlainFilesAreTakenAsTheyAre) {
  TempDir dir("orv-tosc");
  // Lead-in bytes in any order before "<", and no "<node": still a plain layout, unchanged.
  const std::string plain = "\r\n \xEF\xBB\xBF\t\f<root>\xE2\x82\xAC</root>";
  write_file(dir.path() / "plain.xml", plain);
  EXPECT_EQ(tosc_read_reply(dir.path() / "plain.xml")["xml"], plain);

  // Invalid UTF-8 in a plain file: refused without trying the decoders.
  write_file(dir.path() / "latin1.xml", "<root>caf\xE9</root>");
  EXPECT_EQ(tosc_read_error(dir.path() / "latin1.xml"), "the layout is not UTF-8 text");
  write_file(dir.path() / "surrogate.xml", "<a>\xED\xA0\x80</a>");
  EXPECT_EQ(tosc_read_error(dir.path() / "surrogate.xml"), "the layout is not UTF-8 text");
}

TEST(TouchOscRead, WhatIsNoLayoutIsRefused) {
  TempDir dir("orv-tosc");
  struct Case {
    const char* file;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty.tosc", ""},
      {"blanks.tosc", " \r\n\t "},
      {"no-node.tosc", tosc_pack("<lexml><group/></lexml>", DeflateWrapper::Zlib)},
      {"text-first.tosc", tosc_pack("x<node/>", DeflateWrapper::Gzip)},
      {"not-utf8.tosc", tosc_pack("<node>\xFF</node>", DeflateWrapper::Raw)},
      {"truncated.tosc", tosc_pack(kToscLayoutXml, DeflateWrapper::Zlib).substr(0, 20)},
      {"random.tosc", "PK\x03\x04 not deflate at all"},
  };
  for (const Case& c : cases) {
    write_file(dir.path() / c.file, c.bytes);
    EXPECT_EQ(tosc_read_error(dir.path() / c.file), "not a TouchOSC layout (.tosc)") << c.file;
  }
  // Byte-order marks and white space may come before the "<" of an unpacked layout too.
  write_file(dir.path() / "lead-in.tosc",
             tosc_pack("\xEF\xBB\xBF\xEF\xBB\xBF \xE2\x80\x83\n<node/>", DeflateWrapper::Zlib));
  EXPECT_TRUE(tosc_read_reply(dir.path() / "lead-in.tosc")["xml"].is_string());
}

TEST(TouchOscRead, MissingFileNamesThePathAndHasNoTime) {
  TempDir dir("orv-tosc");
  const fs::path missing = dir.path() / "gone.tosc";
  EXPECT_EQ(tosc_read_error(missing), missing.string() + ": No such file or directory");
  EXPECT_EQ(call_command("touchosc_modified", {{"path", missing.string()}}).data, "0");
  EXPECT_EQ(tosc_read_error(dir.path()), dir.path().string() + ": not a regular file");
}

TEST(TouchOscRead, FileOfSixtyFourMebibytesIsReadAndOneByteMoreIsTooBig) {
  TempDir dir("orv-tosc");
  std::string plain(kMaxLayoutFileBytes, 'a');
  plain.front() = '<';
  write_file(dir.path() / "max.xml", plain);
  // The reply is looked through, not parsed: a JSON parser takes minutes over 64 MiB in the
  // sanitized build on a loaded machine. The text needs no escapes, so the whole file stands in
  // the reply as it is, with only the reply's few other members around it.
  const auto whole = call_command("touchosc_read", {{"path", (dir.path() / "max.xml").string()}});
  ASSERT_EQ(whole.kind, Kind::Json) << whole.data.substr(0, 200);
  EXPECT_NE(whole.data.find("\"" + plain + "\""), std::string::npos);
  EXPECT_LT(whole.data.size(), plain.size() + 200);
  plain += 'a';
  write_file(dir.path() / "over.xml", plain);
  EXPECT_EQ(tosc_read_error(dir.path() / "over.xml"), "the layout file is too big");
}

TEST(TouchOscModified, WholeSecondsAndZeroBefore1970) {
  TempDir dir("orv-tosc");
  const fs::path path = dir.path() / "t.xml";
  write_file(path, "<a/>");
  struct Case {
    time_t seconds;
    long nanoseconds;
    const char* reply;
  };
  const Case cases[] = {
      {1700000000, 999999999, "1700000000"},  // the fraction is cut off
      {0, 0, "0"},
      {-1, 500000000, "0"},  // half a second before 1970
      {-86400, 0, "0"},
  };
  for (const Case& c : cases) {
    const timespec times[2] = {{c.seconds, c.nanoseconds}, {c.seconds, c.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(call_command("touchosc_modified", {{"path", path.string()}}).data, c.reply)
        << c.seconds;
    EXPECT_EQ(tosc_read_reply(path)["modified"].dump(), c.reply);
  }
}

TEST(TouchOscUnpack, EachDecoderStopsAtItsLimit) {
  const std::string text(1000, 'x');
  for (DeflateWrapper wrapper : {DeflateWrapper::Zlib, DeflateWrapper::Gzip, DeflateWrapper::Raw}) {
    const std::string packed = tosc_pack(text, wrapper);
    auto exact = inflate_bounded(packed, wrapper, text.size());
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(*exact, text);
    auto over = inflate_bounded(packed, wrapper, text.size() - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "unpacks to more than 999 bytes");
  }
  // A layout that would be taken, were it not over the limit.
  const std::string layout = "<node>" + std::string(2000, ' ') + "</node>";
  EXPECT_TRUE(unpack_layout(tosc_pack(layout, DeflateWrapper::Gzip), layout.size()));
  EXPECT_EQ(unpack_layout(tosc_pack(layout, DeflateWrapper::Gzip), layout.size() - 1).error(),
            "not a TouchOSC layout (.tosc)");
}

#if !defined(ORV_UNDER_ADDRESS_SANITIZER)
// Bytes of address space this process maps now (thread stacks, allocator arenas, the program).
rlim_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}
#endif

// A small file that unpacks to more than the limit (a layout, were it read whole) is refused,
// in a child that may map at most 1 GiB more than it inherited: each decoder stops at its limit
// instead of unpacking all of it.
TEST(TouchOscUnpack, DeflateBombStopsAtTheLimitWithinOneGibibyte) {
  TempDir dir("orv-tosc");
  const std::string blanks(size_t{1} << 20, ' ');
  ToscPacker packer(DeflateWrapper::Zlib, 1);
  packer.add("<node>");
  for (size_t i = 0; i <= (kMaxUnpackedLayoutBytes >> 20); ++i) packer.add(blanks);
  const std::string packed = packer.finish("</node>");
  ASSERT_LT(packed.size(), size_t{2} << 20);
  const fs::path bomb = dir.path() / "bomb.tosc";
  write_file(bomb, packed);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child never returns into the test runner: with the whole test program in one process,
    // a fixed 1 GiB was less than the threads of earlier tests already mapped, the first
    // allocation threw, and the child went on to run the other tests itself.
    ::close(pipe_fds[0]);
    std::string text;
    try {
#if !defined(ORV_UNDER_ADDRESS_SANITIZER)
      // The sanitizer's shadow memory alone needs far more address space than this.
      const rlim_t allowed = mapped_bytes() + (rlim_t{1} << 30);
      const rlimit limit{allowed, allowed};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
#endif
      auto r = read_touchosc_layout(bomb.string());
      text = r ? std::string("read") : r.error();
    } catch (const std::exception& e) {
      text = std::string("threw: ") + e.what();
    } catch (...) {
      text = "threw";
    }
    (void)!::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said, "not a TouchOSC layout (.tosc)");
}

}  // namespace
}  // namespace orv
