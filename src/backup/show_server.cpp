// Placeholder: replaced by the show server.
#include "backup/show_server.h"

#include <thread>

namespace orv {
ShowAnswer answer_show_request(std::string_view) {
  return {};
}
void backup_http_main() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
}  // namespace orv
