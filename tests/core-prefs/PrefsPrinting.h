#pragma once
// Failure messages show a record as its JSON form.
#include <ostream>

#include "core/Prefs.h"

inline void PrintTo(const Prefs& p, std::ostream* os) { *os << p.toJson().dump(); }
inline void PrintTo(const KeyCombo& c, std::ostream* os) { *os << c.toJson().dump(); }
inline void PrintTo(const LanguagePref& l, std::ostream* os) { *os << l.toJson().dump(); }
inline void PrintTo(const VocabEntry& e, std::ostream* os) { *os << e.toJson().dump(); }
