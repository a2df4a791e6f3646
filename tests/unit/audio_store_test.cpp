// The audio store, its placeholder scanners and the chunked upload commands.
#include "project_io/audio_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>

#include "main/dispatch.h"
#include "test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using Kind = CapturedReply::Kind;
using test::call_command;
using ::testing::StartsWith;

// The payload sits behind a shared pointer to a const string, so the store and whoever fetched it
// can hold the same bytes without a copy and neither can change them.
AudioBytes shared_bytes(std::string bytes) {
  return std::make_shared<const std::string>(std::move(bytes));
}

std::string insert(AudioStore& store, std::string bytes, std::string mime = "audio/wav",
                   AudioClock::time_point now = AudioClock::now()) {
  // The hash is taken in its own statement, before the call moves the bytes away. Inside the
  // argument list the order of evaluation is unspecified, and the hash could be computed from an
  // already emptied string.
  uint64_t hash = audio_content_hash(bytes);
  return audio_store_insert(store, std::move(mime), shared_bytes(std::move(bytes)), hash, now);
}

TEST(AudioContentHash, MatchesTheFixedValues) {
  struct Case {
    std::string bytes;
    uint64_t hash;
  };
  // The expected values are written out so that a changed hash function fails here, where
  // comparing two calls of it would not. Empty input gives the 64-bit FNV-1a offset basis
  // untouched, so the length term must add nothing at length zero.
  for (const Case& c : {Case{"", 0xcbf29ce484222325ULL}, Case{"abc", 0xe71fa2190547574bULL}}) {
    EXPECT_EQ(audio_content_hash(c.bytes), c.hash) << '"' << c.bytes << '"';
  }
  // The length term tells apart payloads that FNV-1a alone maps alike.
  EXPECT_NE(audio_content_hash(std::string(1, '\0')), audio_content_hash(std::string(2, '\0')));
}

TEST(AudioStore, IssuesIdsFromItsPrefixAndNeverReusesThem) {
  for (char prefix : {'a', 't'}) {
    AudioStore store = new_audio_store(prefix);
    std::string p(1, prefix);
    EXPECT_EQ(insert(store, "one"), p + "1");
    EXPECT_EQ(insert(store, "two"), p + "2");
    // The newest entry is the one removed, because an id derived from the number of entries or
    // from the highest live id would hand out number 2 again. The next insert has to give 3.
    ASSERT_TRUE(audio_store_remove(store, p + "2"));
    EXPECT_EQ(audio_store_get(store, p + "2"), nullptr);
    EXPECT_EQ(insert(store, "three"), p + "3");
    EXPECT_EQ(insert(store, "two"), p + "4");  // the removed payload comes back under a new id
  }
}

TEST(AudioStore, EqualBytesAreStoredOnceUnderTheFirstMime) {
  AudioStore store = new_audio_store('a');
  EXPECT_EQ(insert(store, "song", "audio/wav"), "a1");
  EXPECT_EQ(insert(store, "song", "audio/mpeg"), "a1");
  // A duplicate insert must not use up a number either: after two inserts the counter still stands
  // at 1, so the next new payload would become a2.
  EXPECT_EQ(store.counter, 1u);
  EXPECT_EQ(audio_store_get(store, "a1")->mime, "audio/wav");
  // Ids match exactly.
  EXPECT_EQ(audio_store_get(store, "A1"), nullptr);
  EXPECT_EQ(audio_store_get(store, "a01"), nullptr);
}

