#include "autosave/autosave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "base/atomic_write.h"
#include "base/files.h"
#include "base/integer_text.h"
#include "base/json_limited.h"
#include "base/json_record.h"
#include "base/json_write.h"
#include "base/os.h"
#include "base/text.h"
#include "project_io/audio_store.h"

namespace orv {
namespace fs = std::filesystem;

// ------------------------------------------------ reading documents

template <>
struct RecordTraits<AudioRef> {
  static const RecordDesc<AudioRef>& desc() {
    static const RecordDesc<AudioRef> d{
        "AudioRef",
        {field("f", &AudioRef::f, kRequired), field("mime", &AudioRef::mime, kRequired)}};
    return d;
  }
};

// The audio table of a document: an object of AudioRef by audio id. A repeated id keeps its
// later entry (the JSON parser already keeps the last of repeated keys).
template <>
struct ValueTraits<std::map<std::string, AudioRef>> {
  static Result<std::map<std::string, AudioRef>> read(const jr::Json& value) {
    if (!value.is_object()) return jr::invalid_type(value, "a map");
    std::map<std::string, AudioRef> out;
    for (const auto& [id, ref] : value.items()) {
      auto r = read_record<AudioRef>(ref);
      if (!r) return Error{r.error()};
      out[id] = std::move(*r);
    }
    return out;
  }
};

template <>
struct RecordTraits<ProjectDoc> {
  static const RecordDesc<ProjectDoc>& desc() {
    static const RecordDesc<ProjectDoc> d{
        "ProjectDoc",
        {field("at", &ProjectDoc::at), field("audio", &ProjectDoc::audio),
         field("light", &ProjectDoc::light, kRequired)}};
    return d;
  }
};

namespace {

std::mutex g_dir_mutex;
std::optional<fs::path> g_dir;

constexpr std::string_view kProjectFile = "project.json";
constexpr std::string_view kStateFile = "state.json";
constexpr std::string_view kBootFile = "boot.json";
constexpr std::string_view kAudioFolder = "audio";
constexpr std::string_view kDefaultMime = "audio/mpeg";
constexpr size_t kWorkerStack = 2 * 1024 * 1024;
// A document nests three levels (itself, its audio table, one entry); the show inside its light
// text nests a few more. The bounds leave room and refuse a damaged file at once.
constexpr size_t kMaxDocumentNesting = 8;
constexpr size_t kMaxDocumentValues = 1'000'000;
constexpr size_t kMaxShowNesting = 128;

// Whether the text is one JSON object within the show's nesting bound, checked without building
// it: the show of hundreds of thousands of clips is read by the page, not here.
bool is_json_object_text(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '{') return false;
  JsonLimits limits;
  limits.max_depth = kMaxShowNesting;
  return check_json_limited(text, limits).ok();
}

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

uint64_t now_ms_since_1970() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace

void set_autosave_dir(fs::path dir) {
  std::lock_guard lock(g_dir_mutex);
  if (!g_dir) g_dir = std::move(dir);  // set once; later sets are ignored
}

std::optional<fs::path> autosave_dir() {
  std::lock_guard lock(g_dir_mutex);
  return g_dir;
}

std::optional<fs::path> autosave_audio_dir() {
  auto dir = autosave_dir();
  if (!dir) return std::nullopt;
  return *dir / kAudioFolder;
}

std::string stored_audio_name(uint64_t hash, uint64_t length) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(hex) + "-" + std::to_string(length) + ".bin";
}

