#pragma once
// A link and an include back up, added to a lower module: the check must refuse the cycle.
#include "high/high.hpp"