TEST(AudioStore, SameHashOtherBytesMakesANewEntryThatOwnsTheHash) {
  AudioStore store = new_audio_store('a');
  // The hash is passed by hand, which forces a collision without having to search for one. Both
  // payloads are five bytes long, so neither hash nor length can tell them apart and only a
  // comparison of the bytes leads to a second entry.
  const uint64_t hash = 42;
  EXPECT_EQ(audio_store_insert(store, "audio/wav", shared_bytes("first"), hash), "a1");
  EXPECT_EQ(audio_store_insert(store, "audio/wav", shared_bytes("other"), hash), "a2");
  EXPECT_EQ(audio_store_find_by_hash(store, hash, 5), "a2");
  EXPECT_EQ(audio_store_find_by_hash(store, hash, 6), std::nullopt);  // right hash, other length
  EXPECT_EQ(audio_store_find_by_hash(store, 43, 5), std::nullopt);
  // Removing the older entry leaves the newer one's mapping alone; removing that one clears it.
  ASSERT_TRUE(audio_store_remove(store, "a1"));
  EXPECT_EQ(audio_store_find_by_hash(store, hash, 5), "a2");
  ASSERT_TRUE(audio_store_remove(store, "a2"));
  EXPECT_EQ(audio_store_find_by_hash(store, hash, 5), std::nullopt);
  EXPECT_FALSE(audio_store_remove(store, "a2"));
}

TEST(AudioStore, RemovedPayloadLivesOnInAShare) {
  AudioStore store = new_audio_store('a');
  insert(store, "kept by a reader");
  // The copied pointer must be taken before the removal, since the entry that audio_store_get
  // points to is gone afterwards. Removal gives up the store's own share only, and the string
  // lives until the last holder lets go.
  AudioBytes reader = audio_store_get(store, "a1")->bytes;
  audio_store_remove(store, "a1");
  EXPECT_EQ(*reader, "kept by a reader");
}

TEST(AudioSweep, RemovesOnlyUnnamedEntriesOfThirtySecondsAndMore) {
  // One instant serves both the inserts and the sweep. With two clock readings the 29.9 s and 30 s
  // cases would drift, and the boundary, where exactly 30 s already counts as stale, could not be
  // tested.
  const auto now = AudioClock::now();
  struct Case {
    const char* what;
    AudioClock::duration age;
    bool named_in_keep;
    bool survives;
  };
  const Case cases[] = {
      {"young", 1s, false, true},
      {"29.9 s", 29900ms, false, true},
      {"30 s", 30s, false, false},
      {"an hour", 1h, false, false},
      {"inserted after now", -5s, false, true},
      {"old but kept", 1h, true, true},
  };
  AudioStore store = new_audio_store('a');
  std::vector<std::string> keep = {"a999"};  // a kept id without an entry changes nothing
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    // The description doubles as the payload. The texts have to differ, because equal bytes would
    // be merged into one entry and two cases would share an id. A negative age of -5 s puts the
    // insertion five seconds after the sweep's instant.
    ids.push_back(insert(store, c.what, "audio/wav", now - c.age));
    if (c.named_in_keep) keep.push_back(ids.back());
  }
  sweep_stale_audio(store, keep, now);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(audio_store_get(store, ids[i]) != nullptr, cases[i].survives) << cases[i].what;
  }
}

TEST(AudioSweep, ReimportRefreshesTheInsertionInstant) {
  // A song imported again must count as new: the page names it only on its next push.
  const auto start = AudioClock::now();
  AudioStore store = new_audio_store('a');
  EXPECT_EQ(insert(store, "song", "audio/wav", start), "a1");
  // The second import returns the old id but moves the insertion instant to start + 60 s. The
  // sweep at 70 s then sees an age of 10 s and keeps the entry; counted from the first import it
  // would be 70 s and removed. At 90 s the age is exactly 30 s, so it goes.
  EXPECT_EQ(insert(store, "song", "audio/wav", start + 60s), "a1");
  sweep_stale_audio(store, {}, start + 70s);
  EXPECT_NE(audio_store_get(store, "a1"), nullptr);
  sweep_stale_audio(store, {}, start + 90s);
  EXPECT_EQ(audio_store_get(store, "a1"), nullptr);
}

