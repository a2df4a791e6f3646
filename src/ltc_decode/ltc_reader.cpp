#include "ltc_decode/ltc_reader.h"

namespace orv {

// No LTC reader exists in this build yet, so there is nothing to stop.
void stop_ltc_reader() {}

}  // namespace orv
