#include "resolume_map/resolume_map.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "base/files.h"
#include "base/integer_text.h"
#include "base/json_write.h"
#include "base/os.h"
#include "base/result.h"
#include "base/text.h"
#include "base/xml_read.h"

namespace orv {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kNoActivePreset = "no MIDI preset is active in Resolume";

// Larger files are not read. A preset that maps every note, controller and program change of
// all 16 channels of a device holds about 4600 shortcuts of well under 1 KB each, some 4 MB;
// this leaves room for several devices and still reads in a fraction of a second.
constexpr uint64_t kMaxFileBytes = 16 << 20;

// How long a call waits for the lookup another call is making before it answers the last
// completed one.
constexpr auto kWaitForReader = std::chrono::milliseconds(500);

using FileTimes = std::vector<std::optional<FileTime>>;

// What a map was read from: the candidate folders, in their order, and the times of their files
// and of the preset. The times alone do not tell one folder from another: a folder copied with
// its times kept, or written within one tick of the file system's clock, has the same times.
struct MapSource {
  std::vector<fs::path> dirs;
  FileTimes times;
  bool operator==(const MapSource&) const = default;
};

struct ResolumeMapCache {
  std::mutex mutex;
  std::condition_variable lookup_done;
  // The last good map and where it was read from, taken right after it was built.
  std::optional<std::pair<ResolumeMidiMap, MapSource>> entry;
  // One call at a time examines and reads the files, so that files that never answer (a FIFO,
  // a stalled share) hold one worker, not one per poll. The others wait a little for its
  // answer, then answer the last completed lookup.
  bool looking_up = false;
  uint64_t lookups_done = 0;
  ResolumeMidiMap last_answer;
};

ResolumeMapCache& map_cache() {
  static auto* cache = new ResolumeMapCache();
  return *cache;
}

// The whole file as UTF-8 text, or the reason it cannot be had. Only a regular file of at most
// kMaxFileBytes is read, opened without waiting.
Result<std::string> read_utf8_file(const fs::path& path) {
  auto text = read_whole_file(path, {.max_bytes = kMaxFileBytes, .regular_only = true});
  if (!text) return text;
  if (!is_valid_utf8(*text)) return Error{"the file is not valid UTF-8 text"};
  return text;
}

std::optional<std::string> attr_copy(const XmlTag& tag, std::string_view name) {
  auto value = tag.attr(name);
  if (!value) return std::nullopt;
  return std::string(*value);
}

// A trimmed decimal attribute value within the range of T; an optional "+", and "-" where T is
// signed.
template <class T>
std::optional<T> attr_integer(const XmlTag& tag, std::string_view name) {
  auto value = tag.attr(name);
  if (!value) return std::nullopt;
  return parse_integer<T>(trim_white_space(*value));
}

std::string_view message_kind(uint64_t key) {
  switch ((key >> 4) & 7) {
    case 0:
    case 1:
      return "note";
    case 3:
      return "cc";
    case 4:
      return "pc";
    case 6:
      return "pb";
    default:
      return "other";
  }
}

// A Shortcut element while it is read: what its start tag and the tags inside it gave.
struct OpenShortcut {
  size_t depth = 0;  // of its start tag
  MidiShortcutEntry entry;
  bool subtarget = false;
  bool message = false;
  std::optional<uint64_t> key;  // of the first RawInputMessage
};

OpenShortcut open_shortcut(const XmlTag& tag, size_t depth) {
  OpenShortcut open;
  open.depth = depth;
  open.entry.node = attr_copy(tag, "paramNodeName").value_or("");
  open.entry.device = attr_copy(tag, "inputDeviceName").value_or("");
  const int64_t behaviour = attr_integer<int64_t>(tag, "behaviour").value_or(0);
  open.entry.behaviour =
      static_cast<uint32_t>(static_cast<uint64_t>(std::max<int64_t>(behaviour, 0)));
  return open;
}

void read_inside_shortcut(OpenShortcut& open, const XmlTag& tag) {
  if (tag.named("ShortcutPath")) {
    // The last input path counts; one without a path clears it.
    if (tag.attr("name") == "InputPath") open.entry.path = attr_copy(tag, "path").value_or("");
  } else if (tag.named("Subtarget") && !open.subtarget) {
    open.subtarget = true;
    open.entry.option = attr_integer<int32_t>(tag, "optionIndex").value_or(-1);
    open.entry.choices = attr_integer<int32_t>(tag, "numChoices").value_or(0);
  } else if (tag.named("RawInputMessage") && !open.message) {
    open.message = true;
    open.key = attr_integer<uint64_t>(tag, "key");
  }
}

// The entry of a shortcut whose element has ended; none when it names no MIDI message or no
// parameter path.
std::optional<MidiShortcutEntry> close_shortcut(OpenShortcut open) {
  // The low byte of the key must be a MIDI status byte.
  if (!open.key || (*open.key & 0x80) == 0) return std::nullopt;
  if (open.entry.path.empty() || open.entry.path.front() != '/') return std::nullopt;
  const uint64_t key = *open.key;
  open.entry.ch = static_cast<uint8_t>((key & 15) + 1);
  open.entry.num = static_cast<uint8_t>((key >> 8) & 127);
  open.entry.kind = message_kind(key);
  return std::move(open.entry);
}

// The devices of the first element called `name`, counted only once its end tag is read.
class DeviceSection {
 public:
  DeviceSection(std::string_view name, std::string_view attr) : name_(name), attr_(attr) {}

