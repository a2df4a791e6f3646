// What the remote web server's routes see of a request, and what they answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace orv {

struct WebRequestContext {
  std::string host;                      // the Host header's value; empty when there is none
  std::optional<std::string> client_ip;  // the client's address when the server knows it
  // Where a browser says the request comes from; absent when the header was not sent.
  std::optional<std::string> origin;
  std::optional<std::string> referer;
  std::optional<std::string> sec_fetch_site;
  // The remote page's token as the request presents it (the X-Orv-Token header).
  std::optional<std::string> token;
  // The address of this machine the client reached; empty when unknown.
  std::string local_ip;
};

struct WebReply {
  uint16_t status = 200;  // 200, 404, or 403 for a request refused
  std::string content_type;
  std::string body;                       // owned bytes, unless `embedded` is set
  std::span<const uint8_t> embedded;      // bytes compiled into the program (the fonts)
  std::optional<std::string> attachment;  // offered as a download under this file name
  bool is_embedded() const { return embedded.data() != nullptr; }
};

inline WebReply make_reply(uint16_t status, std::string body, std::string content_type) {
  WebReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

}  // namespace orv
