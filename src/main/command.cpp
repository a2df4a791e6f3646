/*
 * Guards the one answer a call may get. The answering methods, move assignment and the destructor
 * go through take, which empties the handle before anything is sent, so a second answer finds null
 * and does nothing.
 */
#include "main/command.h"

#include <strings.h>

namespace orv {

Reply::Reply(std::shared_ptr<Responder> responder) : responder_(std::move(responder)) {}

Reply::Reply(Reply&& other) noexcept : responder_(std::move(other.responder_)) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (responder_) take()->send_error("command ended without a reply");
    responder_ = std::move(other.responder_);
  }
  return *this;
}

Reply::~Reply() {
  if (responder_) take()->send_error("command ended without a reply");
}

std::shared_ptr<Responder> Reply::take() {
  return std::exchange(responder_, nullptr);
}

void Reply::json(std::string compact_json) {
  if (auto r = take()) r->send_json(std::move(compact_json));
}

void Reply::bytes(std::string data) {
  if (auto r = take()) r->send_bytes(std::move(data));
}

void Reply::reject(std::string text) {
  if (auto r = take()) r->send_error(std::move(text));
}

std::optional<std::string> CommandCall::header(std::string_view wanted) const {
  for (const auto& [k, v] : headers) {
    // Equal sizes come first: strncasecmp is bounded by k.size() alone, and without the test a
    // shorter k would match as a prefix.
    if (k.size() == wanted.size() && strncasecmp(k.data(), wanted.data(), k.size()) == 0) return v;
  }
  return std::nullopt;
}

}  // namespace orv