TEST(AudioRefs, CollectsValidPlaceholderIdsOnce) {
  struct Case {
    std::string text;
    std::vector<std::string> ids;
  };
  // Ids come back in the order of first appearance, not sorted: a2, a1, a2 gives a2, a1. They are
  // compared as text, so a007 and a7 count as two ids.
  const Case cases[] = {
      {R"({"x":"@@AUDIO:a2@@","y":["@@AUDIO:a1@@","@@AUDIO:a2@@"]})", {"a2", "a1"}},
      {R"(["@@AUDIO:a@@","@@AUDIO:A1@@","@@AUDIO:a1b@@","@@AUDIO:@@"])", {}},
      {R"(["@@AUDIO:a007@@","@@AUDIO:a7@@"])", {"a007", "a7"}},
      {R"({"n":"see @@AUDIO:a1@@ here"})", {}},  // not a whole JSON string
      {R"("@@AUDIO:a1)", {}},                    // no closing marker
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(collect_audio_refs(c.text), c.ids) << c.text;
}

TEST(AudioRefs, RemapRewritesOnlyMappedValidIds) {
  // The key T2 is there on purpose: it would match by lookup alone, so its placeholder stays
  // unchanged only if the id is checked for validity as well. The id t9 covers the opposite case,
  // valid but not mapped.
  const std::unordered_map<std::string, std::string> map = {{"t1", "a5"}, {"T2", "a6"}};
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"s":"@@AUDIO:t1@@","u":"@@AUDIO:t9@@"})", R"({"s":"@@AUDIO:a5@@","u":"@@AUDIO:t9@@"})"},
      {R"(["@@AUDIO:T2@@"])", R"(["@@AUDIO:T2@@"])"},  // a key, but not a valid id
      {R"(["@@AUDIO:t1@@",")", R"(["@@AUDIO:a5@@",")"},
      {R"("@@AUDIO:t1 and no end)", R"("@@AUDIO:t1 and no end)"},
      {"héllo \"@@AUDIO:t1@@\"", "héllo \"@@AUDIO:a5@@\""},
  };
  for (const Case& c : cases) EXPECT_EQ(remap_audio_refs(c.text, map), c.expected) << c.text;
}

// ------------------------------------------------ uploads

// At least four bytes that no other test stores, so deduplication in the shared store stays
// predictable.
std::string unique_bytes(size_t n) {
  static std::atomic<uint32_t> serial{1};
  uint32_t mine = serial.fetch_add(1);
  std::string out(n, 'x');
  // The serial number is written low byte first over the leading characters, so serial 1 with n =
  // 8 gives the bytes 1, 0, 0, 0 and then four times x. With n below four the high bytes are cut
  // off and the results could repeat.
  for (size_t i = 0; i < std::min<size_t>(n, sizeof mine); ++i) {
    out[i] = static_cast<char>(mine >> (8 * i));
  }
  return out;
}

// Sends one audio_chunk command and waits for its answer. The upload id travels in the X-Upload
// header, and nullopt leaves the header out. The bytes come either as a JSON array in args or as a
// raw body.
CapturedReply chunk_call(std::optional<std::string> upload, nlohmann::json args,
                         std::optional<std::string> raw_body = std::nullopt) {
  test::shared_host();
  auto [reply, future] = capture_reply();
  CommandCall call = make_call("audio_chunk", std::move(args));
  call.body = std::move(raw_body);
  if (upload) call.headers.emplace_back("X-Upload", *upload);
  call.reply = std::move(reply);
  handle_command(std::move(call));
  // The bounded wait turns a command that never answers into an ordinary failed comparison; a
  // plain get() would hang the whole test run.
  if (future.wait_for(10s) != std::future_status::ready) return {Kind::Error, "no answer"};
  return future.get();
}

CapturedReply raw_chunk(const std::string& upload, std::string bytes) {
  return chunk_call(upload, nullptr, std::move(bytes));
}

std::string begin(const std::string& mime, uint64_t size) {
  auto r = call_command("audio_begin", {{"mime", mime}, {"size", size}});
  // EXPECT is used because the fatal ASSERT macros only work in functions returning void. The
  // reply is a JSON string, quotes included, so it has to be parsed before the id can be used.
  EXPECT_EQ(r.kind, Kind::Json) << r.data;
  return nlohmann::json::parse(r.data).get<std::string>();
}

