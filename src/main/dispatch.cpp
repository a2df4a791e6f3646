/*
 * Maps the command names a page may call to the code that carries them out. dispatch_command finds
 * the name's row in a table built at compile time and runs it through run_arm, either at once on
 * the calling thread or as a pool task. The row's body takes its arguments from an Args object,
 * which holds it to the keys the row declares, then calls the subsystem that does the work and
 * returns a result or an error. run_arm turns that outcome, or an exception, into the answer. The
 * same rows feed command_signatures and probe_command_reads, so arguments are declared in one
 * place.
 */
#include "main/dispatch.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "audio_analyze/audio_analysis.h"
#include "audio_devices/audio_device_list.h"
#include "audio_probe/measure.h"
#include "audio_probe/scope_state.h"
#include "autosave/autosave.h"
#include "backup/config.h"
#include "backup/show_fetch.h"
#include "backup/status.h"
#include "base/json_read.h"
#include "base/json_record.h"
#include "base/json_write.h"
#include "base/os.h"
#include "base/task_pool.h"
#include "bpm_link/bpm_link.h"
#include "cue_sched/schedule_patch.h"
#include "cue_sched/schedule_slot.h"
#include "ltc_decode/ltc_reader.h"
#include "main/app.h"
#include "main/mini_window.h"
#include "main/quit.h"
#include "main/reveal.h"
#include "main/session_light.h"
#include "main/ui_text.h"
#include "midi/midi_out.h"
#include "midi/midi_watcher.h"
#include "music_play/music_player.h"
#include "osc_engine/link_diag.h"
#include "osc_engine/osc_links.h"
#include "osc_engine/osc_listener.h"
#include "osc_engine/osc_sender.h"
#include "osc_engine/osc_stats.h"
#include "pad_link/pad_link.h"
#include "project_io/audio_store.h"
#include "project_io/project_file.h"
#include "resolume_map/resolume_map.h"
#include "resolume_prefs/resolume_prefs.h"
#include "timecode/clock_thread.h"
#include "timecode/ltc_live.h"
#include "timecode/prefire.h"
#include "timecode/transport.h"
#include "touchosc/touchosc_layout.h"
#include "web_server/net_interfaces.h"
#include "web_server/remote_actions.h"
#include "web_server/web_diag.h"
#include "web_server/web_server.h"

