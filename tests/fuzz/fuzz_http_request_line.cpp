// libFuzzer target: arbitrary bytes as a request line and as a Host header. The rewritten line
// is one the HTTP library takes (a method of its list, the root, the version as sent); the raw
// method and target are the line's own words.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/http_server.h"
#include "web_server/web_routes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (const auto rewrite = orv::rewrite_request_line(line)) {
    if (rewrite->method.size() + rewrite->target.size() + 2 > line.size()) __builtin_trap();
    if (line.substr(0, rewrite->method.size()) != rewrite->method) __builtin_trap();
    const std::string_view rewritten = rewrite->line;
    if (rewritten.find(" / ") == std::string_view::npos) __builtin_trap();
    if (!rewritten.ends_with(line.substr(line.rfind(' ') + 1))) __builtin_trap();
  }
  orv::MachineNames names;
  names.addresses = {"10.0.0.5"};
  names.names = {"stage.local"};
  (void)orv::host_names_this_machine(line, "10.0.0.5", names);
  return 0;
}
