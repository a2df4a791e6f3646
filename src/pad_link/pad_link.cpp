#include "pad_link/pad_link.h"

namespace orv {

// The pad-light link has no socket in this build yet.
void send_pad_bye() {}

}  // namespace orv