namespace orv {
namespace {

using Json = nlohmann::json;

// A missing or ill-typed argument: the call is rejected and the body does not run.
struct ArgError {
  // Sent to the page as it stands, so it has to name the key and the command by itself. The type
  // does not derive from std::exception, which is why run_arm has a handler of its own for it.
  std::string text;
};

// Ends a probe of a body's reads (see probe_command_reads).
struct ProbeEnd {};

// The first blank-separated word of `rest`, which is advanced past it.
constexpr std::string_view take_word(std::string_view& rest) {
  // With "light keep" the first call answers "light" and leaves " keep"; the second skips the
  // blank, answers "keep" and leaves nothing; a third answers an empty word, which callers take as
  // the end of the list.
  const size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  // When no blank follows, find answers npos, the largest size_t, and min turns it into the length
  // of what is left, so the last word runs to the end of the view.
  const size_t end = std::min(rest.find(' '), rest.size());
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

// The named arguments of one call, read by the kinds of the command table. Each read must be
// the next of the keys the command's row declares, so that the table states every command's
// arguments truthfully.
class Args {
 public:
  // `probe`, when given, collects the keys read instead of reading the call: every read answers
  // an empty value, and the read of the last declared key (or of any undeclared one) ends the
  // body with ProbeEnd.
  Args(std::string_view command, std::string_view declared_keys, const CommandCall& call,
       std::vector<std::string>* probe = nullptr)
      : command_(command), keys_left_(declared_keys), call_(call), probe_(probe) {}

  // The pattern of the required readers: claim checks the key against the row, get finds the value
  // or throws, and take unwraps the decoded value or throws. claim has to come first, because a
  // probe's call carries no arguments and get would end it with an ArgError.
  std::string text(std::string_view key) {
    if (claim(key)) return {};
    return take(key, jr::read_text(get(key)));
  }
  bool boolean(std::string_view key) {
    if (claim(key)) return {};
    return take(key, jr::read_bool(get(key)));
  }
  uint16_t u16(std::string_view key) {
    if (claim(key)) return {};
    return static_cast<uint16_t>(take(key, jr::read_u16(get(key))));
  }
  uint32_t u32(std::string_view key) {
    if (claim(key)) return {};
    return static_cast<uint32_t>(take(key, jr::read_u32(get(key))));
  }
  uint64_t u64(std::string_view key) {
    if (claim(key)) return {};
    return take(key, jr::read_u64(get(key)));
  }
  double number(std::string_view key) {
    if (claim(key)) return {};
    return take(key, jr::read_f64(get(key)));
  }

  // An absent key and a null one both answer nullopt, so {} and {"show":null} mean the same to a
  // body. A value that is present but refused by its reader still rejects the call; it does not
  // count as absent.
  std::optional<bool> opt_bool(std::string_view key) {
    if (claim(key)) return std::nullopt;
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return take(key, jr::read_bool(*v));
  }
  std::optional<std::string> opt_text(std::string_view key) {
    if (claim(key)) return std::nullopt;
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return take(key, jr::read_text(*v));
  }
  std::optional<uint32_t> opt_u32(std::string_view key) {
    if (claim(key)) return std::nullopt;
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return static_cast<uint32_t>(take(key, jr::read_u32(*v)));
  }

  // A file or folder path. A NUL character is refused: the system would take it for the end
  // of the path, so that "show.orvl\0.bak" would name show.orvl.
  std::string path(std::string_view key) {
    if (claim(key)) return {};
    return take(key, read_path(get(key)));
  }
  std::optional<std::string> opt_path(std::string_view key) {
    if (claim(key)) return std::nullopt;
    const Json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    return take(key, read_path(*v));
  }

  std::vector<std::string> text_list(std::string_view key) {
    if (claim(key)) return {};
    return take(key, jr::read_list<std::string>(get(key), jr::read_text));
  }
  std::vector<uint16_t> u16_list(std::string_view key) {
    if (claim(key)) return {};
    return take(key, jr::read_list<uint16_t>(get(key), [](const Json& v) -> Result<uint16_t> {
                  auto r = jr::read_u16(v);
                  if (!r) return Error{r.error()};
                  return static_cast<uint16_t>(*r);
                }));
  }
  std::vector<uint8_t> byte_list(std::string_view key) {
    if (claim(key)) return {};
    return take(key, jr::read_list<uint8_t>(get(key), read_byte));
  }
  // The outer list holds messages and each inner list the bytes of one: [[1,2],[3]] becomes two
  // vectors, of two bytes and of one.
  std::vector<std::vector<uint8_t>> byte_lists(std::string_view key) {
    if (claim(key)) return {};
    return take(key, jr::read_list<std::vector<uint8_t>>(get(key), [](const Json& v) {
                  return jr::read_list<uint8_t>(v, read_byte);
                }));
  }
  std::map<std::string, std::string> text_map(std::string_view key) {
    if (claim(key)) return {};
    return take(key, jr::read_text_map(get(key)));
  }
  // A record argument; its own reader comes with the subsystem that owns it.
  const Json& record(std::string_view key) {
    // The result is a reference into the call's own arguments and is good only while the call
    // lives. A probe has no such value to point to, so it gets this static null instead of a
    // temporary that would dangle.
    static const Json kNothing;
    if (claim(key)) return kNothing;
    return get(key);
  }
  // A record argument read by its field table.
  template <class R>
  R read(std::string_view key) {
    // A probe needs a value without decoding one, so R must be default-constructible; the same
    // holds for T in value below.
    if (claim(key)) return R{};
    return take(key, read_record<R>(get(key)));
  }
  // An argument of any type with a reader of its own (a list of OscArg, say).
  template <class T>
  T value(std::string_view key) {
    if (claim(key)) return T{};
    return take(key, read_value<T>(get(key)));
  }

 private:
  // Holds the body to its declared keys, in order. True in a probe: the caller answers an
  // empty value instead of reading the call.
  bool claim(std::string_view key) {
    // Each read uses up one declared word, whether it matches or not, so order counts as well as
    // the name. With "host port address args", a body that reads port first is compared with host
    // and fails, although port is declared too.
    const std::string_view declared = take_word(keys_left_);
    if (probe_) {
      // Recorded before the test that follows, so that an undeclared key also appears in the
      // probe's list, where it differs from the row.
      probe_->emplace_back(key);
      // The body stops at its last declared key, before it does any work.
      if (key != declared || keys_left_.empty()) throw ProbeEnd{};
      // With "host port address args" the first three reads come here and the body goes on with
      // empty values; the fourth empties keys_left_ and has already thrown. A blank after the last
      // key of a row would keep keys_left_ from being empty, and the probed body would run on into
      // its work.
      return true;
    }
    // A mismatch is a mistake in the table or the body, not in the page's call, hence a
    // logic_error and no ArgError. run_arm still turns it into a rejection that carries this text.
    // Keys that a body leaves unread are not looked for here.
    if (key != declared) {
      throw std::logic_error(
          "the body reads key `" + std::string(key) + "` where its table row declares " +
          (declared.empty() ? "no more keys" : "`" + std::string(declared) + "`"));
    }
    return false;
  }

  static Result<std::string> read_path(const Json& v) {
    auto text = jr::read_text(v);
    // A failed read passes through with its own error, and only text that was read is searched. A
    // std::string may hold NUL characters, so find sees one at any position.
    if (text && text->find('\0') != std::string::npos) {
      return Error{"invalid value: a path with a NUL character, expected a path without one"};
    }
    return text;
  }

  static Result<uint8_t> read_byte(const Json& v) {
    auto r = jr::read_u8(v);
    if (!r) return Error{r.error()};
    return static_cast<uint8_t>(*r);
  }

  const Json* find(std::string_view key) const {
    if (!call_.args.is_object()) return nullptr;  // a raw-body call has no keys
    auto it = call_.args.find(key);
    // A pointer keeps two cases apart: nullptr for a key that is missing, and a JSON null that was
    // sent. get refuses only the first and leaves the second to the reader, while the optional
    // readers treat both as no value.
    return it == call_.args.end() ? nullptr : &*it;
  }
  const Json& get(std::string_view key) const {
    const Json* v = find(key);
    if (!v) {
      // For web_start without a port the page gets: invalid args `port` for command `web_start`:
      // command web_start missing required key port.
      throw ArgError{prefix(key) + "command " + std::string(command_) + " missing required key " +
                     std::string(key)};
    }
    return *v;
  }
  template <class T>
  T take(std::string_view key, Result<T> r) const {
    if (!r) throw ArgError{prefix(key) + r.error()};
    // r belongs to this function, so a long list or text can be moved out of it instead of being
    // copied.
    return std::move(r.value());
  }
  std::string prefix(std::string_view key) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: ";
  }

  std::string_view command_;
  // Shrinks by one word with each read, so an Args serves a single run of a body and cannot be
  // used again for another.
  std::string_view keys_left_;
  // Held by reference: the call has to outlive the Args and any reference that record hands out.
  const CommandCall& call_;
  std::vector<std::string>* probe_;
};

// Where a command's body runs: on the event-loop thread, or as a task on the pool.
enum class Run { Sync, Task };

using Body = CmdResult (*)(Args&, CommandCall&);

struct Arm {
  std::string_view name;
  // Has to be Task for a body that opens one of AppHost's dialogs, as touchosc_pick, save_dialog
  // and open_dialog do: they wait for the user and belong on a worker thread. The same goes for
  // AppHost's window calls that block. A Sync body holds up the event loop for as long as it runs.
  Run run;
  // The argument keys the body reads, blank-separated, in the order it reads them.
  std::string_view keys;
  // A plain function pointer, to which a lambda without captures converts, so that the table can
  // be constexpr. A body must read all its declared keys before it does any work:
  // probe_command_reads relies on the last read to stop it, and a body that skipped a key would go
  // on with empty values.
  Body body;
};

CmdResult json_bool(bool b) {
  return json_answer(b ? "true" : "false");
}

AppHost& host() {
  // Null until setup_app has run. The throw ends in run_arm, which rejects the call, so a command
  // that comes too early fails alone instead of following a null pointer.
  AppHost* h = app_handle();
  if (!h) throw std::runtime_error("the application is not set up");
  return *h;
}

// A share of a stored payload, taken under the store's lock and read after it is released.
Result<AudioBytes> stored_audio(const std::string& id) {
  // The lock is held until the function returns, and the returned share is made before locals are
  // destroyed, so it is taken while the store is still locked. The entry pointer itself is not to
  // be used beyond that point, which is why the bytes are handed out and not the entry.
  auto locked = lock_audio_store();
  const AudioEntry* entry = audio_store_get(locked.store, id);
  if (!entry) return Error{"no audio payload " + id};
  return entry->bytes;
}

std::span<const uint8_t> as_byte_span(const std::string& bytes) {
  // The span owns nothing, so the string has to stay alive while it is read. audio_analyze and
  // audio_wave keep their share in a local until their result is made.
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Both project dialogs offer one filter: project files, ".orvl" first.
FileDialogSpec project_dialog_spec(std::string title) {
  FileDialogSpec spec;
  spec.title = std::move(title);
  spec.filters.push_back({ui_text("native.projectFilter", "Orvalis Project"), {"orvl", "json"}});
  return spec;
}

// Where Save As opens: the folder the page names (the show's own, else the last one used) while
// it exists, else the Documents folder, else wherever the toolkit likes (never the process's
// working folder by choice).
std::string save_dialog_folder(const std::optional<std::string>& wanted) {
  // A relative path is refused, since it would be looked up in the process's working folder. The
  // error_code form of is_directory answers false for a folder that is gone or cannot be examined,
  // where the other form would throw and the dialog would not open at all.
  auto directory = [](const std::filesystem::path& path) {
    std::error_code error;
    return path.is_absolute() && std::filesystem::is_directory(path, error);
  };
  if (wanted && !wanted->empty() && directory(*wanted)) return *wanted;
  if (auto documents = os::documents_dir(); documents && directory(*documents)) {
    return documents->string();
  }
  return {};
}

// The command table. Each row names the command, where it runs and the argument keys its body
// reads; the body decodes those arguments in that order, then does its work.
constexpr Arm kArms[] = {
    // Application shell
    {"reveal_in_finder", Run::Sync, "path",
     [](Args& a, CommandCall&) -> CmdResult {
       auto path = a.path("path");
       if (Status revealed = reveal_in_finder(path); !revealed) return Error{revealed.error()};
       return null_answer();
     }},
    {"session_put_light", Run::Task, "light keep",
     [](Args& a, CommandCall&) -> CmdResult {
       auto light = a.text("light");
       auto keep = a.text_list("keep");
       session_put_light(std::move(light), keep);
       return null_answer();
     }},
    {"session_get_light", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       // The text is quoted into one JSON string, whatever it holds, and not put into the answer
       // as JSON of its own. Null stands for no text, which keeps it apart from an empty one.
       auto light = read_current_light();
       return light ? json_answer(json_quote(*light)) : null_answer();
     }},
    {"mini_toggle", Run::Task, "show",
     [](Args& a, CommandCall&) -> CmdResult {
       // Without show, mini_toggle gets nullopt, which is distinct from an explicit false.
       auto show = a.opt_bool("show");
       auto r = mini_toggle(host(), show);
       if (!r) return Error{r.error()};
       return json_bool(*r);
     }},
    {"mini_is_open", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult { return json_bool(mini_is_open(host())); }},
    {"mini_state", Run::Sync, "seq",
     [](Args& a, CommandCall&) -> CmdResult {
       // The state travels as one JSON string that the mini window parses.
       return json_answer(json_quote(mini_state(a.u64("seq"))));
     }},
    {"mini_set_state", Run::Sync, "json",
     [](Args& a, CommandCall&) -> CmdResult {
       mini_set_state(a.text("json"));
       return null_answer();
     }},
    {"mini_edit", Run::Sync, "json",
     [](Args& a, CommandCall&) -> CmdResult {
       // The argument first: the order in which a call's arguments are evaluated is the
       // compiler's, and a probe of the reads (probe_command_reads) has no host.
       const std::string json = a.text("json");
       mini_edit(host(), json);
       return null_answer();
     }},
    {"mini_cmd", Run::Sync, "action",
     [](Args& a, CommandCall&) -> CmdResult {
       std::string action = a.text("action");
       mini_cmd(host(), std::move(action));
       return null_answer();
     }},
    {"confirm_quit", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       confirm_quit(host());
       return null_answer();
     }},
    {"quit_ack", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       quit_ack();
       return null_answer();
     }},
    {"set_ui_strings", Run::Sync, "strings",
     [](Args& a, CommandCall&) -> CmdResult {
       set_ui_strings(a.text_map("strings"));
       return null_answer();
     }},
    // OSC engine
    {"osc_send", Run::Sync, "host port address args",
     [](Args& a, CommandCall&) -> CmdResult {
       // Each argument is read in a statement of its own: the reads must follow the row, and the
       // language does not fix the order in which the arguments of one call are evaluated. The
       // local is host_text because one called host would hide the host() function.
       auto host_text = a.text("host");
       auto port = a.u16("port");
       auto address = a.text("address");
       auto args = a.value<std::vector<OscArg>>("args");
       auto size = send_osc(host_text, port, address, args);
       if (!size) return Error{size.error()};
       return json_answer(std::to_string(*size));
     }},
    {"osc_start_listener", Run::Task, "port",
     [](Args& a, CommandCall&) -> CmdResult {
       auto port = a.u16("port");
       if (Status started = osc_start_listener(host(), port); !started) {
         return Error{started.error()};
       }
       return null_answer();
     }},
    {"osc_res_listen", Run::Task, "port",
     [](Args& a, CommandCall&) -> CmdResult {
       auto port = a.u16("port");
       auto r = osc_res_listen(host(), port);
       if (!r) return Error{r.error()};
       return json_answer(std::to_string(*r));
     }},
    {"osc_set_forward", Run::Sync, "on",
     [](Args& a, CommandCall&) -> CmdResult {
       osc_forward_on.store(a.boolean("on"));
       return null_answer();
     }},
    {"osc_sources", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult { return json_answer(osc_sources_json()); }},
    {"rec_osc_set", Run::Sync, "on",
     [](Args& a, CommandCall&) -> CmdResult {
       osc_record_on.store(a.boolean("on"));
       return null_answer();
     }},
    {"osc_status", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult { return json_answer(osc_status_json()); }},
    {"osc_targets_status", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult { return json_answer(osc_targets_status_json()); }},
    {"osc_route_check", Run::Task, "host",
     [](Args& a, CommandCall&) -> CmdResult {
       // This read stays outside the try. Inside it, catch (...) would swallow the ArgError of a
       // missing host and answer the empty route to a malformed call, and it would swallow
       // ProbeEnd as well.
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
    {"osc_discover", Run::Task, "hosts ports",
     [](Args& a, CommandCall&) -> CmdResult {
       auto hosts = a.text_list("hosts");
       auto ports = a.u16_list("ports");
       return json_answer(discover_json(discover_resolume(hosts, ports)));
     }},
    {"osc_link_test", Run::Task, "host port",
     [](Args& a, CommandCall&) -> CmdResult {
       auto target = a.text("host");
       auto port = a.u16("port");
       return json_answer(link_test_json(link_test(target, port)));
     }},
    {"resolume_osc_prefs", Run::Task, "",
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
    {"resolume_midi_map", Run::Task, "",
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
    {"ltc_set_schedule", Run::Task, "schedule",
     [](Args& a, CommandCall&) -> CmdResult {
       auto schedule = a.read<Schedule>("schedule");
       return json_answer(std::to_string(ltc_set_schedule(std::move(schedule))));
     }},
    {"ltc_patch_schedule", Run::Task, "patch",
     [](Args& a, CommandCall&) -> CmdResult {
       // The patch is decoded in full before apply_schedule_patch is entered, so one that cannot
       // be read is rejected without any part of it being applied.
       auto r = apply_schedule_patch(a.read<SchedPatch>("patch"));
       if (!r) return Error{r.error()};
       return json_answer(std::to_string(*r));
     }},
    {"ltc_clear_schedule", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       ltc_clear_schedule();
       return null_answer();
     }},
    {"sched_forget", Run::Sync, "ids",
     [](Args& a, CommandCall&) -> CmdResult {
       sched_forget(a.text_list("ids"));
       return null_answer();
     }},
    // Clock and cue engine
    {"sched_prefire", Run::Sync, "ids",
     [](Args& a, CommandCall&) -> CmdResult {
       sched_prefire(a.text_list("ids"));
       return null_answer();
     }},
    {"tc_start", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       if (Status started = tc_start(app_handle()); !started) return Error{started.error()};
       return null_answer();
     }},
    {"tc_stop", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       // A stop takes two calls: first the clock itself, then the music player, whose songs are
       // heard in step with it. Another path that stops the clock has to consider both.
       tc_stop();
       music_clock_stopped();
       return null_answer();
     }},
    {"tc_seek", Run::Sync, "frame scrub",
     [](Args& a, CommandCall&) -> CmdResult {
       // frame is required, scrub is not: without it tc_seek gets nullopt and can tell a page that
       // said nothing from one that said false.
       auto frame = a.u64("frame");
       auto scrub = a.opt_bool("scrub");
       tc_seek(frame, scrub);
       return null_answer();
     }},
    {"tc_set_fps", Run::Sync, "fps",
     [](Args& a, CommandCall&) -> CmdResult {
       tc_set_fps(a.u32("fps"));
       return null_answer();
     }},
    {"tc_set_offset", Run::Sync, "frames",
     [](Args& a, CommandCall&) -> CmdResult {
       tc_set_offset(a.u64("frames"));
       return null_answer();
     }},
    // Audio input and LTC
    {"ltc_set_comp", Run::Sync, "ms",
     [](Args& a, CommandCall&) -> CmdResult {
       ltc_set_comp(a.number("ms"));
       return null_answer();
     }},
    {"ltc_measure", Run::Task, "req",
     [](Args& a, CommandCall&) -> CmdResult {
       // A req that cannot be read is rejected here, before any measuring starts; a measurement
       // that fails is rejected further down with its own error text.
       auto req = a.read<MeasureReq>("req");
       auto reply = run_ltc_measure(req);
       if (!reply) return Error{reply.error()};
       return json_answer(measure_reply_json(*reply));
     }},
    {"scope_set", Run::Sync, "on device channel",
     [](Args& a, CommandCall&) -> CmdResult {
       // All three keys are required whatever on says, so a call that only switches the scope off
       // still has to send device and channel.
       auto on = a.boolean("on");
       auto device = a.text("device");
       auto channel = a.text("channel");
       scope_set(on, std::move(device), std::move(channel));
       return null_answer();
     }},
    {"scope_get", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult { return json_answer(scope_result_json(scope_get())); }},
    {"ltc_start_read", Run::Task, "cfg",
     [](Args& a, CommandCall&) -> CmdResult {
       auto cfg = a.read<LtcConfig>("cfg");
       // Captures nothing, so it refers to no local of this body and stays usable after the body
       // has returned, should the reader go on emitting from elsewhere.
       auto emit = [](std::string_view event, std::string payload) {
         emit_event(event, std::move(payload));
       };
       auto report = ltc_start_read(cfg, emit);
       if (!report) return Error{report.error()};
       return json_answer(ltc_start_report_json(*report));
     }},
    {"ltc_stop", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       stop_ltc_reader();
       return null_answer();
     }},
    {"ltc_status", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       // Read once, so that both flags come from the same status. The answer is a pair in fixed
       // order, running and then signal: "[true,false]" is a reader that runs without a signal.
       const LtcReaderStatus status = ltc_reader_status();
       return json_answer(std::string("[") + (status.running ? "true" : "false") + "," +
                          (status.signal ? "true" : "false") + "]");
     }},
    {"audio_list_devices", Run::Task, "",
     [](Args&, CommandCall&) -> CmdResult {
       return json_answer(audio_device_list_json(list_audio_devices()));
     }},
    // MIDI and companion links
    {"midi_list", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult { return json_answer(midi_list_json()); }},
    {"midi_set_enabled", Run::Sync, "on",
     [](Args& a, CommandCall&) -> CmdResult {
       midi_set_enabled(a.boolean("on"));
       return null_answer();
     }},
    {"midi_inject", Run::Sync, "port bytes",
     [](Args& a, CommandCall&) -> CmdResult {
       auto port = a.text("port");
       auto bytes = a.byte_list("bytes");
       // A false from midi_inject is an ordinary answer, not a rejection; the page has to look at
       // the value.
       return json_bool(midi_inject(port, bytes));
     }},
    {"midi_out_list", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       std::string out = "[";
       for (const auto& name : list_midi_outputs()) {
         // The opening bracket makes the length 1, so a comma goes in only once a name has been
         // written. No outputs give "[]"; names A and B give ["A","B"].
         if (out.size() > 1) out += ',';
         json_write_str(out, name);
       }
       return json_answer(out + "]");
     }},
    {"touchosc_read", Run::Task, "path",
     [](Args& a, CommandCall&) -> CmdResult {
       auto layout = read_touchosc_layout(a.path("path"));
       if (!layout) return Error{layout.error()};
       return json_answer(touchosc_layout_json(*layout));
     }},
    {"touchosc_modified", Run::Sync, "path",
     [](Args& a, CommandCall&) -> CmdResult {
       return json_answer(std::to_string(touchosc_modified(a.path("path"))));
     }},
    {"touchosc_pick", Run::Task, "",
     [](Args&, CommandCall&) -> CmdResult {
       FileDialogSpec spec;
       spec.title = ui_text("native.toscTitle", "Open a TouchOSC layout");
       spec.filters.push_back({ui_text("native.toscFilter", "TouchOSC layout"), {"tosc", "xml"}});
       // Blocks this worker until the user has answered. A cancelled dialog is no error: it
       // answers the empty string, as save_dialog and open_dialog do too.
       auto path = host().open_file_dialog(spec);
       return json_answer(json_quote(path.value_or("")));
     }},
    {"touchosc_listen", Run::Sync, "on",
     [](Args& a, CommandCall&) -> CmdResult {
       touchosc_listen(a.boolean("on"));
       return null_answer();
     }},
    {"touchosc_lights", Run::Task, "device msgs",
     [](Args& a, CommandCall&) -> CmdResult {
       auto device = a.text("device");
       auto msgs = a.byte_lists("msgs");
       auto sent = send_light_messages(process_light_outputs(), device, msgs);
       if (!sent) return Error{sent.error()};
       return json_answer(std::to_string(*sent));
     }},
    {"bpm_link_state", Run::Sync, "json",
     [](Args& a, CommandCall&) -> CmdResult {
       store_bpm_state_text(bpm_link_record(), a.text("json"));
       return null_answer();
     }},
    {"bpm_link_linked", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       return json_answer(bpm_link_linked_json(bpm_link_status(bpm_link_record())));
     }},
    {"pad_link_status", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       return json_answer(pad_link_status_json(pad_link_state()));
     }},
    {"pad_link_pads", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult { return json_answer(pad_link_pads(pad_link_state())); }},
    {"pad_link_light", Run::Sync, "key on",
     [](Args& a, CommandCall&) -> CmdResult {
       auto key = a.text("key");
       auto on = a.boolean("on");
       pad_link_light(pad_link_state(), key, on);
       return null_answer();
     }},
    {"pad_link_dark", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       pad_link_dark(pad_link_state());
       return null_answer();
     }},
    // Project storage and audio library
    {"save_project_file", Run::Task, "path light",
     [](Args& a, CommandCall&) -> CmdResult {
       auto path = a.path("path");
       auto light = a.text("light");
       auto reply = save_project_file(path, light);
       if (!reply) return Error{reply.error()};
       // The reply is JSON already and goes out unquoted. read_project_file below differs: it
       // quotes the file's text, so the page receives it as one string.
       return json_answer(std::move(*reply));
     }},
    {"read_project_file", Run::Task, "path",
     [](Args& a, CommandCall&) -> CmdResult {
       auto text = read_project_file(a.path("path"));
       if (!text) return Error{text.error()};
       return json_answer(json_quote(*text));
     }},
    {"save_dialog", Run::Task, "defaultName folder",
     [](Args& a, CommandCall&) -> CmdResult {
       // Both arguments are decoded before the dialog is prepared, so a folder that is ill-typed
       // or holds a NUL character rejects the call without a dialog appearing.
       auto default_name = a.opt_text("defaultName");
       auto folder = a.opt_path("folder");
       FileDialogSpec spec = project_dialog_spec(
           ui_text("native.saveAsTitle", "Save Orvalis Project As\u2026"));
       spec.default_name = default_name.value_or("Untitled Workspace.orvl");
       spec.folder = save_dialog_folder(folder);
       auto path = host().save_file_dialog(spec);
       return json_answer(json_quote(path.value_or("")));
     }},
    {"open_dialog", Run::Task, "",
     [](Args&, CommandCall&) -> CmdResult {
       auto path = host().open_file_dialog(
           project_dialog_spec(ui_text("native.openTitle", "Open Orvalis Project")));
       return json_answer(json_quote(path.value_or("")));
     }},
    {"pending_open_path", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       auto path = take_pending_open_file();
       // No waiting file answers null here, not the empty string with which the dialogs above
       // report that nothing was chosen.
       return path ? json_answer(json_quote(*path)) : null_answer();
     }},
    {"audio_begin", Run::Sync, "mime size",
     [](Args& a, CommandCall&) -> CmdResult {
       auto mime = a.text("mime");
       auto size = a.u64("size");
       // Opens an upload, which spans several calls: the id answered here is what audio_chunk
       // expects in its x-upload header and audio_end or audio_abort in their upload argument.
       // audio_end answers an id in its turn, by which the stored payload is then asked for.
       auto id = audio_begin(std::move(mime), size);
       if (!id) return Error{id.error()};
       return json_answer(json_quote(*id));
     }},
    {"audio_chunk", Run::Task, "", [](Args&, CommandCall& call) -> CmdResult {
       // The row declares no keys because the body of this command is the audio data itself; the
       // upload id has to travel in a header instead. Args is therefore not used, and the call is
       // read directly.
       auto upload = call.header("x-upload");
       // Accepts a tab and the printable ASCII range, 32 to 126. A byte of 128 or more fails
       // whether char is signed (it is negative then) or unsigned (it is above 126). Such a value
       // gets the same rejection as an absent header.
       if (!upload || !std::all_of(upload->begin(), upload->end(), [](char c) {
             return c == '\t' || (c >= 32 && c <= 126);
           })) {
         return Error{"missing x-upload header"};
       }
       // Raw bytes are appended straight from the request; the JSON array form is for
       // callers that cannot send raw bytes.
       std::string decoded;
       // Without a raw body the arguments themselves must be the list of byte values, [82,73] for
       // two bytes, and not an object of named arguments as with the other commands.
       if (!call.body) {
         auto list = jr::read_list<uint8_t>(call.args, [](const Json& v) -> Result<uint8_t> {
           auto r = jr::read_u8(v);
           if (!r) return Error{r.error()};
           return static_cast<uint8_t>(*r);
         });
         if (!list) return Error{"bad body: " + list.error()};
         decoded.assign(list->begin(), list->end());
       }
       // Only a view is passed on: of the request's own body, which is thus not copied here, or of
       // decoded. Both live until the call has returned.
       auto total = audio_chunk(*upload, call.body ? std::string_view(*call.body) : decoded);
       if (!total) return Error{total.error()};
       return json_answer(std::to_string(*total));
     }},
    {"audio_end", Run::Task, "upload size",
     [](Args& a, CommandCall&) -> CmdResult {
       auto upload = a.text("upload");
       auto size = a.u64("size");
       auto id = audio_end(upload, size);
       if (!id) return Error{id.error()};
       return json_answer(json_quote(*id));
     }},
    {"audio_abort", Run::Sync, "upload",
     [](Args& a, CommandCall&) -> CmdResult {
       audio_abort(a.text("upload"));
       return null_answer();
     }},
    {"audio_get", Run::Task, "id",
     [](Args& a, CommandCall&) -> CmdResult {
       auto id = a.text("id");
       AudioBytes bytes;
       {
         auto locked = lock_audio_store();
         // An unknown id leaves bytes null, so that the rejection, too, is put together after the
         // lock has been given up. The share keeps the payload alive even if the store drops the
         // entry meanwhile.
         if (const AudioEntry* entry = audio_store_get(locked.store, id)) bytes = entry->bytes;
       }
       if (!bytes) return Error{"no audio payload " + id};
       return bytes_answer(*bytes);  // copied after the lock is released
     }},
    {"audio_info", Run::Sync, "id",
     [](Args& a, CommandCall&) -> CmdResult {
       auto id = a.text("id");
       std::string mime;
       uint64_t size = 0;
       {
         auto locked = lock_audio_store();
         const AudioEntry* entry = audio_store_get(locked.store, id);
         // An unknown id answers null, where audio_get, audio_analyze and audio_wave reject the
         // call, so a page can use this command to ask whether a payload is there.
         if (!entry) return null_answer();
         // Type and size are copied out within the block, since the entry must not be touched once
         // the lock is gone; the JSON is written afterwards, without holding up other users of the
         // store.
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
    {"audio_analyze", Run::Task, "id peaks",
     [](Args& a, CommandCall&) -> CmdResult {
       auto id = a.text("id");
       auto peaks = a.opt_u32("peaks");
       // Only the share is fetched under the lock; the analysis then works for as long as it needs
       // without blocking the store. In **bytes the first star unwraps the Result and the second
       // follows the share to the bytes.
       auto bytes = stored_audio(id);
       if (!bytes) return Error{bytes.error()};
       return json_answer(audio_analysis_json(analyze_audio(as_byte_span(**bytes), peaks)));
     }},
    {"audio_wave", Run::Task, "id t0 t1 cols",
     [](Args& a, CommandCall&) -> CmdResult {
       auto id = a.text("id");
       auto t0 = a.number("t0");
       auto t1 = a.number("t1");
       auto cols = a.u32("cols");
       auto bytes = stored_audio(id);
       if (!bytes) return Error{bytes.error()};
       // The columns go back as raw bytes through bytes_answer, not as a JSON list, so the page
       // has to read this answer as binary data, like that of audio_get.
       auto columns = wave_columns(as_byte_span(**bytes), t0, t1, cols);
       return bytes_answer(std::string(columns.begin(), columns.end()));
     }},
    // Songs heard in step with the clock
    // "folder_id": an id of the show's folders, never a path.
    {"music_set_clips", Run::Sync, "folder_id clips",
     [](Args& a, CommandCall&) -> CmdResult {
       // Missing and null both mean that no folder is given; clips, in contrast, must be sent even
       // when the list is empty.
       auto folder = a.opt_text("folder_id");
       auto clips = a.value<std::vector<MusicClip>>("clips");
       music_set_clips(std::move(folder), std::move(clips));
       return null_answer();
     }},
    {"music_set_output", Run::Sync, "name",
     [](Args& a, CommandCall&) -> CmdResult {
       music_set_output(a.text("name"));
       return null_answer();
     }},
    {"music_status", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult { return json_answer(music_status_json()); }},
    {"autosave_put_state", Run::Sync, "state",
     [](Args& a, CommandCall&) -> CmdResult {
       autosave_put_state(a.text("state"));
       return null_answer();
     }},
    {"autosave_load", Run::Task, "",
     [](Args&, CommandCall&) -> CmdResult {
       // The restore never rejects: whatever goes wrong ends in no show.
       try {
         return json_answer(restored_show_json(load_autosave()));
       } catch (...) {
         return null_answer();
       }
     }},
    {"autosave_load_state", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       auto state = autosave_load_state();
       return state ? json_answer(json_quote(*state)) : null_answer();
     }},
    {"autosave_boot_ok", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       autosave_boot_ok();
       return null_answer();
     }},
    {"autosave_flush", Run::Task, "",
     [](Args&, CommandCall&) -> CmdResult {
       // The wait may take up to 8 seconds, which is why this row is a task: on the event loop it
       // would freeze the windows. A wait that throws counts as not idle, so the page gets false
       // and not a rejection.
       bool idle = false;
       try {
         idle = wait_autosave_idle(std::chrono::seconds(8));
       } catch (...) {
         idle = false;
       }
       // Reached whether the wait ended idle, ran out or threw. Moving it into the try would leave
       // the flush unnoted after an exception.
       note_session_flushed();
       return json_bool(idle);
     }},
    {"autosave_status", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       return json_answer(autosave_status_json(autosave_status()));
     }},
    // Remote web access and diagnostics
    {"web_start", Run::Task, "port",
     [](Args& a, CommandCall&) -> CmdResult {
       // Read before host() is called: a probe ends on this line, before it needs a host and
       // before any server is started.
       const uint16_t port = a.u16("port");
       auto address = start_web_server(&host(), port);
       if (!address) return Error{address.error()};
       return json_answer(json_quote(*address));
     }},
    {"web_stop", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       stop_web_server();
       return null_answer();
     }},
    {"web_selftest", Run::Task, "port",
     [](Args& a, CommandCall&) -> CmdResult {
       auto probed = probe_web_port(a.u16("port"));
       if (!probed) return Error{probed.error()};
       return json_answer(json_quote(*probed));
     }},
    {"web_local_ip", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult { return json_answer(json_quote(preferred_lan_ip())); }},
    {"web_list_ips", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult {
       return json_answer(net_interfaces_json(list_interfaces()));
     }},
    {"web_diag", Run::Task, "",
     [](Args&, CommandCall&) -> CmdResult {
       // As with autosave_load, a failure is answered with null, so the page has to be ready for
       // null instead of a rejection.
       try {
         return json_answer(web_diag_json(diagnose_web()));
       } catch (...) {
         return null_answer();
       }
     }},
    {"web_fix_firewall", Run::Task, "",
     [](Args&, CommandCall&) -> CmdResult {
       auto fixed = fix_firewall();
       if (!fixed) return Error{fixed.error()};
       return json_answer(firewall_status_json(*fixed));
     }},
    {"web_poll_commands", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult { return json_answer(web_poll_commands()); }},
    {"web_set_state", Run::Sync, "json",
     [](Args& a, CommandCall&) -> CmdResult {
       web_set_state(a.text("json"));
       return null_answer();
     }},
    // Backup machine
    {"backup_get_config", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult { return json_answer(backup_get_config()); }},
    {"backup_set_config", Run::Sync, "config",
     [](Args& a, CommandCall&) -> CmdResult {
       auto config = a.value<BackupConfig>("config");
       return json_answer(backup_set_config(std::move(config)));
     }},
    {"backup_status", Run::Sync, "",
     [](Args&, CommandCall&) -> CmdResult { return json_answer(build_backup_status()); }},
    {"backup_applied", Run::Sync, "sh from",
     [](Args& a, CommandCall&) -> CmdResult {
       auto sh = a.text("sh");
       auto from = a.text("from");
       backup_applied(sh, from);
       return null_answer();
     }},
    {"backup_set_folder", Run::Sync, "folder",
     [](Args& a, CommandCall&) -> CmdResult {
       // Missing and null reach backup_set_folder as nullopt, while an empty string arrives as an
       // empty path; only a value of another type or one with a NUL character is rejected.
       backup_set_folder(a.opt_path("folder"));
       return null_answer();
     }},
};

