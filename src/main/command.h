// One command call of a page, as every host hands it to the dispatcher.
#pragma once

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv {

// What a host implements to carry one answer back to the page. Exactly one of the three is
// called per call; any thread may call it.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void send_json(std::string compact_json) = 0;
  virtual void send_bytes(std::string bytes) = 0;
  virtual void send_error(std::string text) = 0;
};

// Move-only handle that answers a call exactly once. Answers after the first are ignored; a
// handle dropped without an answer rejects the call, so that a page never waits forever.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::shared_ptr<Responder> responder);
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void json(std::string compact_json);
  void bytes(std::string data);
  void reject(std::string text);

 private:
  std::shared_ptr<Responder> take();
  std::shared_ptr<Responder> responder_;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct CommandCall {
  std::string name;
  // A JSON object of named arguments; null when the call came with a raw byte body.
  nlohmann::json args = nlohmann::json::object();
  std::optional<std::string> body;  // raw byte body
  Headers headers;
  Reply reply;

  // Case-insensitive header lookup.
  std::optional<std::string> header(std::string_view name) const;
};

}  // namespace orv
