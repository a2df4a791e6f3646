// A song uploaded to the real orvtime-headless in raw-body slices comes back byte for byte.
#include <random>

#include "headless.h"
#include "base/base64.h"

namespace {

using Json = nlohmann::json;
using orv::test::Headless;
using namespace std::chrono_literals;

constexpr size_t kSliceBytes = 8 * 1024 * 1024;  // the page's slice size

// The seed is fixed and the standard defines the generator's sequence, so a failing run can be
// repeated with the same bytes.
std::string song_bytes(size_t n) {
  std::mt19937_64 random(20261214);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(random() & 0xff);
  return out;
}

TEST(HeadlessAudioUpload, RawSlicesComeBackIdentical) {
  const std::string song = song_bytes(3 * kSliceBytes + 123);  // three full slices and a tail
  Headless h;
  Json begun = h.call(1, "audio_begin", {{"mime", "audio/wav"}, {"size", song.size()}});
  ASSERT_TRUE(begun["ok"].is_string()) << begun;
  std::string upload = begun["ok"];

  int id = 2;
  // `at` takes 0, 8388608, 16777216 and 25165824; substr cuts the last slice to the 123 bytes
  // left. The ids run from 2 to 5, which leaves 6 for "audio_end".
  for (size_t at = 0; at < song.size(); at += kSliceBytes, ++id) {
    std::string_view slice = std::string_view(song).substr(at, kSliceBytes);
    // Sent by hand because the body and the headers stand beside "args", where call() puts its
    // values. Waiting for each reply keeps the slices in order.
    h.send({{"id", id},
            {"cmd", "audio_chunk"},
            {"body_b64", orv::base64_encode(slice)},
            {"headers", {{"x-upload", upload}}}});
    Json total = h.reply(id);
    // The reply counts all bytes received so far: 8388608 after the first slice, 25165947 after
    // the tail.
    ASSERT_EQ(total["ok"], at + slice.size()) << total;
  }
  Json ended = h.call(id++, "audio_end", {{"upload", upload}, {"size", song.size()}});
  ASSERT_TRUE(ended["ok"].is_string()) << ended;
  std::string audio_id = ended["ok"];

  EXPECT_EQ(h.call(id++, "audio_info", {{"id", audio_id}})["ok"],
            Json({{"mime", "audio/wav"}, {"size", song.size()}}));
  Json got = h.call(id++, "audio_get", {{"id", audio_id}});
  ASSERT_TRUE(got["bytes_b64"].is_string()) << got.dump().substr(0, 200);
  auto bytes = orv::base64_decode(got["bytes_b64"].get<std::string>());
  ASSERT_TRUE(bytes);
  // Compared inside EXPECT_TRUE so that a mismatch prints two sizes, not two songs of 25 MB.
  EXPECT_TRUE(*bytes == song) << "got " << bytes->size() << " bytes of " << song.size();

  // An upload that stops short is refused and gone.
  Json second = h.call(id++, "audio_begin", {{"mime", "audio/wav"}, {"size", 10}});
  // `id` stays as it is here, since the reply below is awaited under the same number.
  h.send({{"id", id},
          {"cmd", "audio_chunk"},
          {"body_b64", orv::base64_encode("abc")},
          {"headers", {{"x-upload", second["ok"]}}}});
  EXPECT_EQ(h.reply(id++)["ok"], 3);
  EXPECT_EQ(h.call(id++, "audio_end", {{"upload", second["ok"]}, {"size", 10}})["err"],
            "upload incomplete: got 3 of 10 bytes");
}

}  // namespace