// The arms ordered by name length, so that a lookup compares only names of the caller's length.
constexpr auto kArmsByLength = [] {
  // Runs during compilation, so a lookup needs no set-up and no lock, even if the first calls come
  // from several threads. Pointers are sorted and not the rows, which lets kArms keep its order by
  // subject, the order command_signatures reports.
  std::array<const Arm*, std::size(kArms)> order{};
  for (size_t i = 0; i < order.size(); ++i) order[i] = &kArms[i];
  // The sort is not stable, so names of equal length stand in no particular order among
  // themselves; find_arm compares each of them and does not depend on it.
  std::ranges::sort(order, {}, [](const Arm* arm) { return arm->name.size(); });
  return order;
}();

constexpr size_t name_length(const Arm* arm) {
  return arm->name.size();
}
// A name outside these lengths is no command, whatever its letters.
constexpr size_t kMinNameLength = name_length(kArmsByLength.front());
// Taken from the ends of the sorted order, so both bounds follow the table by themselves. With
// these rows they are 7 (tc_stop) and 19 (autosave_load_state).
constexpr size_t kMaxNameLength = name_length(kArmsByLength.back());

const Arm* find_arm(std::string_view name) {
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return nullptr;
  // Finds the first row whose name is at least as long as the one asked for; the loop then stays
  // within that length. For "tc_seek" only the two names of 7 characters, tc_seek and tc_stop, can
  // be compared. If no row has the wanted length, the search lands on a longer name and the loop
  // does not start.
  auto first = std::ranges::lower_bound(kArmsByLength, name.size(), {}, name_length);
  for (auto it = first; it != kArmsByLength.end() && (*it)->name.size() == name.size(); ++it) {
    if ((*it)->name == name) return *it;
  }
  return nullptr;
}

