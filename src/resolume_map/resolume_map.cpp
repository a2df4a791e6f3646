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
#include "base/xml_text.h"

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

const std::string* first_attr(const std::vector<XmlAttr>& attrs, std::string_view name) {
  for (const auto& attr : attrs) {
    if (attr.name == name) return &attr.value;
  }
  return nullptr;
}

// The first `attr` of the first start tag called `tag`.
std::optional<std::string> first_tag_attr(std::string_view text, std::string_view tag,
                                          std::string_view attr) {
  auto tags = find_start_tags(text, tag);
  if (tags.empty()) return std::nullopt;
  const auto attrs = parse_xml_attrs(tags.front());
  const std::string* value = first_attr(attrs, attr);
  if (!value) return std::nullopt;
  return *value;
}

// A trimmed decimal attribute value within the range of T; an optional "+", and "-" where T is
// signed.
template <class T>
std::optional<T> attr_integer(const std::string* value) {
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

// One shortcut, from just after "<Shortcut " up to its end tag, and its start tag's attribute
// text; none when it names no MIDI message or no parameter path.
std::optional<MidiShortcutEntry> read_shortcut(std::string_view element, std::string_view start) {
  const auto attrs = parse_xml_attrs(start);
  MidiShortcutEntry entry;
  if (const auto* node = first_attr(attrs, "paramNodeName")) entry.node = *node;
  if (const auto* device = first_attr(attrs, "inputDeviceName")) entry.device = *device;
  const int64_t behaviour = attr_integer<int64_t>(first_attr(attrs, "behaviour")).value_or(0);
  entry.behaviour = static_cast<uint32_t>(static_cast<uint64_t>(std::max<int64_t>(behaviour, 0)));

  // The last input path counts; one without a path clears it.
  for (auto tag : find_start_tags(element, "ShortcutPath")) {
    const auto path_attrs = parse_xml_attrs(tag);
    const auto* name = first_attr(path_attrs, "name");
    if (!name || *name != "InputPath") continue;
    const auto* path = first_attr(path_attrs, "path");
    entry.path = path ? *path : std::string();
  }

  if (auto subtargets = find_start_tags(element, "Subtarget"); !subtargets.empty()) {
    const auto sub_attrs = parse_xml_attrs(subtargets.front());
    entry.option = attr_integer<int32_t>(first_attr(sub_attrs, "optionIndex")).value_or(-1);
    entry.choices = attr_integer<int32_t>(first_attr(sub_attrs, "numChoices")).value_or(0);
  }

  const auto messages = find_start_tags(element, "RawInputMessage");
  if (messages.empty()) return std::nullopt;
  const auto key = attr_integer<uint64_t>(first_attr(parse_xml_attrs(messages.front()), "key"));
  // The low byte of the key must be a MIDI status byte.
  if (!key || (*key & 0x80) == 0) return std::nullopt;
  if (entry.path.empty() || entry.path.front() != '/') return std::nullopt;
  entry.ch = static_cast<uint8_t>((*key & 15) + 1);
  entry.num = static_cast<uint8_t>((*key >> 8) & 127);
  entry.kind = message_kind(*key);
  return entry;
}

// The text between the first `open` and the first `close`, when `open` comes first.
std::optional<std::string_view> section(std::string_view text, std::string_view open,
                                        std::string_view close) {
  size_t begin = text.find(open);
  const size_t end = text.find(close);
  if (begin == std::string_view::npos || end == std::string_view::npos || begin >= end) {
    return std::nullopt;
  }
  begin += open.size();
  return text.substr(begin, end > begin ? end - begin : 0);
}

void add_devices(std::vector<std::string>& inputs, std::optional<std::string_view> devices,
                 std::string_view attr) {
  if (!devices) return;
  for (auto tag : find_start_tags(*devices, "device")) {
    const auto attrs = parse_xml_attrs(tag);
    if (const auto* value = first_attr(attrs, attr)) push_unique_trimmed(inputs, *value);
  }
}

bool ends_tag_name(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool starts_name(char c) {
  return is_ascii_alnum(c) || c == '_';
}

bool continues_name(char c) {
  return is_ascii_alnum(c) || c == '-' || c == '.' || c == ':' || c == '_';
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (;;) {
    const size_t hit = text.find(from, at);
    if (hit == std::string::npos) break;
    out.append(text, at, hit - at);
    out.append(to);
    at = hit + from.size();
  }
  out.append(text, at);
  text = std::move(out);
}

// "&amp;" goes last, so that an escaped ampersand is never decoded a second time. Numeric
// references stay as written.
std::string unescape(std::string_view raw) {
  std::string value(raw);
  if (value.find('&') == std::string::npos) return value;
  replace_all(value, "&quot;", "\"");
  replace_all(value, "&apos;", "'");
  replace_all(value, "&lt;", "<");
  replace_all(value, "&gt;", ">");
  replace_all(value, "&amp;", "&");
  return value;
}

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
  return first_tag_attr(blank_xml_comments(text), "ShortcutPresetManager", "MidiShortcutPreset");
}

std::vector<MidiShortcutEntry> read_midi_shortcuts(std::string_view text) {
  constexpr std::string_view kStart = "<Shortcut ";
  constexpr std::string_view kEnd = "</Shortcut>";
  // A commented-out shortcut is not one.
  const std::string searched = blank_xml_comments(text);
  const std::string_view preset = searched;
  std::vector<MidiShortcutEntry> entries;
  size_t from = 0;
  for (;;) {
    const size_t begin = preset.find(kStart, from);
    if (begin == std::string_view::npos) break;
    size_t end = preset.find(kEnd, begin);
    if (end == std::string_view::npos) end = preset.size();
    const std::string_view element = preset.substr(begin, end - begin);
    size_t close = element.find('>', kStart.size());
    if (close == std::string_view::npos) close = element.size();
    const std::string_view start = element.substr(kStart.size(), close - kStart.size());
    if (auto entry = read_shortcut(element, start)) entries.push_back(std::move(*entry));
    from = std::max(end, begin + kStart.size());
  }
  return entries;
}

std::vector<std::string> read_midi_inputs(std::string_view text) {
  const std::string searched = blank_xml_comments(text);
  std::vector<std::string> inputs;
  add_devices(inputs, section(searched, "<inputDevices", "</inputDevices>"), "name");
  add_devices(inputs, section(searched, "<controlSurfaces", "</controlSurfaces>"), "port");
  return inputs;
}

std::vector<std::string_view> find_start_tags(std::string_view text, std::string_view name) {
  std::vector<std::string_view> tags;
  const std::string needle = "<" + std::string(name);
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(needle, from);
    if (at == std::string_view::npos) return tags;
    const size_t after = at + needle.size();
    // "<Shortcuts" is not a Shortcut tag.
    if (after < text.size() && !ends_tag_name(text[after])) {
      from = after;
      continue;
    }
    const size_t close = text.find('>', after);
    if (close == std::string_view::npos) return tags;
    tags.push_back(text.substr(after, close - after));
    from = close + 1;
  }
}

std::vector<XmlAttr> parse_xml_attrs(std::string_view text) {
  std::vector<XmlAttr> attrs;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    if (!starts_name(text[i])) {
      ++i;
      continue;
    }
    const size_t name_begin = i;
    while (i < n && continues_name(text[i])) ++i;
    const std::string_view name = text.substr(name_begin, i - name_begin);
    // Only blanks may stand around "="; a tab or line break there leaves the name without a
    // value, and the scan goes on from that character.
    while (i < n && text[i] == ' ') ++i;
    if (i >= n || text[i] != '=') continue;
    ++i;
    while (i < n && text[i] == ' ') ++i;
    // An unquoted value is not read; the scan goes on from its first character.
    if (i >= n || (text[i] != '"' && text[i] != '\'')) continue;
    const char quote = text[i++];
    const size_t value_begin = i;
    const size_t close = text.find(quote, value_begin);
    const size_t value_end = close == std::string_view::npos ? n : close;
    attrs.push_back(
        {std::string(name), unescape(text.substr(value_begin, value_end - value_begin))});
    i = close == std::string_view::npos ? n : close + 1;
  }
  return attrs;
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