TEST(AudioUpload, ChunksAddUpAndEndStoresTheBytes) {
  std::string bytes = unique_bytes(8);
  std::string up = begin("audio/wav", 8);
  // The reply to a chunk is the running total, not the size of that chunk: 3, then still 3 after
  // an empty one, then 8.
  EXPECT_EQ(raw_chunk(up, bytes.substr(0, 3)).data, "3");
  EXPECT_EQ(raw_chunk(up, "").data, "3");
  EXPECT_EQ(raw_chunk(up, bytes.substr(3)).data, "8");
  auto id = call_command("audio_end", {{"upload", up}, {"size", 8}});
  ASSERT_EQ(id.kind, Kind::Json) << id.data;
  std::string audio_id = nlohmann::json::parse(id.data).get<std::string>();
  EXPECT_TRUE(is_audio_id(audio_id) && audio_id[0] == 'a') << audio_id;
  auto got = call_command("audio_get", {{"id", audio_id}});
  EXPECT_EQ(got.kind, Kind::Bytes);
  EXPECT_EQ(got.data, bytes);
  EXPECT_EQ(call_command("audio_info", {{"id", audio_id}}).data,
            R"({"mime":"audio/wav","size":8})");
  // The same bytes again, under another MIME type: same id, first MIME type.
  std::string again = begin("audio/x-other", 0);
  // This upload names size 0 at both begin and end, and its eight bytes are still accepted, so
  // zero means that no size is claimed and none is compared.
  raw_chunk(again, bytes);
  EXPECT_EQ(call_command("audio_end", {{"upload", again}, {"size", 0}}).data, id.data);
  EXPECT_EQ(call_command("audio_info", {{"id", audio_id}}).data,
            R"({"mime":"audio/wav","size":8})");
}

TEST(AudioUpload, UploadIdsCountUp) {
  std::string first = begin("audio/wav", 1);
  std::string second = begin("audio/wav", 1);
  // Uploads begun by other tests advance the same count, so only the difference between two
  // neighbours is fixed, not the numbers themselves. substr(1) drops the leading u.
  EXPECT_EQ(std::stoull(second.substr(1)), std::stoull(first.substr(1)) + 1);
  EXPECT_EQ(first[0], 'u');
}

TEST(AudioUpload, JsonArrayBodies) {
  std::string up = begin("audio/wav", 0);
  struct Case {
    nlohmann::json body;
    Kind kind;
    std::string reply_start;
  };
  // The empty array must be spelled json::array(), since empty braces would make a null value.
  const Case cases[] = {
      {{0, 255, 16}, Kind::Json, "3"},
      {{0, 256}, Kind::Error, "bad body: "},
      {{1, 2.5}, Kind::Error, "bad body: "},
      {{{"a", 1}}, Kind::Error, "bad body: "},
      {"text", Kind::Error, "bad body: "},
      {nlohmann::json::array(), Kind::Json, "3"},  // failed bodies appended nothing
  };
  // The cases share one upload and depend on their order: the first brings the total to 3, and the
  // last reads it again. In {0, 256} the valid 0 ahead of the bad value must not be kept either,
  // or the total would be 4.
  for (const Case& c : cases) {
    auto r = chunk_call(up, c.body);
    EXPECT_EQ(r.kind, c.kind) << c.body;
    EXPECT_THAT(r.data, StartsWith(c.reply_start)) << c.body;
  }
}