// Decodes, runs and answers; every path answers exactly once.
void run_arm(const Arm& arm, CommandCall& call) {
  try {
    // A fresh Args for each run, since reading uses up its key list. Bodies return their result
    // and leave call.reply alone, so nothing has been answered yet when one of the handlers below
    // rejects the call.
    Args args(arm.name, arm.keys, call);
    CmdResult result = arm.body(args, call);
    if (!result) {
      call.reply.reject(result.error());
    } else if (result->raw_bytes) {
      // The way of the answers made by bytes_answer, those of audio_get and audio_wave; the others
      // leave as JSON text.
      call.reply.bytes(std::move(result->data));
    } else {
      call.reply.json(std::move(result->data));
    }
  } catch (const ArgError& e) {
    // The text is complete, so no command name is put in front, unlike the failures below. A Sync
    // failure reads "tc_seek failed: ..." while a task's reads "task failed: ..." without a name.
    call.reply.reject(e.text);
  } catch (const std::exception& e) {
    // An unexpected failure never ends the program; the page hears of it.
    call.reply.reject(arm.run == Run::Sync ? std::string(arm.name) + " failed: " + e.what()
                                           : std::string("task failed: ") + e.what());
  } catch (...) {
    // Reached by a thrown object that is no std::exception and so has no text to pass on. Without
    // this handler it would leave run_arm, and a page would hear only what the dropped Reply says.
    call.reply.reject(arm.run == Run::Sync ? std::string(arm.name) + " failed"
                                           : std::string("task failed: unknown error"));
  }
}

}  // namespace

