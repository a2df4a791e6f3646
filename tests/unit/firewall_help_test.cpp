// The "/win" help page and the firewall helper script: the mark-up of texts, the page's two
// forms by who asks, translated texts, and the script's line ends.
#include "web_server/firewall_help.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/ui_text.h"

namespace orv {
namespace {

// Exercises the text helpers, the "/win" page and the firewall script as plain strings, with no
// server running. The helper tests compare whole results, while the page tests search the built
// HTML for fragments that must or must not appear. The page depends on the request, the interface
// list and the port passed in, and also on the process-wide strings set through set_ui_strings, so
// a test that changes those has to clear them again. The script tests walk the served bytes and
// then check the line-end conversion by itself.
TEST(FirewallHelpMarkup, EscapesThenBoldsThenBreaksLines) {
  // Escaping has to come first, or the inserted b and br tags would be escaped too. Existing
  // entities are not recognised, so "&amp;" gains a second "amp;". Four asterisks open and close
  // at once, which leaves an empty bold element.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"a & b < c > d \"e\" it's", "a &amp; b &lt; c &gt; d &quot;e&quot; it's"},
      {"&amp;", "&amp;amp;"},
      {"**More info ▸ Run anyway**.", "<b>More info ▸ Run anyway</b>."},
      {"a **b** c **d", "a <b>b</b> c <b>d</b>"},  // an unpaired mark bolds to the end
      {"**<i>**", "<b>&lt;i&gt;</b>"},
      {"****", "<b></b>"},
      {"one\ntwo **three\nfour**", "one<br>two <b>three<br>four</b>"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(markup_text(text), expected) << text;
  // Escaping alone leaves the asterisks in place; only markup_text turns them into bold.
  EXPECT_EQ(html_escape("**<a href=\"x\">&</a>**"),
            "**&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;**");
}

TEST(FirewallHelpMarkup, FillTemplateReplacesEveryKeyInListOrderUnescaped) {
  // Values go in raw, as "<1>" shows, so a caller must escape text that comes from a request
  // beforehand.
  EXPECT_EQ(fill_template("{ip} and {ip}, {mac}", {{"ip", "<1>"}, {"mac", "h"}}), "<1> and <1>, h");
  // A value holding another key's braces is filled by a later pair, never by an earlier one.
  EXPECT_EQ(fill_template("{a}{b}", {{"a", "{b}"}, {"b", "x"}}), "xx");
  // The b pair runs first and gives "y{a}"; the a pair then gives "y{b}", and no later pair is
  // left to fill it.
  EXPECT_EQ(fill_template("{b}{a}", {{"b", "y"}, {"a", "{b}"}}), "y{b}");
  // Unknown keys and a lone brace stay as they are.
  EXPECT_EQ(fill_template("{unknown} {", {{"ip", "1"}}), "{unknown} {");
}

// The page as a browser gets it, with the machine's addresses and OSC port given.
struct PageCase {
  const char* what;
  // The Host header comes first, then the client's address, which may be missing.
  WebRequestContext request;
  // With 0 the page shows port 7000; another value, such as 7010, is shown as given.
  uint16_t input_port;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

TEST(FirewallHelpPage, LocalBrowsersGetTheNoticeOthersTheirAddress) {
  const std::vector<NetInterface> own = {{"lan0", "10.77.0.1", "255.255.255.0", "", "ethernet"}};
  const PageCase cases[] = {
      {"this machine through 127.0.0.1",
       {"10.9.9.9:8080", "127.0.0.1"},
       0,
       {"<p class=warn>", "http://10.9.9.9:8080/win in a browser."},
       {"class=ok", "class=ip"}},
      {"this machine through ::1", {"[::1]:8080", "::1"}, 0, {"<p class=warn>"}, {"class=ok"}},
      {"this machine through its LAN address",
       {"10.77.0.1:8080", "10.77.0.1"},
       0,
       {"<p class=warn>", "http://10.77.0.1:8080/win"},
       {"class=ok"}},
      {"another computer",
       {"10.77.0.1:8080", "10.77.0.2"},
       0,
       {"<p class=ok>✓ This computer reached Orvalis over the network.</p>",
        "<p class=ip>This computer's IP: <b>10.77.0.2</b> — in Orvalis",
        "<b>Outgoing Address = 10.77.0.1</b>", "<b>Outgoing Port = 7000</b>"},
       {"class=warn", "10.77.0.1:8080"}},
      {"another computer, OSC input on 7010",
       {"10.77.0.1", "10.77.0.2"},
       7010,
       {"<b>Outgoing Address = 10.77.0.1</b>", "<b>Outgoing Port = 7010</b>"},
       {"7000</b>"}},
      {"a Host header holding mark-up, here",
       {"<script>x</script>", "127.0.0.1"},
       0,
       {"open http://&lt;script&gt;x&lt;/script&gt;/win"},
       {"<script>"}},
      {"a Host header holding mark-up, from elsewhere",
       {"<img src=x>:1", "10.77.0.2"},
       0,
       {"<b>Outgoing Address = &lt;img src=x&gt;</b>"},
       {"<img"}},
      {"no client address, no Host",
       {"", std::nullopt},
       0,
       {"<p class=ok>", "<b>?</b>", "<b>Outgoing Address = </b>"},
       {"class=warn"}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string page = firewall_help_page(c.request, own, c.input_port);
    for (const std::string& part : c.present) EXPECT_NE(page.find(part), std::string::npos) << part;
    for (const std::string& part : c.absent) EXPECT_EQ(page.find(part), std::string::npos) << part;
    EXPECT_EQ(page.find('\x01'), std::string::npos);
    // The file name here must match the attachment name of the script's reply.
    EXPECT_NE(page.find("<a class=\"btn\" href=\"/win/Orvalis-Resolume-Firewall.bat\" download>"
                        "Download Orvalis-Resolume-Firewall.bat</a>"),
              std::string::npos);
  }
}

TEST(FirewallHelpPage, TranslatedTextsAreMarkedUpButNeverTakenAsHtml) {
  set_ui_strings({{"native.winStep2", "Press **Tab** & <Enter>"},
                  {"native.winDownload", "Get **{name}** <now>"},
                  {"native.winTitle", "Le <titre>"},
                  {"native.winStep4", "   "}});  // blank: the English text stands
  const std::string page = firewall_help_page({"10.77.0.1", "10.77.0.2"}, {}, 0);
  // Cleared before the checks, so that later tests see the built-in texts; the page is already a
  // finished string.
  set_ui_strings({});
  EXPECT_NE(page.find("<li>Press <b>Tab</b> &amp; &lt;Enter&gt;</li>"), std::string::npos);
  // The button label has its name filled in and is escaped, but its asterisks are not turned into
  // bold.
  EXPECT_NE(page.find("download>Get **Orvalis-Resolume-Firewall.bat** &lt;now&gt;</a>"),
            std::string::npos);
  EXPECT_NE(page.find(" · Le &lt;titre&gt;</h1>"), std::string::npos);
  EXPECT_NE(page.find("In Orvalis press <b>Test</b> on that output."), std::string::npos);
}

TEST(FirewallScript, ServedWithCrLfLineEndsOnly) {
  const WebReply reply = firewall_script_reply();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.content_type, "application/octet-stream");
  EXPECT_EQ(reply.attachment, "Orvalis-Resolume-Firewall.bat");
  const std::string& script = reply.body;
  // An empty script would pass the loop below without checking anything.
  ASSERT_FALSE(script.empty());
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '\n') {
      // Testing i > 0 first keeps i - 1 from wrapping around at the first byte.
      ASSERT_TRUE(i > 0 && script[i - 1] == '\r') << "bare LF at " << i;
    }
    if (script[i] == '\r') {
      ASSERT_TRUE(i + 1 < script.size() && script[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  // cmd reads the first line as a label and leaves before PowerShell's comment closes.
  EXPECT_EQ(script.rfind("<# : -", 0), 0u);
  const size_t batch_end = script.find("exit /b\r\n#>\r\n");
  // Without a found end, npos would be the bound for the order checks below.
  ASSERT_NE(batch_end, std::string::npos);
  // If the elevation check were missing, find would return npos, which is not below batch_end, so
  // this fails as well.
  EXPECT_LT(script.find("net session >nul 2>&1 || goto :elevate\r\n"), batch_end);
  EXPECT_GT(script.find("Remove-NetFirewallRule -Group $group"), batch_end);
}

TEST(FirewallScript, LineEndsAreNormalisedWhateverTheyWere) {
  // Text already converted comes back unchanged; in "a\r\n\nb" only the second LF gains a CR.
  const std::pair<std::string, std::string> cases[] = {
      {"a\nb", "a\r\nb"},         {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\r\n\nb", "a\r\n\r\nb"}, {"a\rb", "a\rb"},  // a lone CR is not a line end
      {"a\r\r\n", "a\r\r\n"},     {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(crlf_line_ends(in), out);
}

}  // namespace
}  // namespace orv
