#include "main/dispatch.h"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_analyze/audio_analysis.h"
#include "audio_devices/audio_device_list.h"
#include "autosave/autosave.h"
#include "cue_sched/schedule_patch.h"
#include "cue_sched/schedule_slot.h"
#include "ltc_decode/ltc_live.h"
#include "ltc_decode/ltc_reader.h"
#include "main/app.h"
#include "base/json_read.h"
#include "base/json_record.h"
#include "base/json_write.h"
#include "main/mini_window.h"
#include "main/quit.h"
#include "main/reveal.h"
#include "main/session_light.h"
#include "main/ui_text.h"
#include "osc_engine/link_diag.h"
#include "osc_engine/osc_links.h"
#include "osc_engine/osc_listener.h"
#include "osc_engine/osc_sender.h"
#include "osc_engine/osc_stats.h"
#include "base/os.h"
#include "base/task_pool.h"
#include "project_io/audio_store.h"
#include "project_io/project_file.h"
#include "resolume_map/resolume_map.h"
#include "resolume_prefs/resolume_prefs.h"
#include "timecode/clock_thread.h"
#include "timecode/prefire.h"
#include "timecode/transport.h"

namespace orv {
namespace {

using Json = nlohmann::json;

// A missing or ill-typed argument: the call is rejected and the body does not run.
struct ArgError {
  std::string text;
};

// The named arguments of one call, read by the kinds of the command table.
class Args {
 public:
  Args(std::string_view command, const CommandCall& call) : command_(command), call_(call) {}

  std::string text(std::string_view key) { return take(key, jr::read_text(get(key))); }
  bool boolean(std::string_view key) { return take(key, jr::read_bool(get(key))); }
  uint16_t u16(std::string_view key) {
    return static_cast<uint16_t>(take(key, jr::read_u16(get(key))));
  }
  uint32_t u32(std::string_view key) {
    return static_cast<uint32_t>(take(key, jr::read_u32(get(key))));
  }
  uint64_t u64(std::string_view key) { return take(key, jr::read_u64(get(key))); }
  double number(std::string_view key) { return take(key, jr::read_f64(get(key))); }

  std::optional<bool> opt_bool(std::string_view key) {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return take(key, jr::read_bool(*v));
  }
  std::optional<std::string> opt_text(std::string_view key) {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return take(key, jr::read_text(*v));
  }
  std::optional<uint32_t> opt_u32(std::string_view key) {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return static_cast<uint32_t>(take(key, jr::read_u32(*v)));
  }

  std::vector<std::string> text_list(std::string_view key) {
    return take(key, jr::read_list<std::string>(get(key), jr::read_text));
  }
  std::vector<uint16_t> u16_list(std::string_view key) {
    return take(key, jr::read_list<uint16_t>(get(key), [](const Json& v) -> Result<uint16_t> {
                  auto r = jr::read_u16(v);
                  if (!r) return Error{r.error()};
                  return static_cast<uint16_t>(*r);
                }));
  }
  std::vector<uint8_t> byte_list(std::string_view key) {
    return take(key, jr::read_list<uint8_t>(get(key), read_byte));
  }
  std::vector<std::vector<uint8_t>> byte_lists(std::string_view key) {
    return take(key, jr::read_list<std::vector<uint8_t>>(get(key), [](const Json& v) {
                  return jr::read_list<uint8_t>(v, read_byte);
                }));
  }
  std::map<std::string, std::string> text_map(std::string_view key) {
    return take(key, jr::read_text_map(get(key)));
  }
  // A record argument; its own reader comes with the subsystem that owns it.
  const Json& record(std::string_view key) { return get(key); }
  // A record argument read by its field table.
  template <class R>
  R read(std::string_view key) {
    return take(key, read_record<R>(get(key)));
  }
  // An argument of any type with a reader of its own (a list of OscArg, say).
  template <class T>
  T value(std::string_view key) {
    return take(key, read_value<T>(get(key)));
  }

 private:
  static Result<uint8_t> read_byte(const Json& v) {
    auto r = jr::read_u8(v);
    if (!r) return Error{r.error()};
    return static_cast<uint8_t>(*r);
  }

