#pragma once
// A lower module that links a higher one: the check must refuse the link.
#include "high/high.hpp"