bool is_stored_audio_name(std::string_view name) {
  constexpr std::string_view kBin = ".bin";
  if (name.size() < 16 + 1 + 1 + kBin.size() || !name.ends_with(kBin) || name[16] != '-') {
    return false;
  }
  std::string_view hex = name.substr(0, 16);
  if (!std::all_of(hex.begin(), hex.end(),
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return false;
  }
  std::string_view length = name.substr(17, name.size() - 17 - kBin.size());
  // As stored_audio_name writes it: no sign, no leading zero, within 64 bits.
  if (length.size() > 1 && length.front() == '0') return false;
  return parse_integer<uint64_t>(length, {.sign = false}).has_value();
}

std::string write_project_doc(const ProjectDoc& doc) {
  std::string out;
  JsonObj obj(out);
  json_field_u64(obj, "at", doc.at);
  {
    JsonObj audio(obj.member("audio"));
    for (const auto& [id, ref] : doc.audio) {  // std::map: ids in byte order
      JsonObj entry(audio.member(id));
      json_field_str(entry, "f", ref.f);
      json_field_str(entry, "mime", ref.mime);
      entry.end();
    }
    audio.end();
  }
  json_field_str(obj, "light", doc.light);
  json_field_u64(obj, "v", 1);
  obj.end();
  return out;
}

std::optional<ProjectDoc> parse_project_doc(std::string_view text) {
  // The parser keeps the last of repeated keys; a document must not, at its top level.
  // Repeats inside the audio table are allowed.
  JsonLimits limits;
  limits.max_depth = kMaxDocumentNesting;
  limits.max_values = kMaxDocumentValues;
  limits.refuse_repeats_to_depth = 1;
  auto value = parse_json_limited(text, limits);
  if (!value) return std::nullopt;
  auto doc = read_record<ProjectDoc>(*value);
  if (!doc) return std::nullopt;
  if (!is_json_object_text(doc->light)) return std::nullopt;
  return std::move(*doc);
}

std::optional<ProjectDoc> read_project_doc(const fs::path& file) {
  auto text = read_whole_file(file);
  if (!text) return std::nullopt;
  return parse_project_doc(*text);
}

std::set<std::string> read_prev_audio_map(const fs::path& dir) {
  std::set<std::string> names;
  if (auto doc = read_project_doc(prev_path(dir / kProjectFile))) {
    for (const auto& [id, ref] : doc->audio) {
      if (is_stored_audio_name(ref.f)) names.insert(ref.f);
    }
  }
  return names;
}

uint32_t parse_boot_counter(std::string_view text) {
  return parse_integer<uint32_t>(trim_ascii_space(text)).value_or(0);
}

std::string remap_or_null_audio_refs(std::string_view text,
                                     const std::unordered_map<std::string, std::string>& map) {
  return remap_audio_refs(text, map, UnmappedAudioRef::Null);
}

std::string restored_show_json(const std::optional<RestoredShow>& show) {
  if (!show) return "null";
  std::string out;
  JsonObj obj(out);
  json_field_u64(obj, "at", show->at);
  json_field_bool(obj, "fromPrev", show->from_prev);
  json_field_str(obj, "light", show->light);
  json_field_str_list(obj, "missing", show->missing);
  obj.end();
  return out;
}

std::string autosave_status_json(const AutosaveStatus& status) {
  std::string out;
  JsonObj obj(out);
  json_field_bool(obj, "busy", status.busy);
  json_field_opt_str(obj, "dir", status.dir);
  json_field_opt_str(obj, "error", status.error);
  json_field_opt_str(obj, "setAside", status.set_aside);
  json_field_u64(obj, "writes", status.writes);
  obj.end();
  return out;
}

// ------------------------------------------------ the worker

Autosave::Autosave(fs::path dir) : dir_(std::move(dir)) {}

Autosave::~Autosave() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_) ::pthread_join(*thread_, nullptr);
}

void* Autosave::thread_entry(void* self) {
  os::set_current_thread_name("autosave");
  static_cast<Autosave*>(self)->worker_loop();
  return nullptr;
}

// Called with mutex_ held, once. A thread that cannot be created is not retried: the slots
// still fill, and waits run into their limits.
void Autosave::start_worker() {
  started_ = true;
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return;
  (void)::pthread_attr_setstacksize(&attr, kWorkerStack);
  pthread_t thread;
  if (::pthread_create(&thread, &attr, &Autosave::thread_entry, this) == 0) thread_ = thread;
  ::pthread_attr_destroy(&attr);
}

void Autosave::hand_over_project(std::string light) {
  {
    std::lock_guard lock(mutex_);
    if (!started_) start_worker();
    pending_project_ = std::move(light);  // latest wins
    busy_ = true;
  }
  changed_.notify_all();
}

