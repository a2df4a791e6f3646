// The process-wide library of audio payloads, and the chunked uploads that fill it. Project
// texts never carry audio: they name a payload by the JSON string "@@AUDIO:<id>@@".
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"

namespace orv {

using AudioClock = std::chrono::steady_clock;
// A payload is immutable once stored; holders keep a share after the entry is gone.
using AudioBytes = std::shared_ptr<const std::string>;

struct AudioEntry {
  std::string mime;
  AudioClock::time_point inserted;
  AudioBytes bytes;
  uint64_t hash = 0;
};

struct AudioStore {
  char prefix = 'a';
  uint64_t counter = 0;  // ids issued so far; never decreases, so ids are never reused
  std::unordered_map<std::string, AudioEntry> entries;
  std::unordered_map<uint64_t, std::string> by_hash;  // newest entry made with each hash
};

AudioStore new_audio_store(char prefix);

// 64-bit FNV-1a over the bytes, XOR the length rotated left by 17 bits.
uint64_t audio_content_hash(std::string_view bytes);

// Stores the payload and returns its id; equal bytes already stored return the existing id,
// whose entry keeps its MIME type.
std::string audio_store_insert(AudioStore& store, std::string mime, AudioBytes bytes, uint64_t hash,
                               AudioClock::time_point now = AudioClock::now());
// Hashes `bytes` and stores them without copying.
std::string store_decoded_audio(AudioStore& store, std::string mime, std::string bytes);
const AudioEntry* audio_store_get(const AudioStore& store, std::string_view id);
// The id stored for `hash`, only when its payload is exactly `length` bytes long.
std::optional<std::string> audio_store_find_by_hash(const AudioStore& store, uint64_t hash,
                                                    uint64_t length);
std::optional<AudioEntry> audio_store_remove(AudioStore& store, std::string_view id);

// Entries younger than this survive a sweep even when no keep list names them yet.
inline constexpr std::chrono::seconds kAudioSweepAge{30};
// Removes every entry that no keep text names and that is at least 30 whole seconds old;
// returns how many were removed.
size_t sweep_stale_audio(AudioStore& store, const std::vector<std::string>& keep,
                         AudioClock::time_point now);

// A placeholder as it stands in a project text, quotes included: kAudioRefOpen, the id,
// kAudioRefClose.
inline constexpr std::string_view kAudioRefOpen = "\"@@AUDIO:";
inline constexpr std::string_view kAudioRefClose = "@@\"";

// One ASCII lower-case letter followed by one or more ASCII digits.
bool is_audio_id(std::string_view text);
// The distinct valid ids that the text's placeholders name, in order of first appearance.
std::vector<std::string> collect_audio_refs(std::string_view text);
// What becomes of a valid placeholder whose id `map` does not name: it stays as it is, or it
// becomes null.
enum class UnmappedAudioRef { Keep, Null };
// The text with every valid placeholder whose id is a key of `map` naming the mapped id.
std::string remap_audio_refs(std::string_view text,
                             const std::unordered_map<std::string, std::string>& map,
                             UnmappedAudioRef unmapped = UnmappedAudioRef::Keep);

// The one global store (prefix "a") and its lock, created on first use.
struct LockedAudioStore {
  std::unique_lock<std::mutex> lock;
  AudioStore& store;
};
LockedAudioStore lock_audio_store();

// ------------------------------------------------ chunked uploads
// An upload nobody has touched for this long is dropped, so an abandoned one does not hold
// its bytes until the process exits.
inline constexpr std::chrono::minutes kUploadIdleLimit{5};

// Opens an upload and returns its id ("u1", "u2", ...).
Result<std::string> audio_begin(std::string mime, uint64_t size,
                                AudioClock::time_point now = AudioClock::now());
// Appends to the upload and returns its total length afterwards.
Result<uint64_t> audio_chunk(std::string_view upload, std::string_view bytes,
                             AudioClock::time_point now = AudioClock::now());
// Closes the upload, stores its payload in the global store and returns the audio id.
Result<std::string> audio_end(std::string_view upload, uint64_t size,
                              AudioClock::time_point now = AudioClock::now());
// Throws an unfinished upload away; an unknown id changes nothing.
void audio_abort(std::string_view upload);

// Makes room in an upload's buffer for `incoming` more bytes. Doubling while less than 1/64 of
// the announced size has arrived; then once to the announced size, so a correct upload never
// holds much more than itself (announced sizes up to 2,000,000,000 bytes; a larger one grows by
// doubling up to it); past the announced size, doubling again. An error when memory runs out;
// the buffer is then unchanged.
inline constexpr uint64_t kUploadHonestShare = 64;
inline constexpr uint64_t kUploadReserveLimit = 2'000'000'000;
Status grow_upload_buffer(std::string& buffer, size_t incoming, uint64_t announced);

}  // namespace orv
