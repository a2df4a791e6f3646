// The native texts live in base, where the firewall help page of the web server reads them too.
#pragma once

#include "base/ui_text.h"
