#include "project_io/audio_store.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <new>
#include <stdexcept>

#include "base/text.h"

namespace orv {

AudioStore new_audio_store(char prefix) {
  AudioStore store;
  store.prefix = prefix;
  return store;
}

uint64_t audio_content_hash(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char byte : bytes) {
    h ^= byte;
    h *= 0x100000001b3ULL;
  }
  return h ^ std::rotl(static_cast<uint64_t>(bytes.size()), 17);
}

std::string audio_store_insert(AudioStore& store, std::string mime, AudioBytes bytes, uint64_t hash,
                               AudioClock::time_point now) {
  if (auto known = store.by_hash.find(hash); known != store.by_hash.end()) {
    auto entry = store.entries.find(known->second);
    if (entry != store.entries.end() && *entry->second.bytes == *bytes) {
      // A song imported again counts as new for the sweep: the page names it only on its next
      // push, and the old instant would let that push's sweep remove it first.
      entry->second.inserted = std::max(entry->second.inserted, now);
      return entry->first;
    }
  }
  std::string id = store.prefix + std::to_string(store.counter + 1);
  // Build both map nodes before changing anything, so a failed allocation leaves the store as
  // it was.
  AudioEntry entry{std::move(mime), now, std::move(bytes), hash};
  store.entries.reserve(store.entries.size() + 1);
  store.by_hash.reserve(store.by_hash.size() + 1);
  store.entries.insert_or_assign(id, std::move(entry));
  store.by_hash.insert_or_assign(hash, id);
  ++store.counter;
  return id;
}

std::string store_decoded_audio(AudioStore& store, std::string mime, std::string bytes) {
  uint64_t hash = audio_content_hash(bytes);
  return audio_store_insert(store, std::move(mime),
                            std::make_shared<const std::string>(std::move(bytes)), hash);
}

const AudioEntry* audio_store_get(const AudioStore& store, std::string_view id) {
  auto it = store.entries.find(std::string(id));
  return it == store.entries.end() ? nullptr : &it->second;
}

std::optional<std::string> audio_store_find_by_hash(const AudioStore& store, uint64_t hash,
                                                    uint64_t length) {
  auto known = store.by_hash.find(hash);
  if (known == store.by_hash.end()) return std::nullopt;
  const AudioEntry* entry = audio_store_get(store, known->second);
  if (!entry || entry->bytes->size() != length) return std::nullopt;
  return known->second;
}

std::optional<AudioEntry> audio_store_remove(AudioStore& store, std::string_view id) {
  auto it = store.entries.find(std::string(id));
  if (it == store.entries.end()) return std::nullopt;
  AudioEntry entry = std::move(it->second);
  store.entries.erase(it);
  // A later entry with the same hash (other bytes) keeps its own mapping.
  if (auto known = store.by_hash.find(entry.hash);
      known != store.by_hash.end() && known->second == id) {
    store.by_hash.erase(known);
  }
  return entry;
}

size_t sweep_stale_audio(AudioStore& store, const std::vector<std::string>& keep,
                         AudioClock::time_point now) {
  // Collected first: the id map is never changed while it is walked.
  std::vector<std::string> stale;
  for (const auto& [id, entry] : store.entries) {
    if (std::find(keep.begin(), keep.end(), id) != keep.end()) continue;
    auto age = now > entry.inserted ? std::chrono::floor<std::chrono::seconds>(now - entry.inserted)
                                    : std::chrono::seconds(0);
    if (age >= kAudioSweepAge) stale.push_back(id);
  }
  for (const auto& id : stale) audio_store_remove(store, id);
  return stale.size();
}

bool is_audio_id(std::string_view text) {
  if (text.size() < 2 || text[0] < 'a' || text[0] > 'z') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

// One placeholder candidate found at or after `from`.
struct Placeholder {
  size_t open;      // the opening double quote
  size_t id_begin;  // first byte after the opening marker
  size_t close;     // the "@@" of the closing marker
  size_t end() const { return close + kAudioRefClose.size(); }
};

std::optional<Placeholder> next_placeholder(std::string_view text, size_t from) {
  size_t open = text.find(kAudioRefOpen, from);
  if (open == std::string_view::npos) return std::nullopt;
  size_t id_begin = open + kAudioRefOpen.size();
  size_t close = text.find(kAudioRefClose, id_begin);
  if (close == std::string_view::npos) return std::nullopt;
  return Placeholder{open, id_begin, close};
}

}  // namespace

std::vector<std::string> collect_audio_refs(std::string_view text) {
  std::vector<std::string> ids;
  size_t p = 0;
  while (auto ph = next_placeholder(text, p)) {
    std::string id(text.substr(ph->id_begin, ph->close - ph->id_begin));
    if (is_audio_id(id) && std::find(ids.begin(), ids.end(), id) == ids.end()) {
      ids.push_back(std::move(id));
    }
    p = ph->end();
  }
  return ids;
}

std::string remap_audio_refs(std::string_view text,
                             const std::unordered_map<std::string, std::string>& map,
                             UnmappedAudioRef unmapped) {
  std::string out;
  out.reserve(text.size());
  size_t p = 0;
  while (auto ph = next_placeholder(text, p)) {
    out.append(text.substr(p, ph->open - p));
    std::string id(text.substr(ph->id_begin, ph->close - ph->id_begin));
    const bool valid = is_audio_id(id);
    auto mapped = valid ? map.find(id) : map.end();
    if (mapped != map.end()) {
      out.append(kAudioRefOpen).append(mapped->second).append(kAudioRefClose);
    } else if (valid && unmapped == UnmappedAudioRef::Null) {
      out.append("null");
    } else {
      out.append(text.substr(ph->open, ph->end() - ph->open));
    }
    p = ph->end();
  }
  out.append(text.substr(p));
  return out;
}

