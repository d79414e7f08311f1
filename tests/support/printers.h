// How GoogleTest shows the checks' types in its messages.
#ifndef LDEXP_TESTS_SUPPORT_PRINTERS_H
#define LDEXP_TESTS_SUPPORT_PRINTERS_H

#include <iomanip>
#include <ostream>

#include "cases.h"
#include "observe.h"

namespace ldexp_selftest {

// GoogleTest finds PrintTo by argument-dependent lookup, so these belong in the namespace of their
// types.
inline void PrintTo(const RoundingMode& m, std::ostream* os) { *os << m.name; }
inline void PrintTo(Traps t, std::ostream* os) { *os << (t == Traps::complete ? "complete" : "deciding"); }

// Padding to 16 digits keeps leading zeros: pattern 1 prints as 0000000000000001. std::dec undoes
// the hex base, which would otherwise stick to the stream.
inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "bits=" << std::hex << std::setw(16) << std::setfill('0') << o.bits << std::dec
            << " flags=" << flag_names(o.flags) << " errno=" << errno_name(o.err);
}

}  // namespace ldexp_selftest

#endif