// Uses the same lookup as dispatch_command, so the two cannot disagree about which names exist.
bool is_command_name(std::string_view name) {
  return find_arm(name) != nullptr;
}

// False means that no such command exists and that the call has not been touched: its Reply is
// still the caller's to answer. After true the caller must not use the call again, as a task row
// has moved it away.
bool dispatch_command(CommandCall& call) {
  const Arm* arm = find_arm(call.name);
  if (!arm) return false;
  if (arm->run == Run::Sync) {
    // Runs to its end before dispatch_command returns, so the answer has gone out by then.
    run_arm(*arm, call);
  } else {
    // The call must outlive this function, and its Reply makes it move-only; a shared_ptr gives
    // the lambda something it can copy. If the task is dropped without having run, the last owner
    // destroys the Reply, which rejects the call. arm can be captured as a bare pointer because
    // the table lives as long as the program.
    auto owned = std::make_shared<CommandCall>(std::move(call));
    spawn_task([arm, owned] { run_arm(*arm, *owned); });
  }
  return true;
}

// Lists the rows in table order. Names and keys are views into the table's string literals and
// stay valid for the whole run. A row without keys gives an empty list, audio_chunk among them,
// although it reads a header and the body.
std::vector<CommandSignature> command_signatures() {
  std::vector<CommandSignature> out;
  out.reserve(std::size(kArms));
  for (const Arm& arm : kArms) {
    CommandSignature signature{arm.name, {}};
    std::string_view rest = arm.keys;
    // An empty word marks the end, so "folder_id clips" yields two keys and an empty column yields
    // none.
    for (auto key = take_word(rest); !key.empty(); key = take_word(rest)) {
      signature.keys.push_back(key);
    }
    out.push_back(std::move(signature));
  }
  return out;
}

// Runs the real body to learn which keys it asks for, in what order, so that the result can be
// held against the row's declaration. An unknown name and a command without keys both answer an
// empty list; is_command_name tells them apart.
std::vector<std::string> probe_command_reads(std::string_view name) {
  const Arm* arm = find_arm(name);
  std::vector<std::string> reads;
  // A body without declared keys is not run at all: it reads nothing, so no ProbeEnd would stop
  // it, and a probe of confirm_quit or tc_stop would carry the command out.
  if (!arm || arm->keys.empty()) return reads;
  // Only the name is filled in. The arguments stay an empty object that the probe does not look
  // at, and the Reply has no responder, so nothing is sent when it is destroyed.
  CommandCall call;
  call.name = std::string(name);
  Args args(arm->name, arm->keys, call, &reads);
  try {
    (void)arm->body(args, call);
  } catch (const ProbeEnd&) {
  }
  // Holds the key whose read threw ProbeEnd as well, because claim records a key before it throws.
  // For tc_seek that gives frame and scrub.
  return reads;
}

}  // namespace orv
