// What the rest of the program needs of the backup machine: its settings and identity, the
// table of its peers, its gate over the cue engine's messages and the goodbye on quitting.
#pragma once

#include "backup/config.h"
#include "backup/peers.h"
#include "backup/send_decision.h"