void Autosave::hand_over_state(std::string state) {
  {
    std::lock_guard lock(mutex_);
    if (!started_) start_worker();
    pending_state_ = std::move(state);
    busy_ = true;
  }
  changed_.notify_all();
}

void Autosave::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!pending_project_ && !pending_state_) {
      if (stopping_) return;
      busy_ = false;
      changed_.notify_all();
      changed_.wait(lock);
    }
    busy_ = true;
    auto light = std::exchange(pending_project_, std::nullopt);
    auto state = std::exchange(pending_state_, std::nullopt);
    lock.unlock();
    // The disk work runs without the lock, so hand-overs never wait for it.
    Status pass = run_pass(light, state);
    lock.lock();
    ++writes_;
    if (!pass) last_error_ = pass.error();
    if (!pending_project_ && !pending_state_) busy_ = false;
    changed_.notify_all();
  }
}

Status Autosave::run_pass(const std::optional<std::string>& light,
                          const std::optional<std::string>& state) {
  std::optional<std::string> error;
  // A failure of one pass must never end the worker: the next hand-over gets a fresh try.
  try {
    if (state) {
      auto written = write_file_atomic(dir_ / kStateFile, *state, true);
      if (!written) error = "state: " + written.error();
    }
  } catch (const std::exception& e) {
    error = std::string("state: ") + e.what();
  }
  try {
    if (light) {
      auto flushed = flush_project(*light);
      if (!flushed) error = "project: " + flushed.error();
    }
  } catch (const std::exception& e) {
    error = std::string("project: ") + e.what();
  }
  if (error) return Error{std::move(*error)};
  return {};
}

bool Autosave::wait_idle(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  if (!started_) return true;
  for (;;) {
    if (!busy_ && !pending_project_ && !pending_state_) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    changed_.wait_until(lock, deadline);
  }
}

AutosaveStatus Autosave::status() const {
  AutosaveStatus status;
  {
    std::lock_guard lock(mutex_);
    status.busy = busy_;
    status.error = last_error_;
    status.writes = writes_;
  }
  status.dir = dir_.string();
  std::lock_guard lock(set_aside_mutex_);
  status.set_aside = set_aside_dir_;
  return status;
}

Status Autosave::flush_project(std::string_view light) {
  std::lock_guard files(files_mutex_);
  std::error_code ec;
  const fs::path audio_dir = dir_ / kAudioFolder;
  fs::create_directories(audio_dir, ec);  // a failure shows in the writes below

  struct Payload {
    std::string id;
    std::string mime;
    uint64_t hash;
    AudioBytes bytes;
  };
  std::vector<Payload> payloads;
  {
    auto locked = lock_audio_store();
    for (auto& id : collect_audio_refs(light)) {
      // An id the store does not hold is left out; the text keeps its placeholder.
      if (const AudioEntry* entry = audio_store_get(locked.store, id)) {
        payloads.push_back({std::move(id), entry->mime, entry->hash, entry->bytes});
      }
    }
  }

  ProjectDoc doc;
  std::set<std::string> written;
  for (const auto& payload : payloads) {
    std::string name = stored_audio_name(payload.hash, payload.bytes->size());
    const fs::path file = audio_dir / name;
    // The name carries hash and length, so a file of that name and size is taken as the
    // payload itself: unchanged songs are not rewritten on every change of the show.
    auto size = fs::file_size(file, ec);
    if (ec || size != payload.bytes->size()) {
      auto saved = write_file_atomic(file, *payload.bytes, false);
      if (!saved) return Error{"audio " + name + ": " + saved.error()};
    }
    doc.audio[payload.id] = AudioRef{name, payload.mime};
    written.insert(std::move(name));
  }
  doc.at = now_ms_since_1970();
  doc.light = std::string(light);
  if (Status saved = write_file_atomic(dir_ / kProjectFile, write_project_doc(doc), true); !saved) {
    return saved;
  }

  std::optional<std::set<std::string>> old;
  {
    std::lock_guard lock(mutex_);
    old = current_files_ ? std::exchange(current_files_, std::nullopt)
                         : std::exchange(previous_files_, std::nullopt);
    previous_files_ = old;
    current_files_ = written;
  }
  if (!old) {
    // The first flush of this process: what the previous document names is on disk, and a
    // process that died mid-write may have left temporary files that nobody else removes.
    old = read_prev_audio_map(dir_);
    remove_stale_temp_files();
  }

  // Clean-up: a stored file survives as long as one of the two documents names it.
  fs::directory_iterator it(audio_dir, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!name.ends_with(".bin") || written.count(name) || old->count(name)) continue;
    fs::remove(it->path(), ec);
    ec.clear();
  }
  return {};
}

