#pragma once
// Ranges shown as {location, length} in a test's failure messages.
#include <ostream>

#include "core/TextRange.h"

inline void PrintTo(const TextRange& r, std::ostream* os) { *os << "{" << r.location << ", " << r.length << "}"; }