TEST(AudioUpload, ChunkAndEndErrors) {
  EXPECT_EQ(chunk_call(std::nullopt, nullptr, "abc").data, "missing x-upload header");
  // A header value with a control character or a byte outside ASCII is treated like an absent
  // header, so such an id is never echoed in an error message.
  EXPECT_EQ(chunk_call(std::string("u\x01"), nullptr, "abc").data, "missing x-upload header");
  EXPECT_EQ(chunk_call(std::string("u\xc3\xa9"), nullptr, "abc").data, "missing x-upload header");
  EXPECT_EQ(raw_chunk("u0", "abc").data, "unknown upload u0");

  std::string empty = begin("audio/wav", 10);
  // With nothing received and a claim of 0 at the end, the answer is the empty payload error,
  // although 10 bytes were announced at begin.
  EXPECT_EQ(call_command("audio_end", {{"upload", empty}, {"size", 0}}).data,
            "empty audio payload");

  std::string short_one = begin("audio/wav", 250);
  EXPECT_EQ(raw_chunk(short_one, unique_bytes(100)).data, "100");
  EXPECT_EQ(call_command("audio_end", {{"upload", short_one}, {"size", 250}}).data,
            "upload incomplete: got 100 of 250 bytes");
  // The failed end removed the upload.
  EXPECT_EQ(call_command("audio_abort", {{"upload", short_one}}).data, "null");
  // The size now equals the 100 bytes that had arrived, so a mismatch cannot be the reason for the
  // error. The abort above proves nothing by itself, as it answers null for an unknown upload too.
  EXPECT_EQ(call_command("audio_end", {{"upload", short_one}, {"size", 100}}).data,
            "unknown upload " + short_one);
  EXPECT_EQ(raw_chunk(short_one, "x").data, "unknown upload " + short_one);

  std::string aborted = begin("audio/wav", 3);
  EXPECT_EQ(call_command("audio_abort", {{"upload", aborted}}).data, "null");
  EXPECT_EQ(raw_chunk(aborted, "abc").data, "unknown upload " + aborted);

  // The two lookups differ for an id that does not exist: audio_info answers null, audio_get fails
  // with a message.
  EXPECT_EQ(call_command("audio_info", {{"id", "z999"}}).data, "null");
  EXPECT_EQ(call_command("audio_get", {{"id", "z999"}}).data, "no audio payload z999");
  EXPECT_THAT(call_command("audio_begin", {{"mime", "audio/wav"}}).data,
              ::testing::HasSubstr("missing required key size"));
}

TEST(AudioUpload, MimeTypeIsKeptOrDefaultedOrRefused) {
  // A quote, backslash or control character would reach the project file's JSON unescaped.
  struct Case {
    std::string mime;
    std::optional<std::string> stored;  // nullopt: refused
  };
  // Surrounding blanks are kept as sent, and only a type made up of nothing but blanks falls back
  // to the default. The string with the NUL needs its length of 10 given, or the constructor would
  // stop after "audio/".
  const Case cases[] = {
      {"audio/wav", "audio/wav"},       {" audio/wav ", " audio/wav "},
      {"", "application/octet-stream"}, {" \t ", "application/octet-stream"},
      {"audio/\"wav", std::nullopt},    {"audio\\wav", std::nullopt},
      {"audio/wav\n", std::nullopt},    {std::string("audio/\0wav", 10), std::nullopt},
      {"audio/wav\x7f", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = call_command("audio_begin", {{"mime", c.mime}, {"size", 4}});
    if (!c.stored) {
      EXPECT_EQ(r.kind, Kind::Error) << c.mime;
      EXPECT_THAT(r.data, StartsWith("invalid mime type")) << c.mime;
      continue;
    }
    ASSERT_EQ(r.kind, Kind::Json) << r.data;
    std::string up = nlohmann::json::parse(r.data).get<std::string>();
    // Fresh bytes are essential here: a payload already in the shared store would return the old
    // entry with its first MIME type, and the check below would compare the wrong one.
    raw_chunk(up, unique_bytes(4));
    auto id = call_command("audio_end", {{"upload", up}, {"size", 4}});
    auto info = call_command("audio_info", {{"id", nlohmann::json::parse(id.data)}});
    EXPECT_EQ(nlohmann::json::parse(info.data)["mime"], *c.stored) << c.mime;
  }
}

TEST(AudioUpload, IdleUploadsAreDroppedAfterMinutes) {
  // The instants are made up and passed in directly, so the test covers minutes without sleeping.
  const auto start = AudioClock::now();
  auto busy = audio_begin("audio/wav", 0, start);
  auto idle = audio_begin("audio/wav", 0, start);
  ASSERT_TRUE(busy && idle);
  // Activity keeps an upload alive; the limit counts from its last chunk.
  EXPECT_TRUE(audio_chunk(*busy, "ab", start + kUploadIdleLimit - 1s));
  auto later = start + kUploadIdleLimit + 30s;
  // By now busy has been quiet for 31 s, while idle has been quiet for the limit plus 30 s.
  // Measured from their beginning both would be over the limit.
  auto still = audio_chunk(*busy, "cd", later);
  ASSERT_TRUE(still) << still.error();
  EXPECT_EQ(*still, 4u);
  auto gone = audio_chunk(*idle, "ab", later);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "unknown upload " + *idle);
  // Uploads live outside the test, so the surviving one is given back here.
  audio_abort(*busy);
}

