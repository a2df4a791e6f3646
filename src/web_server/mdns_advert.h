// The remote web server's mDNS advertisement: "_http._tcp", instance "Orvalis", the server's
// port and TXT "path=/", answered by a responder on its own thread "mdns-responder".
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orv {

class MdnsResponder;
class MdnsRegistration;

// The responder's own host name: the product name joined with the machine's host name, as a
// DNS label of letters, digits and hyphens ("Orvalis-stage-left"), so that two machines never
// claim one address record.
std::string mdns_host_label(std::string_view machine_host_name);

// Starts the "mdns-responder" thread and waits up to `wait` for its responder; null when there
// is none in time (no multicast interface, no thread, no socket). The thread ends once the
// responder is released.
std::shared_ptr<MdnsResponder> start_mdns_responder(std::chrono::milliseconds wait);
// Ends the responder's thread; the registrations made on it answer no more.
void release_mdns_responder(const std::shared_ptr<MdnsResponder>& responder);

// Registers the web server's service on the responder; releasing the result withdraws it.
std::shared_ptr<MdnsRegistration> mdns_register_http(
    const std::shared_ptr<MdnsResponder>& responder, uint16_t port);

}  // namespace orv