  const Json* find(std::string_view key) const {
    if (!call_.args.is_object()) return nullptr;  // a raw-body call has no keys
    auto it = call_.args.find(key);
    return it == call_.args.end() ? nullptr : &*it;
  }
  const Json& get(std::string_view key) const {
    const Json* v = find(key);
    if (!v) {
      throw ArgError{prefix(key) + "command " + std::string(command_) + " missing required key " +
                     std::string(key)};
    }
    return *v;
  }
  template <class T>
  T take(std::string_view key, Result<T> r) const {
    if (!r) throw ArgError{prefix(key) + r.error()};
    return std::move(r.value());
  }
  std::string prefix(std::string_view key) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: ";
  }

  std::string_view command_;
  const CommandCall& call_;
};

enum class Run { Sync, Task, TaskPool };

using Body = CmdResult (*)(Args&, CommandCall&);

struct Arm {
  std::string_view name;
  Run run;
  Body body;
};

CmdResult not_available(std::string_view name) {
  return Error{std::string(name) + " is not available yet"};
}

CmdResult json_bool(bool b) {
  return json_answer(b ? "true" : "false");
}

AppHost& host() {
  AppHost* h = app_handle();
  if (!h) throw std::runtime_error("the application is not set up");
  return *h;
}

// A share of a stored payload, taken under the store's lock and read after it is released.
Result<AudioBytes> stored_audio(const std::string& id) {
  auto locked = lock_audio_store();
  const AudioEntry* entry = audio_store_get(locked.store, id);
  if (!entry) return Error{"no audio payload " + id};
  return entry->bytes;
}

std::span<const uint8_t> as_byte_span(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Both project dialogs offer one filter: project files, ".orvl" first.
FileDialogSpec project_dialog_spec(std::string title) {
  FileDialogSpec spec;
  spec.title = std::move(title);
  spec.filters.push_back({ui_text("native.projectFilter", "Orvalis Project"), {"orvl", "json"}});
  return spec;
}

// Arms whose subsystem is not built yet still read their arguments, so that a page sees the
// same argument errors it will see later.
#define ORV_PENDING(cmd, ...)              \
  [](Args& a, CommandCall&) -> CmdResult { \
    [[maybe_unused]] auto& args = a;       \
    __VA_ARGS__;                           \
    return not_available(cmd);             \
  }

// The command table. Each row decodes its arguments in table order, then runs its body.
const std::array<Arm, 91> kArms = {{
    // Application shell
    {"reveal_in_finder", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       auto path = a.text("path");
       auto r = reveal_in_finder(path);
       if (!r) return Error{r.error()};
       return null_answer();
     }},
    {"session_put_light", Run::Task,
     [](Args& a, CommandCall&) -> CmdResult {
       auto light = a.text("light");
       auto keep = a.text_list("keep");
       session_put_light(std::move(light), keep);
       return null_answer();
     }},
    {"session_get_light", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult {
       auto light = read_current_light();
       return light ? json_answer(json_quote(*light)) : null_answer();
     }},
    {"mini_toggle", Run::Task,
     [](Args& a, CommandCall&) -> CmdResult {
       auto show = a.opt_bool("show");
       auto r = mini_toggle(host(), show);
       if (!r) return Error{r.error()};
       return json_bool(*r);
     }},
    {"mini_is_open", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult { return json_bool(mini_is_open(host())); }},
    {"mini_state", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       // The state travels as one JSON string that the mini window parses.
       return json_answer(json_quote(mini_state(a.u64("seq"))));
     }},
    {"mini_set_state", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       mini_set_state(a.text("json"));
       return null_answer();
     }},
    {"mini_edit", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       mini_edit(host(), a.text("json"));
       return null_answer();
     }},
    {"mini_cmd", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       mini_cmd(host(), a.text("action"));
       return null_answer();
     }},
    {"confirm_quit", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult {
       confirm_quit(host());
       return null_answer();
     }},
    {"quit_ack", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult {
       quit_ack();
       return null_answer();
     }},
    {"set_ui_strings", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       set_ui_strings(a.text_map("strings"));
       return null_answer();
     }},
    // OSC engine
    {"osc_send", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       auto host_text = a.text("host");
       auto port = a.u16("port");
       auto address = a.text("address");
       auto args = a.value<std::vector<OscArg>>("args");
       auto size = send_osc(host_text, port, address, args);
       if (!size) return Error{size.error()};
       return json_answer(std::to_string(*size));
     }},
    {"osc_start_listener", Run::Task,
     [](Args& a, CommandCall&) -> CmdResult {
       auto port = a.u16("port");
       if (auto error = osc_start_listener(host(), port)) return Error{*error};
       return null_answer();
     }},
    {"osc_res_listen", Run::TaskPool,
     [](Args& a, CommandCall&) -> CmdResult {
       auto port = a.u16("port");
       auto r = osc_res_listen(host(), port);
       if (!r) return Error{r.error()};
       return json_answer(std::to_string(*r));
     }},
    {"osc_set_forward", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       osc_forward_on.store(a.boolean("on"));
       return null_answer();
     }},
    {"osc_sources", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult { return json_answer(osc_sources_json()); }},
    {"rec_osc_set", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       osc_record_on.store(a.boolean("on"));
       return null_answer();
     }},
    {"osc_status", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult { return json_answer(osc_status_json()); }},
    {"osc_targets_status", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult { return json_answer(osc_targets_status_json()); }},
    {"osc_route_check", Run::TaskPool,
     [](Args& a, CommandCall&) -> CmdResult {
       auto target = a.text("host");
       // The interface asks this for every target; a failure answers the empty route.
       RouteInfo route;
       try {
         route = route_check(target);
       } catch (...) {
         route = RouteInfo{};
       }
       std::string out;
       write_route_json(route, out);
       return json_answer(std::move(out));
     }},
    {"osc_discover", Run::TaskPool,
     [](Args& a, CommandCall&) -> CmdResult {
       auto hosts = a.text_list("hosts");
       auto ports = a.u16_list("ports");
       return json_answer(discover_json(discover_resolume(hosts, ports)));
     }},
    {"osc_link_test", Run::TaskPool,
     [](Args& a, CommandCall&) -> CmdResult {
       auto target = a.text("host");
       auto port = a.u16("port");
       return json_answer(link_test_json(link_test(target, port)));
     }},
    {"resolume_osc_prefs", Run::TaskPool,
     [](Args&, CommandCall&) -> CmdResult {
       // The interface polls this; an unexpected failure answers "not found", never an error.
       ResolumePrefs prefs;
       try {
         prefs = resolume_prefs_lookup(os::documents_dir());
       } catch (...) {
         prefs = ResolumePrefs{};
       }
       return json_answer(resolume_prefs_json(prefs));
     }},
    {"resolume_midi_map", Run::TaskPool,
     [](Args&, CommandCall&) -> CmdResult {
       // An unexpected failure answers the empty map, never an error.
       ResolumeMidiMap map;
       try {
         map = resolume_midi_map_lookup();
       } catch (...) {
         map = ResolumeMidiMap{};
       }
       return json_answer(resolume_midi_map_json(map));
     }},
    // Cue schedule
    {"ltc_set_schedule", Run::Task,
     [](Args& a, CommandCall&) -> CmdResult {
       auto schedule = a.read<Schedule>("schedule");
       return json_answer(std::to_string(ltc_set_schedule(std::move(schedule))));
     }},
    {"ltc_patch_schedule", Run::Task,
     [](Args& a, CommandCall&) -> CmdResult {
       auto r = apply_schedule_patch(a.read<SchedPatch>("patch"));
       if (!r) return Error{r.error()};
       return json_answer(std::to_string(*r));
     }},
    {"ltc_clear_schedule", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult {
       ltc_clear_schedule();
       return null_answer();
     }},
    {"sched_forget", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       sched_forget(a.text_list("ids"));
       return null_answer();
     }},
    // Clock and cue engine
    {"sched_prefire", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       sched_prefire(a.text_list("ids"));
       return null_answer();
     }},
    {"tc_start", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult {
       if (auto failure = tc_start(app_handle())) return Error{std::move(*failure)};
       return null_answer();
     }},
    {"tc_stop", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult {
       tc_stop();
       return null_answer();
     }},
    {"tc_seek", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       auto frame = a.u64("frame");
       auto scrub = a.opt_bool("scrub");
       tc_seek(frame, scrub);
       return null_answer();
     }},
    {"tc_set_fps", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       tc_set_fps(a.u32("fps"));
       return null_answer();
     }},
    {"tc_set_offset", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       tc_set_offset(a.u64("frames"));
       return null_answer();
     }},
    // Audio input and LTC
    {"ltc_set_comp", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       ltc_set_comp(a.number("ms"));
       return null_answer();
     }},
    {"ltc_measure", Run::TaskPool, ORV_PENDING("ltc_measure", a.record("req"))},
    {"scope_set", Run::Sync,
     ORV_PENDING("scope_set", a.boolean("on"), a.text("device"), a.text("channel"))},
    {"scope_get", Run::Sync, ORV_PENDING("scope_get")},
    {"ltc_start_read", Run::TaskPool,
     [](Args& a, CommandCall&) -> CmdResult {
       auto cfg = a.read<LtcConfig>("cfg");
       auto emit = [](std::string_view event, std::string payload) {
         emit_event(event, std::move(payload));
       };
       auto report = ltc_start_read(cfg, emit);
       if (!report) return Error{report.error()};
       return json_answer(ltc_start_report_json(*report));
     }},
    {"ltc_stop", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult {
       stop_ltc_reader();
       return null_answer();
     }},
    {"ltc_status", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult {
       const LtcReaderStatus status = ltc_reader_status();
       return json_answer(std::string("[") + (status.running ? "true" : "false") + "," +
                          (status.signal ? "true" : "false") + "]");
     }},
    {"audio_list_devices", Run::TaskPool,
     [](Args&, CommandCall&) -> CmdResult {
       return json_answer(audio_device_list_json(list_audio_devices()));
     }},
    // MIDI and companion links
    {"midi_list", Run::Sync, ORV_PENDING("midi_list")},
    {"midi_set_enabled", Run::Sync, ORV_PENDING("midi_set_enabled", a.boolean("on"))},
    {"midi_inject", Run::Sync, ORV_PENDING("midi_inject", a.text("port"), a.byte_list("bytes"))},
    {"midi_out_list", Run::Sync, ORV_PENDING("midi_out_list")},
    {"touchosc_read", Run::TaskPool, ORV_PENDING("touchosc_read", a.text("path"))},
    {"touchosc_modified", Run::Sync, ORV_PENDING("touchosc_modified", a.text("path"))},
    {"touchosc_pick", Run::Task, ORV_PENDING("touchosc_pick")},
    {"touchosc_listen", Run::Sync, ORV_PENDING("touchosc_listen", a.boolean("on"))},
    {"touchosc_lights", Run::TaskPool,
     ORV_PENDING("touchosc_lights", a.text("device"), a.byte_lists("msgs"))},
    {"bpm_link_state", Run::Sync, ORV_PENDING("bpm_link_state", a.text("json"))},
    {"bpm_link_linked", Run::Sync, ORV_PENDING("bpm_link_linked")},
    {"pad_link_status", Run::Sync, ORV_PENDING("pad_link_status")},
    {"pad_link_pads", Run::Sync, ORV_PENDING("pad_link_pads")},
    {"pad_link_light", Run::Sync, ORV_PENDING("pad_link_light", a.text("key"), a.boolean("on"))},
    {"pad_link_dark", Run::Sync, ORV_PENDING("pad_link_dark")},
    // Project storage and audio library
    {"save_project_file", Run::TaskPool,
     [](Args& a, CommandCall&) -> CmdResult {
       auto path = a.text("path");
       auto light = a.text("light");
       auto reply = save_project_file(path, light);
       if (!reply) return Error{reply.error()};
       return json_answer(std::move(*reply));
     }},
    {"read_project_file", Run::TaskPool,
     [](Args& a, CommandCall&) -> CmdResult {
       auto text = read_project_file(a.text("path"));
       if (!text) return Error{text.error()};
       return json_answer(json_quote(*text));
     }},
    {"save_dialog", Run::Task,
     [](Args& a, CommandCall&) -> CmdResult {
       auto default_name = a.opt_text("defaultName");
       FileDialogSpec spec = project_dialog_spec(
           ui_text("native.saveAsTitle", "Save Orvalis Project As\u2026"));
       spec.default_name = default_name.value_or("Untitled Workspace.orvl");
       auto path = host().save_file_dialog(spec);
       return json_answer(json_quote(path.value_or("")));
     }},
    {"open_dialog", Run::Task,
     [](Args&, CommandCall&) -> CmdResult {
       auto path = host().open_file_dialog(
           project_dialog_spec(ui_text("native.openTitle", "Open Orvalis Project")));
       return json_answer(json_quote(path.value_or("")));
     }},
    {"pending_open_path", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult {
       auto path = take_pending_open_file();
       return path ? json_answer(json_quote(*path)) : null_answer();
     }},
    {"audio_begin", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       auto mime = a.text("mime");
       auto size = a.u64("size");
       auto id = audio_begin(std::move(mime), size);
       if (!id) return Error{id.error()};
       return json_answer(json_quote(*id));
     }},
    {"audio_chunk", Run::Task, [](Args&, CommandCall& call) -> CmdResult {
       auto upload = call.header("x-upload");
       if (!upload || !std::all_of(upload->begin(), upload->end(), [](char c) {
             return c == '\t' || (c >= 32 && c <= 126);
           })) {
         return Error{"missing x-upload header"};
       }
       // Raw bytes are appended straight from the request; the JSON array form is for
       // callers that cannot send raw bytes.
       std::string decoded;
       if (!call.body) {
         auto list = jr::read_list<uint8_t>(call.args, [](const Json& v) -> Result<uint8_t> {
           auto r = jr::read_u8(v);
           if (!r) return Error{r.error()};
           return static_cast<uint8_t>(*r);
         });
         if (!list) return Error{"bad body: " + list.error()};
         decoded.assign(list->begin(), list->end());
       }
       auto total = audio_chunk(*upload, call.body ? std::string_view(*call.body) : decoded);
       if (!total) return Error{total.error()};
       return json_answer(std::to_string(*total));
     }},
    {"audio_end", Run::TaskPool,
     [](Args& a, CommandCall&) -> CmdResult {
       auto upload = a.text("upload");
       auto size = a.u64("size");
       auto id = audio_end(upload, size);
       if (!id) return Error{id.error()};
       return json_answer(json_quote(*id));
     }},
    {"audio_abort", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       audio_abort(a.text("upload"));
       return null_answer();
     }},
    {"audio_get", Run::Task,
     [](Args& a, CommandCall&) -> CmdResult {
       auto id = a.text("id");
       AudioBytes bytes;
       {
         auto locked = lock_audio_store();
         if (const AudioEntry* entry = audio_store_get(locked.store, id)) bytes = entry->bytes;
       }
       if (!bytes) return Error{"no audio payload " + id};
       return bytes_answer(*bytes);  // copied after the lock is released
     }},
    {"audio_info", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       auto id = a.text("id");
       std::string mime;
       uint64_t size = 0;
       {
         auto locked = lock_audio_store();
         const AudioEntry* entry = audio_store_get(locked.store, id);
         if (!entry) return null_answer();
         mime = entry->mime;
         size = entry->bytes->size();
       }
       std::string out;
       JsonObj obj(out);
       json_field_str(obj, "mime", mime);
       json_field_u64(obj, "size", size);
       obj.end();
       return json_answer(std::move(out));
     }},
    {"audio_analyze", Run::TaskPool,
     [](Args& a, CommandCall&) -> CmdResult {
       auto id = a.text("id");
       auto peaks = a.opt_u32("peaks");
       auto bytes = stored_audio(id);
       if (!bytes) return Error{bytes.error()};
       return json_answer(audio_analysis_json(analyze_audio(as_byte_span(**bytes), peaks)));
     }},
    {"audio_wave", Run::TaskPool,
     [](Args& a, CommandCall&) -> CmdResult {
       auto id = a.text("id");
       auto t0 = a.number("t0");
       auto t1 = a.number("t1");
       auto cols = a.u32("cols");
       auto bytes = stored_audio(id);
       if (!bytes) return Error{bytes.error()};
       auto columns = wave_columns(as_byte_span(**bytes), t0, t1, cols);
       return bytes_answer(std::string(columns.begin(), columns.end()));
     }},
    {"autosave_put_state", Run::Sync,
     [](Args& a, CommandCall&) -> CmdResult {
       autosave_put_state(a.text("state"));
       return null_answer();
     }},
    {"autosave_load", Run::TaskPool,
     [](Args&, CommandCall&) -> CmdResult {
       // The restore never rejects: whatever goes wrong ends in no show.
       try {
         return json_answer(restored_show_json(load_autosave()));
       } catch (...) {
         return null_answer();
       }
     }},
    {"autosave_load_state", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult {
       auto state = autosave_load_state();
       return state ? json_answer(json_quote(*state)) : null_answer();
     }},
    {"autosave_boot_ok", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult {
       autosave_boot_ok();
       return null_answer();
     }},
    {"autosave_flush", Run::TaskPool,
     [](Args&, CommandCall&) -> CmdResult {
       bool idle = false;
       try {
         idle = wait_autosave_idle(std::chrono::seconds(8));
       } catch (...) {
         idle = false;
       }
       return json_bool(idle);
     }},
    {"autosave_status", Run::Sync,
     [](Args&, CommandCall&) -> CmdResult {
       return json_answer(autosave_status_json(autosave_status()));
     }},
    // Remote web access and diagnostics
    {"web_start", Run::TaskPool, ORV_PENDING("web_start", a.u16("port"))},
    {"web_stop", Run::Sync, ORV_PENDING("web_stop")},
    {"web_selftest", Run::TaskPool, ORV_PENDING("web_selftest", a.u16("port"))},
    {"web_local_ip", Run::Sync, ORV_PENDING("web_local_ip")},
    {"web_list_ips", Run::Sync, ORV_PENDING("web_list_ips")},
    {"web_diag", Run::TaskPool, ORV_PENDING("web_diag")},
    {"web_fix_firewall", Run::TaskPool, ORV_PENDING("web_fix_firewall")},
    {"web_poll_commands", Run::Sync, ORV_PENDING("web_poll_commands")},
    {"web_set_state", Run::Sync, ORV_PENDING("web_set_state", a.text("json"))},
    // Backup machine
    {"backup_get_config", Run::Sync, ORV_PENDING("backup_get_config")},
    {"backup_set_config", Run::Sync, ORV_PENDING("backup_set_config", a.record("config"))},
    {"backup_status", Run::Sync, ORV_PENDING("backup_status")},
    {"backup_applied", Run::Sync, ORV_PENDING("backup_applied", a.text("sh"), a.text("from"))},
    {"backup_set_folder", Run::Sync, ORV_PENDING("backup_set_folder", a.opt_text("folder"))},
}};

