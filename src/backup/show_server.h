// The show server: while backup is on, answers peers with the current show and its songs.
#pragma once

#include <string>
#include <string_view>

namespace orv {

struct ShowAnswer {
  int status = 404;
  std::string body = "not found";
  std::string content_type = "text/plain; charset=UTF-8";  // empty: no Content-Type header
};

// The answer to one request target, as received (not percent-decoded); any method.
ShowAnswer answer_show_request(std::string_view target);

// Body of the "backup-http" thread; never returns.
[[noreturn]] void backup_http_main();

}  // namespace orv