  void start(const XmlTag& tag, size_t depth) {
    if (state_ == State::Before && tag.named(name_)) {
      state_ = State::Inside;
      depth_ = depth;
    } else if (state_ == State::Inside && tag.named("device")) {
      if (auto value = tag.attr(attr_)) found_.emplace_back(*value);
    }
  }
  void end(size_t depth) {
    if (state_ == State::Inside && depth == depth_) state_ = State::Closed;
  }
  void add_to(std::vector<std::string>& inputs) const {
    if (state_ != State::Closed) return;
    for (const auto& value : found_) push_unique_trimmed(inputs, value);
  }

 private:
  enum class State { Before, Inside, Closed };
  std::string_view name_;
  std::string_view attr_;
  State state_ = State::Before;
  size_t depth_ = 0;
  std::vector<std::string> found_;
};

// Input device names first, then control-surface ports, each once.
std::vector<std::string> read_folder_midi_inputs(const fs::path& folder) {
  auto text = read_utf8_file(folder / "Preferences" / "midi.xml");
  if (!text) return {};
  return read_midi_inputs(*text);
}

// The last component of a folder, "" when it ends in ".." or has none.
std::string last_component(const fs::path& folder) {
  std::string last;
  for (const auto& part : folder.relative_path()) {
    if (part.empty() || part == ".") continue;
    last = part.native();
  }
  return last == ".." ? std::string() : utf8_lossy(last);
}

uint64_t whole_seconds_since_1970(const std::optional<FileTime>& time) {
  return time && time->seconds >= 0 ? static_cast<uint64_t>(time->seconds) : 0;
}

}  // namespace

std::string resolume_midi_map_json(const ResolumeMidiMap& map) {
  std::string out;
  JsonObj obj(out);
  json_field_str(obj, "app", map.app);
  json_field_str(obj, "preset", map.preset);
  json_field_str(obj, "file", map.file);
  json_field_u64(obj, "modified", map.modified);
  std::string& list = obj.member("entries");
  list += '[';
  for (size_t i = 0; i < map.entries.size(); ++i) {
    const auto& e = map.entries[i];
    if (i) list += ',';
    JsonObj entry(list);
    json_field_str(entry, "device", e.device);
    json_field_str(entry, "kind", e.kind);
    json_field_u8(entry, "ch", e.ch);
    json_field_u8(entry, "num", e.num);
    json_field_str(entry, "path", e.path);
    json_field_str(entry, "node", e.node);
    json_field_u32(entry, "behaviour", e.behaviour);
    json_field_i32(entry, "option", e.option);
    json_field_i32(entry, "choices", e.choices);
    json_struct_end(entry);
  }
  list += ']';
  json_field_opt_str(obj, "error", map.error);
  json_field_str_list(obj, "inputs", map.inputs);
  json_struct_end(obj);
  return out;
}

std::vector<fs::path> resolume_docs_dirs() {
  const char* named = std::getenv("ORVA_RESOLUME_DIR");
  if (named && is_valid_utf8(named) && !trim_white_space(named).empty()) return {fs::path(named)};

  // The documents folder that user-dirs.dirs names (which may be localised), then the plain
  // ~/Documents.
  std::vector<fs::path> bases;
  if (auto documents = os::documents_dir(); documents && is_valid_utf8(documents->native())) {
    bases.push_back(*documents);
  }
  if (const char* home = std::getenv("HOME"); home && is_valid_utf8(home)) {
    bases.push_back(fs::path(home) / "Documents");
  }
  std::vector<fs::path> dirs;
  for (std::string_view product : {"Resolume Arena", "Resolume Avenue"}) {
    for (const auto& base : bases) {
      fs::path dir = base / product;
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
    }
  }
  return dirs;
}

std::optional<FileTime> file_modified_time(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTime{static_cast<int64_t>(st.st_mtim.tv_sec),
                  static_cast<uint32_t>(st.st_mtim.tv_nsec)};
}

std::vector<std::optional<FileTime>> resolume_map_file_times(const fs::path& preset_file) {
  FileTimes times;
  for (const auto& dir : resolume_docs_dirs()) {
    times.push_back(file_modified_time(dir / "Shortcuts" / "activePresets.xml"));
    times.push_back(file_modified_time(dir / "Preferences" / "midi.xml"));
  }
  if (!preset_file.empty()) times.push_back(file_modified_time(preset_file));
  return times;
}

