// The help page for the Windows computer that runs the video server ("/win") and the firewall
// helper script it offers for download. Both are built into the program; this machine serves
// the same bytes whatever its own system is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web_server/net_interfaces.h"
#include "web_server/web_request.h"

namespace orv {

inline constexpr std::string_view kFirewallScriptName = "Orvalis-Resolume-Firewall.bat";

// The page for one request: the amber notice when the browser runs on this machine, else the
// green confirmation with the client's address. Reply: 200, text/html; charset=utf-8, no cache.
std::string firewall_help_page(const WebRequestContext& request);
// The same with the machine's addresses and the OSC input port given (0: none running).
std::string firewall_help_page(const WebRequestContext& request,
                               const std::vector<NetInterface>& own, uint16_t input_port);

// The helper script with CR LF line ends, offered as the download kFirewallScriptName.
WebReply firewall_script_reply();
// The script's bytes as built in (CR LF line ends already).
std::string_view firewall_script_text();

// Replaces every "{key}" by its value, pair by pair in list order, unescaped.
std::string fill_template(std::string text,
                          const std::vector<std::pair<std::string, std::string>>& pairs);
// Escaped with html_escape, "**" pairs made bold (an unpaired one runs to the end), line feeds
// made "<br>".
std::string markup_text(std::string_view text);
// & < > and the double quote as entities; the apostrophe stays.
std::string html_escape(std::string_view text);

// Every CR LF made LF, then every LF made CR LF.
std::string crlf_line_ends(std::string_view text);

}  // namespace orv
