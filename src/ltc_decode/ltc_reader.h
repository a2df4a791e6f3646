#pragma once

namespace orv {

// Stops the LTC reader, if one runs, and clears the live LTC state. Does not wait.
void stop_ltc_reader();

}  // namespace orv
