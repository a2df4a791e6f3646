// The show server: while backup is on, answers peers with the current show and its songs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orv {

struct ShowAnswer {
  int status = 404;
  std::string body = "not found";
  std::string content_type = "text/plain; charset=UTF-8";  // empty: no Content-Type header
  // A song's bytes, shared with the audio store instead of copied; when set, they are the body.
  std::shared_ptr<const std::string> song;
};

// The answer to one request target, as received (not percent-decoded); any method. The group
// and the name are the configured ones.
ShowAnswer answer_show_request(std::string_view target);
// The same for the given group (selects the show) and name (the reply's "from").
ShowAnswer answer_show_request(std::string_view target, std::string_view group,
                               std::string_view name);

// The server loop: while `enabled` says backup is on, listens on 0.0.0.0 at the port `port`
// gives (asked again at every bind) and answers one request after another on this thread;
// closes the port soon after `enabled` turns false. Returns once `stop` is raised (tests).
void run_show_server(const std::function<bool()>& enabled, const std::function<uint16_t()>& port,
                     const std::atomic<bool>& stop);

// Body of the "backup-http" thread; never returns.
[[noreturn]] void backup_http_main();

}  // namespace orv
