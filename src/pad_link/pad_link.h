#pragma once

namespace orv {

// Turns the pads the link lit dark and says goodbye to the pad-light program, when the link
// has its socket.
void send_pad_bye();

}  // namespace orv
