// Project files: the show's project text with every audio placeholder expanded to its payload as
// a base64 data URL, so one file carries the whole show. Both directions stream: songs of hundreds
// of megabytes pass through small buffers, and a payload is held in memory only once (as the
// store's shared bytes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/atomic_write.h"
#include "base/result.h"
#include "project_io/audio_store.h"

namespace orv {

// ------------------------------------------------ writing

// One payload as the writer sees it: a copy of the MIME text and a share of the immutable bytes.
struct SnapshotAudio {
  std::string mime;
  AudioBytes bytes;
};
// Audio id -> payload, taken from the store once, so a song pruned meanwhile is still written.
using AudioSnapshot = std::unordered_map<std::string, SnapshotAudio>;

// The payloads that the text's placeholders name (as expand_placeholders finds them) and the
// global store holds, taken under its lock without copying any payload.
AudioSnapshot snapshot_audio_refs(std::string_view light);

// Where the expanded text goes. `write` fails when the bytes could not be taken.
class ProjectSink {
 public:
  virtual ~ProjectSink() = default;
  virtual Status write(std::string_view bytes) = 0;
};

struct ExpandResult {
  uint64_t bytes = 0;                // handed to the sink
  std::vector<std::string> missing;  // ids without a payload, every occurrence in text order
};

// Writes `light` into the sink with each placeholder replaced by its data URL (or by null when
// the snapshot lacks the id). Stops at the sink's first error and returns it.
Result<ExpandResult> expand_placeholders(std::string_view light, const AudioSnapshot& snapshot,
                                         ProjectSink& sink);

// The MIME text as it goes between "data:" and ";base64,": the stored text when it is plain
// printable ASCII without a quote, backslash or comma, else "application/octet-stream", so a
// payload never breaks the file's JSON or its own data URL.
std::string_view data_url_mime(std::string_view stored);

// Writes the project file: a temporary file beside the target, flushed to disk and measured,
// then renamed over the target. The rename is retried like every other replace; when it keeps
// failing the temporary file is removed and the existing target is left as it was. Temporary
// files that earlier saves into the folder left behind when their process died are removed
// first; those of a process still running are kept.
Result<ExpandResult> write_project_file(const std::filesystem::path& path, std::string_view light,
                                        const AudioSnapshot& snapshot,
                                        const RenameFunction& rename_fn = {});

// save_project_file's whole body: snapshot, write, and the reply {"bytes":N,"missing":[..]}.
Result<std::string> save_project_file(const std::string& path, std::string_view light);
std::string project_write_json(const ExpandResult& result);

// ------------------------------------------------ reading

// Lenient base64: skips blanks, stops at the first "=", drops leftover bits; nothing when a
// byte before the "=" is outside the standard alphabet.
std::optional<std::string> decode_base64_lenient(std::string_view text);

// A project file is one JSON object; its shape is checked as it is scanned, from the bytes
// between its strings alone, so a damaged file is refused after reading as far as the damage and
// never costs more than one pass: any byte that stands nowhere in JSON, brackets that do not
// match and anything after the object ("not a project file: ..."), and nesting deeper than
// kMaxProjectNesting, a shape no project has ("not a valid project file: ...").
inline constexpr size_t kMaxProjectNesting = 128;
class ProjectStructure {
 public:
  // The bytes between strings (or before the first, after the last) from offset `at`.
  Status outside(std::string_view bytes, uint64_t at);
  // A string opens at `at`.
  Status string(uint64_t at);
  // The file ends at `at`.
  Status end(uint64_t at) const;

 private:
  static Status refuse(const std::string& what, uint64_t at);
  std::vector<char> open_;  // "{" or "[" of each array or object still open
  bool ended_ = false;      // the top object closed
};

struct ProjectText {
  std::string text;  // with a placeholder ("t1", "t2", ...) for each swapped payload
  AudioStore temp = new_audio_store('t');
};

// Reads the file, moving every data-URL string of at least 2,048 bytes without escapes into a
// temporary store. A file whose first byte after blanks is not "{" cannot be a project and is
// refused without its content: "read failed: not a valid project file: it is an array, not an
// object" when it is JSON of another shape, else "read failed: not a project file: it does not
// begin with ...". One holding raw control characters or failing the ProjectStructure checks is
// refused too; an empty file is an empty text. The file is
// read in bounded slices: memory grows by the decoded payloads and the text without them, never by
// the file itself.
Result<ProjectText> read_project_text(const std::filesystem::path& path);

// Moves the temporary store's payloads into `store` (equal payloads collapse onto the ids it
// already has) and returns temporary id -> store id.
std::unordered_map<std::string, std::string> merge_temp_store(AudioStore& store, AudioStore&& temp);

// read_project_file's whole body: read, merge into the global store, rewrite the placeholders.
Result<std::string> read_project_file(const std::string& path);

}  // namespace orv
