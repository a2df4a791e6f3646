// The video server's MIDI shortcuts: which MIDI message drives which parameter path, read from
// the active shortcut preset in its documents folder, and which MIDI inputs it uses itself. The
// files are scanned for start tags and their attributes, not parsed as documents: a preset that a
// hand edit left not quite well-formed still gives every shortcut that can be read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct MidiShortcutEntry {
  std::string device;  // "inputDeviceName", or empty
  std::string kind;    // "note", "cc", "pc", "pb" or "other"
  uint8_t ch = 1;      // 1..16
  uint8_t num = 0;     // first data byte, 0..127
  std::string path;    // always begins with "/"
  std::string node;    // "paramNodeName", or empty
  uint32_t behaviour = 0;
  int32_t option = -1;  // the sub-target's "optionIndex", or -1
  int32_t choices = 0;  // the sub-target's "numChoices", or 0

  bool operator==(const MidiShortcutEntry&) const = default;
};

// The reply of resolume_midi_map; the default value is the empty map.
struct ResolumeMidiMap {
  std::string app;        // last component of the folder used
  std::string preset;     // active preset name, as written
  std::string file;       // the preset file read
  uint64_t modified = 0;  // its last-write time in whole seconds since 1970, 0 when unknown
  std::vector<MidiShortcutEntry> entries;
  std::optional<std::string> error;
  std::vector<std::string> inputs;

  bool operator==(const ResolumeMidiMap&) const = default;
};

// A file's last-write time.
struct FileTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;

  bool operator==(const FileTime&) const = default;
};

// One attribute of a start tag: the name as written, the value unescaped.
struct XmlAttr {
  std::string name;
  std::string value;

  bool operator==(const XmlAttr&) const = default;
};

// {"app","preset","file","modified","entries":[{"device","kind","ch","num","path","node",
// "behaviour","option","choices"}],"error","inputs"}.
std::string resolume_midi_map_json(const ResolumeMidiMap& map);

// The map, from the cache while none of the files it came from changed, else read afresh.
ResolumeMidiMap resolume_midi_map_lookup();

// Reads the map from the first candidate folder with an active preset. Never fails: what went
// wrong is in `error`.
ResolumeMidiMap parse_midi_shortcuts();

// The folders that may hold the server's "Shortcuts" and "Preferences": only ORVA_RESOLUME_DIR
// when it is set and not blank, else "Resolume Arena" and then "Resolume Avenue" in each of the
// user's documents folders.
std::vector<std::filesystem::path> resolume_docs_dirs();

// The times the cache compares: each candidate folder's "activePresets.xml" and "midi.xml",
// then the preset file when `preset_file` is not empty.
std::vector<std::optional<FileTime>> resolume_map_file_times(
    const std::filesystem::path& preset_file);

// The last-write time, or none when the file cannot be examined.
std::optional<FileTime> file_modified_time(const std::filesystem::path& path);

// The active MIDI preset that "activePresets.xml" names, untrimmed: the first MidiShortcutPreset
// attribute of its first ShortcutPresetManager start tag; none when either is missing.
std::optional<std::string> read_active_preset(std::string_view text);

// The entries of a preset file's shortcuts, in file order. A shortcut begins at "<Shortcut " (with
// the blank) and runs to the next "</Shortcut>", or to the end of the text when none follows (a
// file cut short); one that names no MIDI message or no parameter path gives none.
std::vector<MidiShortcutEntry> read_midi_shortcuts(std::string_view text);

// The MIDI inputs of "midi.xml": the names of the devices between the first "<inputDevices" and
// the first "</inputDevices>", then the ports of those between the first "<controlSurfaces" and
// the first "</controlSurfaces>", trimmed, each once. A section whose end is missing or comes
// before its start gives nothing.
std::vector<std::string> read_midi_inputs(std::string_view text);

// The attribute text of every start tag called `name` (exact letter case), in document order:
// everything between the name and the closing ">", a self-closing tag's "/" included. The search
// stops at a tag that never closes.
std::vector<std::string_view> find_start_tags(std::string_view text, std::string_view name);

// The quoted attributes of one start tag's attribute text, in order of appearance. Only blanks
// may stand around "="; an unquoted value is not read, and the scan goes on after it.
std::vector<XmlAttr> parse_xml_attrs(std::string_view text);

// Appends the trimmed `text` unless it is empty or already listed.
void push_unique_trimmed(std::vector<std::string>& list, std::string_view text);

}  // namespace orv
