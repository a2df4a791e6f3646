// Helpers shared by the autosave tests: payloads in the global audio store, light texts that
// name them, and documents laid out on disk the way the worker leaves them.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "autosave/autosave.h"
#include "base/atomic_write.h"
#include "project_io/audio_store.h"
#include "test_support.h"

namespace orv::test {

// Bytes no other test stores, so the store never answers with another test's id.
inline std::string unique_song(size_t length) {
  static std::atomic<uint64_t> serial{0};
  std::string bytes = "song " + std::to_string(::getpid()) + "/" + std::to_string(++serial) + " ";
  for (size_t i = 0; bytes.size() < length; ++i) bytes.push_back(static_cast<char>(i * 131 + 7));
  bytes.resize(length);
  return bytes;
}

inline std::string store_song(const std::string& bytes, std::string mime = "audio/wav") {
  uint64_t hash = audio_content_hash(bytes);
  auto locked = lock_audio_store();
  return audio_store_insert(locked.store, std::move(mime),
                            std::make_shared<const std::string>(bytes), hash);
}

// The stored payload of `id` in the global store, or "" when it holds none.
inline std::string stored_bytes(const std::string& id) {
  auto locked = lock_audio_store();
  const AudioEntry* entry = audio_store_get(locked.store, id);
  return entry ? *entry->bytes : std::string();
}
inline std::string stored_mime(const std::string& id) {
  auto locked = lock_audio_store();
  const AudioEntry* entry = audio_store_get(locked.store, id);
  return entry ? entry->mime : std::string();
}

// A light text as the page sends it, whose songs are the placeholders of `ids`.
inline std::string light_naming(const std::vector<std::string>& ids,
                                const std::string& title = "") {
  std::string songs;
  for (const auto& id : ids) songs += (songs.empty() ? "" : ",") + ("\"@@AUDIO:" + id + "@@\"");
  return R"({"v":3,"at":1,"path":null,"dirty":true,"discarded":false,"project":{"title":")" +
         title + R"(","songs":[)" + songs + "]}}";
}

inline std::string name_of(const std::string& bytes) {
  return stored_audio_name(audio_content_hash(bytes), bytes.size());
}

// A document and its stored audio written the way the worker writes them: each song under its
// stored name, mapped from the old id.
inline void lay_out_show(const std::filesystem::path& dir, const std::string& file,
                         const std::string& light,
                         const std::map<std::string, std::string>& songs_by_id) {
  std::filesystem::create_directories(dir / "audio");
  ProjectDoc doc;
  doc.at = 1765700000000;
  doc.light = light;
  for (const auto& [id, bytes] : songs_by_id) {
    doc.audio[id] = AudioRef{name_of(bytes), "audio/wav"};
    write_file(dir / "audio" / name_of(bytes), bytes);
  }
  write_file(dir / file, write_project_doc(doc));
}

inline std::vector<std::string> folder_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace orv::test
