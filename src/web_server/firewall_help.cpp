/*
 * Builds the Windows help page and the firewall script download from two constants compiled into
 * the program. The script gets its line ends converted once and is then copied into each reply.
 * Page texts are looked up by key with an English fallback, have their named slots filled, and are
 * then escaped or turned into markup before they go into the template. That order matters: neither
 * fill_template nor fill_slots escapes anything, so request values such as the host must be
 * inserted before the escaping step.
 */
#include "web_server/firewall_help.h"

#include "base/ui_text.h"
#include "osc_engine/osc_links.h"

namespace orv {
namespace {

// A batch file and a PowerShell script at once. cmd skips the first line as a label and runs
// the batch part, which ends with "exit /b"; PowerShell reads the same lines up to "#>" as a
// block comment. Stored with LF line ends; served with CR LF, which cmd needs for its labels.
constexpr std::string_view kFirewallScript =
    R"SCRIPT(<# : ----------------------------------------------------------------------------
@echo off
:: Orvalis - let Resolume on THIS Windows PC receive OSC from another computer
:: Start it with a double-click; Windows asks for administrator permission.
:: If SmartScreen appears, choose More info, then Run anyway.
net session >nul 2>&1 || goto :elevate
powershell -NoProfile -ExecutionPolicy Bypass -Command "Invoke-Expression ([IO.File]::ReadAllText('%~f0'))"
echo.
pause
exit /b
:elevate
powershell -NoProfile -Command "Start-Process -Verb RunAs -FilePath '%~f0'"
exit /b
#>

$ErrorActionPreference = 'SilentlyContinue'
$group = 'Orvalis'
$ports = '7000-7010'

Write-Host ''
Write-Host 'Orvalis  >  Resolume OSC firewall helper' -ForegroundColor Cyan
Write-Host '(Mo tuong lua Windows de Resolume nhan OSC tu may khac)' -ForegroundColor DarkCyan
Write-Host ''

Write-Host '[1/4] Network profile / Loai mang' -ForegroundColor Yellow
foreach ($p in @(Get-NetConnectionProfile)) {
  $line = '      ' + $p.Name + '  [' + $p.InterfaceAlias + ']  : ' + $p.NetworkCategory
  if ("$($p.NetworkCategory)" -eq 'Public') {
    Set-NetConnectionProfile -InterfaceIndex $p.InterfaceIndex -NetworkCategory Private
    $now = (Get-NetConnectionProfile -InterfaceIndex $p.InterfaceIndex).NetworkCategory
    Write-Host ($line + '  ->  ' + $now) -ForegroundColor Green
  } else {
    Write-Host $line
  }
}

Write-Host '[2/4] Resolume' -ForegroundColor Yellow
$names = @('Arena.exe', 'Avenue.exe', 'Wire.exe')
$exes = @()
foreach ($root in @($env:ProgramFiles, ${env:ProgramFiles(x86)}, $env:ProgramW6432)) {
  if (-not $root) { continue }
  foreach ($dir in @(Get-ChildItem -LiteralPath $root -Directory -Filter 'Resolume*')) {
    $exes += @(Get-ChildItem -LiteralPath $dir.FullName -File -Recurse -Depth 1 |
      Where-Object { $names -contains $_.Name } | ForEach-Object { $_.FullName })
  }
}
$exes += @(Get-Process -Name Arena, Avenue, Wire | ForEach-Object { $_.Path } | Where-Object { $_ })
$exes = @($exes | Sort-Object -Unique)
if ($exes.Count -eq 0) {
  Write-Host '      Resolume not found - only the UDP port rule is added.' -ForegroundColor DarkYellow
}
foreach ($exe in $exes) { Write-Host ('      ' + $exe) }

Write-Host '[3/4] Old block rules / Quy tac chan cu' -ForegroundColor Yellow
$disabled = 0
$filters = @(Get-NetFirewallApplicationFilter | Where-Object { $_.Program -match '\\(Arena|Avenue|Wire)\.exe$' })
foreach ($filter in $filters) {
  foreach ($rule in @($filter | Get-NetFirewallRule)) {
    if ("$($rule.Direction)" -eq 'Inbound' -and "$($rule.Action)" -eq 'Block' -and "$($rule.Enabled)" -eq 'True') {
      Disable-NetFirewallRule -Name $rule.Name
      Write-Host ('      disabled: ' + $rule.DisplayName) -ForegroundColor Green
      $disabled++
    }
  }
}
if ($disabled -eq 0) { Write-Host '      none' }

Write-Host '[4/4] Allow rules / Mo cong' -ForegroundColor Yellow
Remove-NetFirewallRule -Group $group
foreach ($exe in $exes) {
  $name = 'Orvalis - ' + [IO.Path]::GetFileNameWithoutExtension($exe) + ' (OSC in)'
  New-NetFirewallRule -DisplayName $name -Group $group -Direction Inbound -Action Allow -Program $exe -Profile Any | Out-Null
  Write-Host ('      + ' + $name) -ForegroundColor Green
}
$name = 'Orvalis - OSC UDP ' + $ports
New-NetFirewallRule -DisplayName $name -Group $group -Direction Inbound -Action Allow -Protocol UDP -LocalPort $ports -Profile Any | Out-Null
Write-Host ('      + ' + $name) -ForegroundColor Green

Write-Host ''
Write-Host 'This PC / May nay:' -ForegroundColor Cyan
foreach ($a in @(Get-NetIPAddress -AddressFamily IPv4)) {
  if ($a.IPAddress -like '127.*' -or $a.IPAddress -like '169.254.*') { continue }
  Write-Host ('      IP ' + $a.IPAddress + '   [' + $a.InterfaceAlias + ']') -ForegroundColor Green
}

Write-Host ''
Write-Host 'DONE. In Orvalis: ADDRESS OSC > Host = the IP above, Port = Resolume Incoming Port > Test.'
Write-Host 'Resolume > Preferences > OSC > Monitor shows every message that arrives.'
Write-Host 'XONG. Trong Orvalis: ADDRESS OSC > Host = IP o tren, Port = Incoming Port cua Resolume > Test.'
Write-Host ('Undo / Go bo: Windows Defender Firewall > Advanced settings > Inbound Rules > group "' + $group + '"')
)SCRIPT";

// The page; each "\x01" is one slot, filled in this order: title, status block, step 1, the
// script's file name, the download label, steps 2 to 4, the explanation.
constexpr std::string_view kPageTemplate = R"PAGE(<!doctype html>
<html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Orvalis — Resolume (Windows)</title>
<style>
@font-face{font-family:'Montserrat';font-style:normal;font-weight:100 900;src:url('/font/montserrat-vietnamese.woff2') format('woff2');unicode-range:U+0102-0103,U+0110-0111,U+0128-0129,U+0168-0169,U+01A0-01A1,U+01AF-01B0,U+0300-0301,U+0303-0304,U+0308-0309,U+0323,U+0329,U+1EA0-1EF9,U+20AB}
@font-face{font-family:'Montserrat';font-style:normal;font-weight:100 900;src:url('/font/montserrat-latin-ext.woff2') format('woff2');unicode-range:U+0100-02BA,U+02BD-02C5,U+02C7-02CC,U+02CE-02D7,U+02DD-02FF,U+0304,U+0308,U+0329,U+1D00-1DBF,U+1E00-1E9F,U+1EF2-1EFF,U+2020,U+20A0-20AB,U+20AD-20C0,U+2113,U+2C60-2C7F,U+A720-A7FF}
@font-face{font-family:'Montserrat';font-style:normal;font-weight:100 900;src:url('/font/montserrat-latin.woff2') format('woff2');unicode-range:U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD}
body{margin:0;padding:24px;background:#0b0d10;color:#e6e9ee;font:15px/1.55 Montserrat,"Segoe UI",system-ui,Arial,sans-serif}
main{max-width:760px;margin:0 auto}
h1{font-size:20px;margin:0 0 14px}
h1 b{color:#22d3ee}
.ok{color:#3ddc84;font-weight:600}
.warn{color:#ffc531}
.ip{font-size:17px}
.ip b{color:#22d3ee}
ol{padding-left:22px}
li{margin-bottom:10px}
a.btn{display:inline-block;margin-top:6px;padding:9px 14px;border-radius:8px;background:#22d3ee;color:#001018;font-weight:700;text-decoration:none}
.muted{color:#8b93a1;font-size:13px}
</style></head>
<body><main>
<h1>ORV<b>ALIS</b> · )PAGE"
                                           "\x01"
                                           R"PAGE(</h1>
)PAGE"
                                           "\x01"
                                           R"PAGE(
<ol>
<li>)PAGE"
                                           "\x01"
                                           R"PAGE(<br><a class="btn" href="/win/)PAGE"
                                           "\x01"
                                           R"PAGE(" download>)PAGE"
                                           "\x01"
                                           R"PAGE(</a></li>
<li>)PAGE"
                                           "\x01"
                                           R"PAGE(</li>
<li>)PAGE"
                                           "\x01"
                                           R"PAGE(</li>
<li>)PAGE"
                                           "\x01"
                                           R"PAGE(</li>