void Autosave::remove_unnamed_audio(const std::vector<std::string>& names) {
  std::lock_guard files(files_mutex_);
  std::set<std::string> named;
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    if (current_files_) {
      known = true;
      named = *current_files_;
      if (previous_files_) named.insert(previous_files_->begin(), previous_files_->end());
    }
  }
  if (!known) {
    // Nothing flushed by this process yet: the documents on disk say what they name.
    named = read_prev_audio_map(dir_);
    if (auto doc = read_project_doc(dir_ / kProjectFile)) {
      for (const auto& [id, ref] : doc->audio) named.insert(ref.f);
    }
  }
  std::error_code ec;
  for (const std::string& name : names) {
    if (!is_stored_audio_name(name) || named.count(name)) continue;
    fs::remove(dir_ / kAudioFolder / name, ec);
  }
}

// write_file_atomic's temporary files ("." + name + "." + pid + ".tmp") of the autosave's own
// files whose writer is gone: a process killed mid-write leaves one behind, and songs are large.
// Another running copy of the program on the same data folder keeps its files.
void Autosave::remove_stale_temp_files() const {
  auto writer_of = [](auto is_our_name) {
    return [is_our_name](std::string_view file) -> std::optional<int> {
      auto parts = os::parse_temp_name(file, false);
      if (!parts || !is_our_name(parts->target)) return std::nullopt;
      return parts->pid;
    };
  };
  os::remove_temp_files_of_gone_writers(dir_ / kAudioFolder, writer_of([](std::string_view name) {
                                          return is_stored_audio_name(name);
                                        }));
  os::remove_temp_files_of_gone_writers(dir_, writer_of([](std::string_view name) {
                                          return name == kProjectFile || name == kStateFile ||
                                                 name == kBootFile;
                                        }));
}

// ------------------------------------------------ reading back

std::optional<std::string> Autosave::load_state() const {
  const fs::path current = dir_ / kStateFile;
  for (const fs::path& file : {current, prev_path(current)}) {
    // A file that cannot be read (most often one that is not there) counts as no text.
    auto text = read_whole_file(file);
    if (!text) continue;
    if (is_json_object_text(*text)) return std::move(*text);
  }
  return std::nullopt;
}

void Autosave::write_boot_marker(uint32_t counter) {
  (void)write_file_atomic(dir_ / kBootFile, std::to_string(std::min<uint32_t>(counter, 3)), false);
}

