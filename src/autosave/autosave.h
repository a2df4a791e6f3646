// The open show and the interface state are copied to disk in the background and put back at
// the next start. The page hands texts over (they land in a slot, latest wins) and one worker
// thread writes them, so no caller ever waits for the disk except through an explicit flush.
//
// The autosave folder holds "state.json", "project.json" (the show with a table of its
// audio), their ".prev." copies, an "audio" folder with one file per distinct payload, the
// start counter "boot.json", and "crashed-..." folders of shows set aside after repeated
// failed starts.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"

namespace orv {

// The autosave folder ("autosave" in the data folder), set once by setup. While it is unset,
// autosave is off: hand-overs are dropped and nothing is read or written.
void set_autosave_dir(std::filesystem::path dir);
std::optional<std::filesystem::path> autosave_dir();
// Its "audio" folder, where each stored payload is a file named by stored_audio_name.
std::optional<std::filesystem::path> autosave_audio_dir();

// ------------------------------------------------ documents

// One stored payload of a document: its file in the "audio" folder and its MIME type.
struct AudioRef {
  std::string f;
  std::string mime;
};

// "project.json": when it was written, the stored audio of the show by the ids the show uses,
// and the show's light text.
struct ProjectDoc {
  uint64_t at = 0;  // ms since 1970
  std::map<std::string, AudioRef> audio;
  std::string light;
};

// The file name of a stored payload: the content hash as 16 lower-case hex digits, "-", the
// length in decimal, ".bin". Equal payloads share one file.
std::string stored_audio_name(uint64_t hash, uint64_t length);
// Only names of that form are ever joined to the audio folder: a document read back from
// disk may carry anything, including "../" paths.
bool is_stored_audio_name(std::string_view name);

// Compact: {"at":..,"audio":{id:{"f":..,"mime":..}},"light":"..","v":1}, ids in byte order.
std::string write_project_doc(const ProjectDoc& doc);
// The object form (a repeated top-level member refused) or the array form [at, audio, light];
// nullopt when the text is not a document or its light text is not a JSON object. A damaged
// document costs one pass over its text: nesting and the audio table are bounded, and the
// light text is checked without being built.
std::optional<ProjectDoc> parse_project_doc(std::string_view text);
std::optional<ProjectDoc> read_project_doc(const std::filesystem::path& file);
// The stored audio files that "project.prev.json" of the folder names; empty when unreadable.
std::set<std::string> read_prev_audio_map(const std::filesystem::path& dir);

// The start counter of "boot.json": trimmed decimal with an optional "+"; anything else is 0.
uint32_t parse_boot_counter(std::string_view text);

// Every valid placeholder whose id `map` names is rewritten to the mapped id; every other
// valid placeholder becomes null, so that an id that was not restored can never come to name
// a song that later receives the same id.
std::string remap_or_null_audio_refs(std::string_view text,
                                     const std::unordered_map<std::string, std::string>& map);

// ------------------------------------------------ the worker and the restore

// What the restore hands back to the page.
struct RestoredShow {
  uint64_t at = 0;
  bool from_prev = false;            // "project.json" was unreadable, "project.prev.json" was used
  std::string light;                 // placeholders renamed to the audio store's ids
  std::vector<std::string> missing;  // old ids whose audio did not come back
};

// {"at":..,"fromPrev":..,"light":"..","missing":[..]}, or null.
std::string restored_show_json(const std::optional<RestoredShow>& show);

struct AutosaveStatus {
  bool busy = false;
  std::optional<std::string> dir;
  std::optional<std::string> error;
  std::optional<std::string> set_aside;
  uint64_t writes = 0;
};
// {"busy":..,"dir":..,"error":..,"setAside":..,"writes":..}
std::string autosave_status_json(const AutosaveStatus& status);

// The autosave of one folder. The process has one, on autosave_dir(); tests make their own.
class Autosave {
 public:
  explicit Autosave(std::filesystem::path dir);
  // Stops and joins the worker. The process-wide instance is never destroyed: its worker
  // lives until the process exits.
  ~Autosave();
  Autosave(const Autosave&) = delete;
  Autosave& operator=(const Autosave&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // Store the text in its slot (a text still waiting there is dropped) and wake the worker,
  // starting it on the first hand-over.
  void hand_over_project(std::string light);
  void hand_over_state(std::string state);
  // True once everything handed over has been through a finished pass; false at the limit.
  // True at once when nothing was ever handed over.
  bool wait_idle(std::chrono::milliseconds limit);
  AutosaveStatus status() const;

  // The worker's writing of one light text: its audio files, then "project.json", then the
  // removal of audio files that neither document names any more.
  Status flush_project(std::string_view light);
  // Removes those of the stored audio files `names` (names of stored_audio_name's form) that
  // neither "project.json" nor "project.prev.json" names; never during a flush.
  void remove_unnamed_audio(const std::vector<std::string>& names);

  // The UI state text of "state.json", else of "state.prev.json", when it is a JSON object.
  std::optional<std::string> load_state() const;
  // The start-up restore: counts the start, sets the documents aside after three starts that
  // never came up, else reads the newest readable document and puts its audio back into the
  // audio store.
  std::optional<RestoredShow> load();
  // The start came up: the counter goes back to 0.
  void boot_ok() { write_boot_marker(0); }
  void write_boot_marker(uint32_t counter);

 private:
  static void* thread_entry(void* self);
  void start_worker();
  void worker_loop();
  // One pass over the texts taken from the slots; a failure names the file it concerns.
  Status run_pass(const std::optional<std::string>& light, const std::optional<std::string>& state);
  bool set_aside();
  void remove_stale_temp_files() const;

  const std::filesystem::path dir_;

  mutable std::mutex mutex_;
  // Held by a flush from its first write to its clean-up, and by the removal of files for
  // others: a file is never taken away between its write and the document naming it.
  std::mutex files_mutex_;
  std::condition_variable changed_;
  std::optional<std::string> pending_project_;
  std::optional<std::string> pending_state_;
  bool busy_ = false;
  uint64_t writes_ = 0;
  std::optional<std::string> last_error_;
  // The audio files named by "project.json" and by "project.prev.json", as this process
  // wrote them; absent until the first flush, which reads them from disk instead.
  std::optional<std::set<std::string>> current_files_;
  std::optional<std::set<std::string>> previous_files_;
  bool started_ = false;
  bool stopping_ = false;
  std::optional<pthread_t> thread_;

  std::atomic<bool> boot_counted_{false};
  mutable std::mutex set_aside_mutex_;
  std::optional<std::string> set_aside_dir_;
};

// ------------------------------------------------ the process-wide autosave
// All of these do nothing (or answer "off") while autosave_dir() is unset.

void hand_over_project(std::string light);
void autosave_put_state(std::string state);
// Waits until the worker has written everything pending, at most `limit`; true when it did.
bool wait_autosave_idle(std::chrono::milliseconds limit);
AutosaveStatus autosave_status();
// Autosave::remove_unnamed_audio on the process's autosave.
void autosave_remove_unnamed_audio(const std::vector<std::string>& names);
std::optional<std::string> autosave_load_state();
std::optional<RestoredShow> load_autosave();
void autosave_boot_ok();

}  // namespace orv
