// libFuzzer target: arbitrary bytes read as the video server's XML files (OSC preferences, the
// active preset list, a MIDI shortcut preset, the MIDI device list). Whatever is read must keep
// the promises the records make, and the replies must render.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "resolume_map/resolume_map.h"
#include "resolume_prefs/resolume_prefs.h"

namespace {

void check(bool promise) {
  if (!promise) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto prefs = orv::read_osc_prefs_text(text, "Arena")) {
    check(prefs->found && prefs->input_port != 0);
    check(orv::first_code_points(prefs->out_host, 120).size() == prefs->out_host.size());
    check(!orv::resolume_prefs_json(*prefs).empty());
  }

  orv::ResolumeMidiMap map;
  if (auto preset = orv::read_active_preset(text)) map.preset = *preset;
  map.entries = orv::read_midi_shortcuts(text);
  for (const auto& e : map.entries) {
    check(!e.path.empty() && e.path.front() == '/');
    check(e.ch >= 1 && e.ch <= 16 && e.num <= 127);
    check(e.kind == "note" || e.kind == "cc" || e.kind == "pc" || e.kind == "pb" ||
          e.kind == "other");
  }
  map.inputs = orv::read_midi_inputs(text);
  for (size_t i = 0; i < map.inputs.size(); ++i) {
    const auto& input = map.inputs[i];
    check(!input.empty() && orv::trim_white_space(input) == input);
    check(std::count(map.inputs.begin(), map.inputs.end(), input) == 1);
  }
  check(!orv::resolume_midi_map_json(map).empty());
  return 0;
}