</ol>
<p class="muted">)PAGE"
                                           "\x01"
                                           R"PAGE(</p>
</main></body></html>
)PAGE";

// Makes a single pass over the template and never rescans what it inserted, so a marker byte
// inside a value is not taken for a slot. Values are used strictly by position. With fewer values
// than markers, the surplus markers stay in the output as they are; surplus values are ignored.
std::string fill_slots(std::string_view page, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  for (char c : page) {
    if (c == '\x01' && next < values.size()) {
      out += values[next++];
    } else {
      out += c;
    }
  }
  return out;
}

std::string text_of(std::string_view key, std::string_view fallback) {
  return ui_text(key, fallback);
}

}  // namespace

// Each input character is handled once, so the ampersands of freshly written entities are not
// escaped again: a<b&c becomes a&lt;b&amp;c. Calling it twice on the same text would escape those
// entities a second time.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Turns the small notation of the page texts into HTML. For example, "Set **Port**" followed by a
// line feed and "now" gives Set <b>Port</b><br>now.
std::string markup_text(std::string_view text) {
  // Escaping comes first because the tags added below must survive it, while any tags in the text
  // itself must not. It leaves asterisks and line feeds alone, so the marks can still be found
  // afterwards.
  std::string escaped = html_escape(text);
  std::string out;
  bool bold = false;
  size_t pos = 0;
  while (true) {
    size_t mark = escaped.find("**", pos);
    // The piece is a view into the escaped string, which therefore must not be changed while the
    // loop runs. Without a further mark the piece reaches to the end of the text.
    std::string_view piece = std::string_view(escaped).substr(
        pos, mark == std::string::npos ? std::string::npos : mark - pos);
    for (char c : piece) {
      if (c == '\n') {
        out += "<br>";
      } else {
        out += c;
      }
    }
    if (mark == std::string::npos) break;
    // Marks alternate between opening and closing, so bold never nests; four asterisks in a row
    // give an empty bold element.
    out += bold ? "</b>" : "<b>";
    bold = !bold;
    pos = mark + 2;
  }
  // Closes an element left open by an odd number of marks, so that the bold does not spill into
  // the rest of the page.
  if (bold) out += "</b>";
  return out;
}

