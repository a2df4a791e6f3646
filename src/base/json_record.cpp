#include "base/json_record.h"

#include <set>

namespace orv {
namespace {
struct RepeatedKey {
  std::string key;
};
}  // namespace

Result<jr::Json> parse_json_rejecting_repeats(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  auto check = [&](int /*depth*/, jr::Json::parse_event_t event, jr::Json& parsed) {
    using E = jr::Json::parse_event_t;
    if (event == E::object_start) {
      open_objects.emplace_back();
    } else if (event == E::object_end) {
      open_objects.pop_back();
    } else if (event == E::key && !open_objects.empty()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!open_objects.back().insert(key).second) throw RepeatedKey{key};
    }
    return true;
  };
  try {
    return jr::Json::parse(text.begin(), text.end(), check);
  } catch (const RepeatedKey& repeated) {
    return Error{"duplicate field `" + repeated.key + "`"};
  } catch (const jr::Json::exception& e) {
    return Error{e.what()};
  }
}

}  // namespace orv