LockedAudioStore lock_audio_store() {
  static std::mutex mutex;
  static AudioStore store = new_audio_store('a');
  return LockedAudioStore{std::unique_lock(mutex), store};
}

// ------------------------------------------------ chunked uploads

namespace {

struct AudioUpload {
  std::string mime;
  uint64_t announced = 0;
  std::string bytes;
  AudioClock::time_point last_used;
};

struct UploadTable {
  std::mutex mutex;
  std::unordered_map<std::string, AudioUpload> uploads;
};

UploadTable& upload_table() {
  static UploadTable table;
  return table;
}

std::atomic<uint64_t> next_upload_number{0};

// With the table locked.
void drop_idle_uploads(UploadTable& table, AudioClock::time_point now) {
  std::erase_if(table.uploads, [now](const auto& item) {
    return now - item.second.last_used >= kUploadIdleLimit;
  });
}

}  // namespace

Status grow_upload_buffer(std::string& buffer, size_t incoming, uint64_t announced) {
  size_t have = buffer.size();
  if (incoming > buffer.max_size() - have) return Error{"out of memory for the upload"};
  size_t needed = have + incoming;
  if (needed <= buffer.capacity()) return {};
  // The announced size is only the caller's word: until the bytes that arrived make up 1/64 of
  // it, memory follows the bytes (doubling, kept under that share). From there the claim is
  // taken as honest and the buffer grows once, to the announced size, so the one copy of a
  // correct upload costs at most 1/64 of it on top (nothing when the first slice is that large:
  // the page's 8 MiB slices for songs up to 512 MiB). Beyond 2,000,000,000 bytes no claim is
  // believed: doubling up to the announced size.
  const bool believable = announced <= kUploadReserveLimit;
  const uint64_t honest_from = announced / kUploadHonestShare;
  size_t doubled =
      buffer.capacity() > buffer.max_size() / 2 ? buffer.max_size() : 2 * buffer.capacity();
  size_t target;
  if (needed > announced) {
    // Past the announced size (or with none announced) plain doubling keeps appends amortised.
    target = std::max(needed, doubled);
  } else if (believable && needed >= honest_from) {
    target = static_cast<size_t>(announced);
  } else {
    uint64_t limit = believable ? honest_from : announced;
    target = std::max(needed, static_cast<size_t>(std::min<uint64_t>(doubled, limit)));
  }
  try {
    // A fresh buffer gets exactly the capacity asked for (reserve on a grown string may round
    // up to twice its old capacity, past the announced size).
    std::string grown;
    grown.reserve(target);
    grown.append(buffer);
    buffer.swap(grown);
  } catch (const std::bad_alloc&) {
    return Error{"out of memory for the upload"};
  } catch (const std::length_error&) {
    return Error{"out of memory for the upload"};
  }
  return {};
}

Result<std::string> audio_begin(std::string mime, uint64_t size, AudioClock::time_point now) {
  std::string id = "u" + std::to_string(next_upload_number.fetch_add(1) + 1);
  if (trim_ascii_space(mime).empty()) mime = "application/octet-stream";
  // The MIME text goes into the project file's JSON as it is written; a quote, a backslash or
  // a control character there would break that file, so such a text never enters the store.
  if (std::any_of(mime.begin(), mime.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return c == '"' || c == '\\' || u < 0x20 || u == 0x7f;
      })) {
    return Error{"invalid mime type: quotes, backslashes and control characters are not allowed"};
  }
  auto& table = upload_table();
  std::lock_guard lock(table.mutex);
  drop_idle_uploads(table, now);
  table.uploads.insert_or_assign(id, AudioUpload{std::move(mime), size, {}, now});
  return id;
}

Result<uint64_t> audio_chunk(std::string_view upload, std::string_view bytes,
                             AudioClock::time_point now) {
  auto& table = upload_table();
  std::lock_guard lock(table.mutex);
  drop_idle_uploads(table, now);
  auto it = table.uploads.find(std::string(upload));
  if (it == table.uploads.end()) return Error{"unknown upload " + std::string(upload)};
  AudioUpload& up = it->second;
  if (auto grown = grow_upload_buffer(up.bytes, bytes.size(), up.announced); !grown) {
    return Error{grown.error() + " " + std::string(upload)};
  }
  up.bytes.append(bytes);
  up.last_used = now;
  return static_cast<uint64_t>(up.bytes.size());
}

Result<std::string> audio_end(std::string_view upload, uint64_t size, AudioClock::time_point now) {
  AudioUpload up;
  {
    auto& table = upload_table();
    std::lock_guard lock(table.mutex);
    drop_idle_uploads(table, now);
    auto it = table.uploads.find(std::string(upload));
    if (it == table.uploads.end()) return Error{"unknown upload " + std::string(upload)};
    up = std::move(it->second);
    table.uploads.erase(it);
  }
  if (up.bytes.empty()) return Error{"empty audio payload"};
  if (size != 0 && size != up.bytes.size()) {
    return Error{"upload incomplete: got " + std::to_string(up.bytes.size()) + " of " +
                 std::to_string(size) + " bytes"};
  }
  uint64_t hash = audio_content_hash(up.bytes);  // outside every lock
  auto payload = std::make_shared<const std::string>(std::move(up.bytes));
  auto locked = lock_audio_store();
  return audio_store_insert(locked.store, std::move(up.mime), std::move(payload), hash, now);
}

void audio_abort(std::string_view upload) {
  auto& table = upload_table();
  std::lock_guard lock(table.mutex);
  table.uploads.erase(std::string(upload));
}

}  // namespace orv