ResolumeMidiMap parse_midi_shortcuts() {
  std::optional<std::string> error;
  for (const auto& dir : resolume_docs_dirs()) {
    auto active = read_utf8_file(dir / "Shortcuts" / "activePresets.xml");
    if (!active) continue;  // not this product's folder
    auto preset = read_active_preset(*active);
    if (!preset || trim_white_space(*preset).empty()) {
      error = std::string(kNoActivePreset);
      continue;
    }
    // Appended as text, so that a preset name starting with "/" stays inside the MIDI folder.
    fs::path file = dir / "Shortcuts" / "MIDI";
    file += "/" + *preset + ".xml";
    auto text = read_utf8_file(file);
    if (!text) {
      error = utf8_lossy(file.native()) + ": " + text.error();
      continue;
    }

    ResolumeMidiMap map;
    map.inputs = read_folder_midi_inputs(dir);
    map.app = last_component(dir);
    map.preset = *preset;
    map.file = utf8_lossy(file.native());
    map.modified = whole_seconds_since_1970(file_modified_time(file));
    map.entries = read_midi_shortcuts(*text);
    return map;
  }
  ResolumeMidiMap none;
  none.error = std::move(error);
  return none;
}

std::optional<std::string> read_active_preset(std::string_view text) {
  bool seen = false;
  std::optional<std::string> preset;
  read_xml(text, {.start = [&](const XmlTag& tag) {
             if (seen || !tag.named("ShortcutPresetManager")) return;
             seen = true;
             preset = attr_copy(tag, "MidiShortcutPreset");
           }});
  return preset;
}

std::vector<MidiShortcutEntry> read_midi_shortcuts(std::string_view text) {
  std::vector<MidiShortcutEntry> entries;
  std::optional<OpenShortcut> open;
  size_t depth = 0;
  auto close = [&] {
    if (auto entry = close_shortcut(std::move(*open))) entries.push_back(std::move(*entry));
    open.reset();
  };
  auto on_start = [&](const XmlTag& tag) {
    ++depth;
    if (open) {
      read_inside_shortcut(*open, tag);
    } else if (tag.named("Shortcut")) {
      open = open_shortcut(tag, depth);
    }
  };
  auto on_end = [&](std::string_view) {
    if (open && open->depth == depth) close();
    --depth;
  };
  read_xml(text, {.start = on_start, .end = on_end});
  // A file cut short inside a shortcut: the shortcut runs to the end of the text.
  if (open) close();
  return entries;
}

std::vector<std::string> read_midi_inputs(std::string_view text) {
  DeviceSection devices("inputDevices", "name");
  DeviceSection surfaces("controlSurfaces", "port");
  size_t depth = 0;
  auto on_start = [&](const XmlTag& tag) {
    ++depth;
    devices.start(tag, depth);
    surfaces.start(tag, depth);
  };
  auto on_end = [&](std::string_view) {
    devices.end(depth);
    surfaces.end(depth);
    --depth;
  };
  read_xml(text, {.start = on_start, .end = on_end});
  std::vector<std::string> inputs;
  devices.add_to(inputs);
  surfaces.add_to(inputs);
  return inputs;
}

void push_unique_trimmed(std::vector<std::string>& list, std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return;
  if (std::find(list.begin(), list.end(), trimmed) != list.end()) return;
  list.emplace_back(trimmed);
}

namespace {

MapSource map_source(const fs::path& preset_file) {
  return {resolume_docs_dirs(), resolume_map_file_times(preset_file)};
}

// The lookup proper, made by one call at a time: the cached map while its folders and the
// times of its files are unchanged, else a fresh read.
ResolumeMidiMap look_up_map(ResolumeMapCache& cache) {
  std::optional<std::pair<std::string, MapSource>> cached;
  {
    std::lock_guard lock(cache.mutex);
    if (cache.entry && !cache.entry->first.error) {
      cached.emplace(cache.entry->first.file, cache.entry->second);
    }
  }
  // No lock is held while the files are examined or read; only this call changes the entry.
  if (cached && map_source(cached->first) == cached->second) {
    std::lock_guard lock(cache.mutex);
    return cache.entry->first;
  }
  ResolumeMidiMap fresh = parse_midi_shortcuts();
  std::optional<MapSource> source;
  if (!fresh.error && !fresh.file.empty()) source = map_source(fresh.file);
  std::lock_guard lock(cache.mutex);
  cache.entry.reset();
  if (source) cache.entry.emplace(fresh, std::move(*source));
  return fresh;
}

}  // namespace

ResolumeMidiMap resolume_midi_map_lookup() {
  auto& cache = map_cache();
  {
    std::unique_lock lock(cache.mutex);
    if (cache.looking_up) {
      const uint64_t seen = cache.lookups_done;
      cache.lookup_done.wait_for(lock, kWaitForReader, [&] { return cache.lookups_done != seen; });
      return cache.last_answer;
    }
    cache.looking_up = true;
  }
  auto finish = [&](const ResolumeMidiMap* answer) {
    {
      std::lock_guard lock(cache.mutex);
      if (answer) cache.last_answer = *answer;
      cache.looking_up = false;
      ++cache.lookups_done;
    }
    cache.lookup_done.notify_all();
  };
  try {
    ResolumeMidiMap answer = look_up_map(cache);
    finish(&answer);
    return answer;
  } catch (...) {
    finish(nullptr);
    throw;
  }
}

}  // namespace orv
