// A format that reaches up into the driver for a service: the include check must refuse it.
#pragma once

#include "common/state.h"
#include "driver/options.h"
#include "pcx/pcx.h"