// Moves the documents and their audio into a folder of their own. Every move is checked: the
// folder's name is claimed fresh (a process id repeats over time, and an older set-aside show
// must never be overwritten), and when a move fails the ones already made are undone, so the
// documents never end up apart from their audio, which the next flush would then delete.
bool Autosave::set_aside() {
  const std::string base = "crashed-" + std::to_string(::getpid());
  fs::path folder;
  for (int n = 1; n <= 1000 && folder.empty(); ++n) {
    fs::path candidate = dir_ / (n == 1 ? base : base + "-" + std::to_string(n));
    if (::mkdir(candidate.c_str(), 0755) == 0) {
      folder = std::move(candidate);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  if (folder.empty()) return false;

  std::vector<std::string_view> moved;
  for (std::string_view name :
       {kAudioFolder, kProjectFile, std::string_view("project.prev.json")}) {
    const fs::path from = dir_ / name;
    if (!exists_no_follow(from)) continue;
    if (::rename(from.c_str(), (folder / name).c_str()) != 0) {
      for (auto back = moved.rbegin(); back != moved.rend(); ++back) {
        (void)::rename((folder / *back).c_str(), (dir_ / *back).c_str());
      }
      (void)::rmdir(folder.c_str());
      return false;
    }
    moved.push_back(name);
  }
  std::error_code ec;
  fs::create_directory(dir_ / kAudioFolder, ec);
  write_boot_marker(0);
  std::lock_guard lock(set_aside_mutex_);
  set_aside_dir_ = folder.string();
  return true;
}

std::optional<RestoredShow> Autosave::load() {
  const fs::path current = dir_ / kProjectFile;
  const fs::path previous = prev_path(current);
  if (!exists_no_follow(current) && !exists_no_follow(previous)) return std::nullopt;

  if (!boot_counted_.exchange(true)) {
    auto counter = read_whole_file(dir_ / kBootFile);
    uint32_t starts = counter ? parse_boot_counter(*counter) : 0;
    if (starts <= 2) {
      write_boot_marker(starts + 1);
    } else {
      // Three starts in a row never came up: the show is suspect and is not restored. When
      // it cannot be moved aside it stays where it is, the counter stays, and the next start
      // tries again.
      (void)set_aside();
      return std::nullopt;
    }
  }

  RestoredShow show;
  auto doc = read_project_doc(current);
  if (!doc) {
    doc = read_project_doc(previous);
    show.from_prev = true;
  }
  if (!doc) return std::nullopt;

  std::unordered_map<std::string, std::string> new_ids;
  for (const auto& [old_id, ref] : doc->audio) {
    // A name of any other form never reaches the file system.
    Result<std::string> bytes = Error{"not a stored audio name"};
    if (is_stored_audio_name(ref.f)) bytes = read_whole_file(dir_ / kAudioFolder / ref.f);
    if (!bytes) {
      show.missing.push_back(old_id);
      continue;
    }
    uint64_t hash = audio_content_hash(*bytes);
    std::string mime = ref.mime.empty() ? std::string(kDefaultMime) : ref.mime;
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    auto locked = lock_audio_store();
    new_ids[old_id] = audio_store_insert(locked.store, std::move(mime), std::move(shared), hash);
  }
  for (const auto& id : collect_audio_refs(doc->light)) {
    if (!doc->audio.count(id) &&
        std::find(show.missing.begin(), show.missing.end(), id) == show.missing.end()) {
      show.missing.push_back(id);
    }
  }
  show.at = doc->at;
  show.light = remap_or_null_audio_refs(doc->light, new_ids);
  return show;
}

// ------------------------------------------------ the process-wide autosave

namespace {
// Created on first use once the folder is known, and never destroyed: its worker is never
// joined and runs until the process exits.
Autosave* process_autosave() {
  auto dir = autosave_dir();
  if (!dir) return nullptr;
  static Autosave* const instance = new Autosave(*dir);
  return instance;
}
}  // namespace

void hand_over_project(std::string light) {
  if (auto* autosave = process_autosave()) autosave->hand_over_project(std::move(light));
}

void autosave_put_state(std::string state) {
  if (auto* autosave = process_autosave()) autosave->hand_over_state(std::move(state));
}

bool wait_autosave_idle(std::chrono::milliseconds limit) {
  auto* autosave = process_autosave();
  return !autosave || autosave->wait_idle(limit);
}

void autosave_remove_unnamed_audio(const std::vector<std::string>& names) {
  if (auto* autosave = process_autosave()) autosave->remove_unnamed_audio(names);
}

AutosaveStatus autosave_status() {
  auto* autosave = process_autosave();
  return autosave ? autosave->status() : AutosaveStatus{};
}

std::optional<std::string> autosave_load_state() {
  auto* autosave = process_autosave();
  return autosave ? autosave->load_state() : std::nullopt;
}

std::optional<RestoredShow> load_autosave() {
  auto* autosave = process_autosave();
  return autosave ? autosave->load() : std::nullopt;
}

void autosave_boot_ok() {
  if (auto* autosave = process_autosave()) autosave->boot_ok();
}

}  // namespace orv