TEST(AudioUpload, AnnouncedSizeIsNotReservedUpFront) {
  // A caller naming 2 GB and sending three bytes holds memory for the bytes, not the claim.
  std::string buffer;
  ASSERT_TRUE(grow_upload_buffer(buffer, 3, 2'000'000'000));
  EXPECT_LT(buffer.capacity(), 4096u);

  // Growth stops at the announced size: a correct upload ends without slack.
  const uint64_t announced = 5 * 1024 * 1024 + 7;
  std::string upload;
  std::string slice(1024 * 1024, 's');
  while (upload.size() < announced) {
    size_t n = std::min<uint64_t>(slice.size(), announced - upload.size());
    ASSERT_TRUE(grow_upload_buffer(upload, n, announced));
    // The space was made just before, so append has no need to reallocate. Otherwise the string's
    // own growth policy would choose the capacity, and the exact comparison below could not hold.
    upload.append(slice, 0, n);
  }
  EXPECT_EQ(upload.capacity(), announced);

  // More bytes than announced still fit.
  std::string over;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(grow_upload_buffer(over, 10, 4));
    over.append(10, 'o');
  }
  EXPECT_EQ(over.size(), 1000u);
}

// Growth by doubling held the old buffer and the new one at once: a 200 MiB song in 8 MiB slices
// peaked at 1.58 times its size. A correct upload now holds at most 1/64 more than itself: small
// steps until 1/64 of it has arrived, then one step to the announced size.
TEST(AudioUpload, RegressionCorrectUploadNeverHoldsATenthMoreThanItsSize) {
  constexpr size_t kMiB = 1 << 20;
  struct Case {
    uint64_t announced;
    size_t slice;
  };
  // The sizes reach the jump at different moments. For 25 MiB the first 1 MiB slice is already
  // more than 1/64, while for 64 MiB + 3 that share is a little over 1 MiB, which takes about
  // sixteen slices of 64 KiB.
  const std::vector<Case> cases = {
      {25 * kMiB, kMiB},           // 200 MiB in 8 MiB slices, scaled down
      {64 * kMiB + 3, 64 * 1024},  // many small slices before the claim is believed
      {5 * kMiB + 7, kMiB},
  };
  for (const auto& c : cases) {
    std::string upload;
    const std::string slice(c.slice, 's');
    uint64_t most_held = 0;  // during a growth both buffers exist
    while (upload.size() < c.announced) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(c.slice, c.announced - upload.size()));
      size_t before = upload.capacity();
      ASSERT_TRUE(grow_upload_buffer(upload, n, c.announced));
      if (upload.capacity() != before) {
        // A changed capacity means a reallocation, during which the old and new buffers coexist,
        // so their sum is what counts. Going from 1 MiB to 25 MiB holds 26 MiB, below the 27.5 MiB
        // that the factor 1.1 allows.
        most_held = std::max<uint64_t>(most_held, before + upload.capacity());
      }
      upload.append(slice, 0, n);
    }
    EXPECT_EQ(upload.capacity(), c.announced) << c.announced;
    EXPECT_LT(static_cast<double>(most_held), 1.1 * static_cast<double>(c.announced))
        << c.announced;
  }
}

TEST(AudioUpload, AppendBeyondMemoryFailsAndLeavesTheBufferIntact) {
  std::string buffer = "abc";
  // Added to the three bytes already held, this count overflows size_t and wraps around to 1. A
  // check on the plain sum would take that for a tiny request that fits.
  auto r = grow_upload_buffer(buffer, std::numeric_limits<size_t>::max() - 1, 0);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error(), ::testing::HasSubstr("out of memory"));
  EXPECT_EQ(buffer, "abc");
  // A failed growth must not spoil the buffer for later use, so a small request right after it has
  // to succeed.
  ASSERT_TRUE(grow_upload_buffer(buffer, 2, 0));
}

}  // namespace
}  // namespace orv