#undef ORV_PENDING

// The arms ordered by name length, so that a lookup compares only names of the caller's length.
struct LengthIndex {
  std::array<const Arm*, 91> by_length{};
  LengthIndex() {
    for (size_t i = 0; i < kArms.size(); ++i) by_length[i] = &kArms[i];
    std::stable_sort(by_length.begin(), by_length.end(),
                     [](const Arm* l, const Arm* r) { return l->name.size() < r->name.size(); });
  }
};

constexpr size_t kMinNameLength = 7;
constexpr size_t kMaxNameLength = 19;

const Arm* find_arm(std::string_view name) {
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return nullptr;
  static const LengthIndex index;
  auto first =
      std::lower_bound(index.by_length.begin(), index.by_length.end(), name.size(),
                       [](const Arm* arm, size_t length) { return arm->name.size() < length; });
  for (auto it = first; it != index.by_length.end() && (*it)->name.size() == name.size(); ++it) {
    if ((*it)->name == name) return *it;
  }
  return nullptr;
}

// Decodes, runs and answers; every path answers exactly once.
void run_arm(const Arm& arm, CommandCall& call) {
  try {
    Args args(arm.name, call);
    CmdResult result = arm.body(args, call);
    if (!result) {
      call.reply.reject(result.error());
    } else if (result->raw_bytes) {
      call.reply.bytes(std::move(result->data));
    } else {
      call.reply.json(std::move(result->data));
    }
  } catch (const ArgError& e) {
    call.reply.reject(e.text);
  } catch (const std::exception& e) {
    // An unexpected failure never ends the program; the page hears of it.
    call.reply.reject(arm.run == Run::Sync ? std::string(arm.name) + " failed: " + e.what()
                                           : std::string("task failed: ") + e.what());
  } catch (...) {
    call.reply.reject(arm.run == Run::Sync ? std::string(arm.name) + " failed"
                                           : std::string("task failed: unknown error"));
  }
}

}  // namespace

bool is_command_name(std::string_view name) {
  return find_arm(name) != nullptr;
}

bool dispatch_command(CommandCall& call) {
  const Arm* arm = find_arm(call.name);
  if (!arm) return false;
  if (arm->run == Run::Sync) {
    run_arm(*arm, call);
  } else {
    auto owned = std::make_shared<CommandCall>(std::move(call));
    spawn_task([arm, owned] { run_arm(*arm, *owned); });
  }
  return true;
}

}  // namespace orv
