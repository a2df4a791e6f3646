// Who has been asking the remote web server: one entry per client address, at most 65.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace orv {

inline constexpr size_t kWebClientsMax = 65;

struct WebClient {
  std::string device = "other";  // iphone, ipad, android, windows, mac, linux, other
  uint64_t hits = 0;
  std::chrono::steady_clock::time_point last_seen{};
  std::string path;  // the latest request's URL before its first "?"
};

// Keyed by the address in its canonical text form (so two spellings of one IPv6 address meet).
using WebClientMap = std::map<std::string, WebClient>;

// The device class of a User-Agent value; "other" when nothing is recognised.
std::string classify_user_agent(std::string_view user_agent);

// Records one request in `clients` at `now`: evicts the longest-unseen entry to make room for a
// new address, counts the hit, keeps a known device class over "other".
void record_web_client(WebClientMap& clients, std::string_view ip, std::string_view user_agent,
                       std::string_view url, std::chrono::steady_clock::time_point now);

// The process-wide table, for the request threads and the diagnostics.
void record_web_client(std::string_view ip, std::string_view user_agent, std::string_view url);
WebClientMap web_clients_copy();

}  // namespace orv