// Each pair is a full pass over the result of the pair before it. A value containing the slot of a
// later pair is therefore filled in too, while one containing an earlier pair's slot keeps it.
// Slots without a pair stay in the text as written.
std::string fill_template(std::string text,
                          const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [key, value] : pairs) {
    const std::string slot = "{" + key + "}";
    // The result grows in a separate string while the search stays in the old text, so a value
    // that contains its own slot cannot make the loop run forever.
    std::string out;
    size_t pos = 0;
    while (true) {
      size_t found = text.find(slot, pos);
      if (found == std::string::npos) break;
      out.append(text, pos, found - pos);
      out += value;
      pos = found + slot.size();
    }
    // Adds what follows the last slot, or the whole text when the slot does not occur at all.
    out.append(text, pos, std::string::npos);
    text = std::move(out);
  }
  return text;
}

// Works in one pass and gives the same result when applied again. A carriage return that is not
// followed by a line feed is kept.
std::string crlf_line_ends(std::string_view text) {
  std::string out;
  // The extra sixteenth is only an estimate of the added bytes; text with very short lines makes
  // the string grow further.
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops the carriage return of an existing pair, because the line feed that follows brings its
    // own. Thus "a\r\nb\n" becomes "a\r\nb\r\n" rather than gaining a doubled carriage return.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

// The converted script is built on the first call and lives until the program ends, so the
// returned view stays valid. The language makes this first initialization run once even when
// several threads call at the same time.
std::string_view firewall_script_text() {
  static const std::string script = crlf_line_ends(kFirewallScript);
  return script;
}

// Each reply owns its own copy of the script. The generic binary type marks it as data to be saved
// rather than text to be shown, and the attachment name matches the one the page's link points to.
WebReply firewall_script_reply() {
  WebReply reply = make_reply(200, std::string(firewall_script_text()), "application/octet-stream");
  reply.attachment = std::string(kFirewallScriptName);
  return reply;
}

// Takes the machine's addresses and the port as arguments, so the result depends only on these,
// the request and the looked-up texts. The client's address decides between the two status blocks;
// the numbered steps are the same for both.
std::string firewall_help_page(const WebRequestContext& request,
                               const std::vector<NetInterface>& own, uint16_t input_port) {
  const std::string client = request.client_ip.value_or("?");
  // A request without a known client address counts as remote; its address then appears as "?".
  const bool local = request.client_ip && is_local_client(*request.client_ip, own);
  const std::string host_part = request.host.substr(0, request.host.find(':'));
  // Port 0 means that no OSC input is running; the page then names 7000 instead.
  const std::string in_port = input_port ? std::to_string(input_port) : "7000";
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"ip", client}, {"mac", host_part}, {"inPort", in_port}};

  std::string status;
  if (local) {
    std::string notice = fill_template(
        text_of("native.winOpenOnPc",
                "This page is meant for the Windows PC that runs Resolume: on that PC open "
                "http://{mac}/win in a browser."),
        {{"mac", request.host}});
    // The notice was filled before this call, so the host name from the request is escaped
    // together with the text around it. The surrounding tags are added afterwards and stay markup.
    status = "<p class=warn>" + markup_text(notice) + "</p>";
  } else {
    status = "<p class=ok>" +
             markup_text(text_of("native.winReached",
                                 "\u2713 This computer reached Orvalis over the network.")) +
             "</p><p class=ip>" +
             markup_text(fill_template(
                 text_of("native.winYourIp",
                         "This computer's IP: **{ip}** \u2014 in Orvalis \u25b8 ADDRESS OSC "
                         "\u25b8 Host, enter exactly this IP."),
                 pairs)) +
             "</p>";
  }

  const std::string name(kFirewallScriptName);
  // The order must match the nine markers in kPageTemplate, as nothing but position ties a value
  // to its place. Each entry must already be finished HTML. The script name goes in unescaped,
  // which works because it is a constant of letters, hyphens and a dot; it lands inside the link's
  // quoted address. A new step needs both a marker and an entry at the same position.
  std::vector<std::string> slots = {
      html_escape(text_of("native.winTitle", "Resolume on this Windows PC")),
      status,
      markup_text(text_of("native.winStep1",
                          "Download and run the firewall helper. Windows asks for administrator "
                          "permission; if SmartScreen appears: **More info \u25b8 Run anyway**.")),
      name,
      html_escape(
          fill_template(text_of("native.winDownload", "Download {name}"), {{"name", name}})),
      markup_text(text_of("native.winStep2",
                          "Resolume \u25b8 Preferences \u25b8 OSC: **OSC Input ON**, **Incoming "
                          "Port** = the Port set for this PC in Orvalis.")),
      markup_text(fill_template(
          text_of("native.winStep3",
                  "For Test / Pick from OSC: **OSC Output ON**, **Outgoing Address = {mac}**, "
                  "**Outgoing Port = {inPort}**."),
          pairs)),
      markup_text(text_of("native.winStep4",
                          "In Orvalis press **Test** on that output. Resolume \u25b8 Preferences "
                          "\u25b8 OSC \u25b8 **Monitor** shows every message that arrives.")),
      markup_text(text_of(
          "native.winWhat",
          "The helper sets the network to Private, lets Resolume (Arena / Avenue) through Windows "
          "Defender Firewall on every network type, turns off old rules that block it, and opens "
          "UDP 7000\u20137010. To undo: delete the rule group \u201cOrvalis\u201d in Windows "
          "Defender Firewall \u25b8 Advanced settings.")),
  };
  return fill_slots(kPageTemplate, slots);
}

// Reads the interfaces and the listener port afresh for each request, so a changed address or port
// shows on the next page load.
std::string firewall_help_page(const WebRequestContext& request) {
  return firewall_help_page(request, list_interfaces(), input_listener_port());
}

}  // namespace orv
