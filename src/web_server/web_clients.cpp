/*
 * Keeps a bounded table of the clients that made requests. The overload without a clock argument
 * locks the process-wide table and passes it to the one that does the work on any map, where
 * address_key picks the entry and classify_user_agent its device. Readers get a copy, so they can
 * walk it without holding the lock.
 */
#include "web_server/web_clients.h"

#include <arpa/inet.h>

#include <algorithm>
#include <mutex>

#include "base/text.h"

namespace orv {
namespace {

struct WebClientsRecord {
  std::mutex mutex;
  WebClientMap clients;
};

WebClientsRecord& clients_record() {
  static WebClientsRecord record;
  return record;
}

// One address, one key: "::FFFF:10.0.0.1" and "::ffff:10.0.0.1" are the same client.
std::string address_key(std::string_view ip) {
  const std::string text(ip);
  unsigned char bytes[sizeof(in6_addr)];
  char canonical[INET6_ADDRSTRLEN] = {};
  if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) {
    ::inet_ntop(AF_INET, bytes, canonical, sizeof canonical);
    return canonical;
  }
  if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
    ::inet_ntop(AF_INET6, bytes, canonical, sizeof canonical);
    return canonical;
  }
  // Text that is no IP address is used as its own key.
  return text;
}

}  // namespace

std::string classify_user_agent(std::string_view user_agent) {
  const std::string ua = ascii_lower(user_agent);
  const auto has = [&ua](std::string_view word) { return ua.find(word) != std::string::npos; };
  // The order matters because these values overlap: Android browsers also say "Linux", and iPhones
  // say "like Mac OS X", so the narrower words are tested first.
  if (has("iphone")) return "iphone";
  if (has("ipad")) return "ipad";
  if (has("android")) return "android";
  if (has("windows")) return "windows";
  if (has("macintosh") || has("mac os x")) return "mac";
  if (has("cros") || has("linux")) return "linux";
  return "other";
}

void record_web_client(WebClientMap& clients, std::string_view ip, std::string_view user_agent,
                       std::string_view url, std::chrono::steady_clock::time_point now) {
  const std::string key = address_key(ip);
  auto found = clients.find(key);
  if (found == clients.end()) {
    // Only a new address can evict. With 65 entries the one with the earliest last_seen goes, and
    // the insertion brings the count back to 65.
    if (clients.size() >= kWebClientsMax) {
      const auto oldest = std::min_element(
          clients.begin(), clients.end(),
          [](const auto& a, const auto& b) { return a.second.last_seen < b.second.last_seen; });
      clients.erase(oldest);
    }
    found = clients.emplace(key, WebClient{}).first;
  }
  WebClient& client = found->second;
  client.hits += 1;
  client.last_seen = now;
  if (std::string device = classify_user_agent(user_agent); device != "other") {
    client.device = std::move(device);
  }
  client.path = std::string(url.substr(0, url.find('?')));
}

void record_web_client(std::string_view ip, std::string_view user_agent, std::string_view url) {
  WebClientsRecord& record = clients_record();
  std::lock_guard lock(record.mutex);
  // The clock is read with the lock held, so last_seen values never go backwards in the order the
  // requests are recorded.
  record_web_client(record.clients, ip, user_agent, url, std::chrono::steady_clock::now());
}

WebClientMap web_clients_copy() {
  WebClientsRecord& record = clients_record();
  std::lock_guard lock(record.mutex);
  return record.clients;
}

}  // namespace orv
