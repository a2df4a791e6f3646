// The remote-control page: one self-contained HTML document (style and script inline) that
// phones and second screens load from the remote web server. It is compiled into the program
// from remote_page.html.
#pragma once

#include <string_view>

namespace orv {

// The page's bytes, exactly as in remote_page.html. The document carries a plain "<body>" tag
// so that the review variant can add its class to it.
std::string_view remote_page();

}  // namespace orv
