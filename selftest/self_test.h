// The exactness suite without MPFR or a build tree: the linked ldexp against the integer
// reference, for a board the library is brought up on.
#ifndef LDEXP_SELFTEST_SELF_TEST_H
#define LDEXP_SELFTEST_SELF_TEST_H

#include <vector>

#include "cases.h"

namespace ldexp_selftest {

// Every case of the exactness suite in every rounding mode (quick: a hundredth of the random
// ones, and of the double-rounding traps the deciding ones, still at every value exponent),
// the sweep again with flags already raised, then the specials and errno across threads; each
// call with a stale errno preset and checked for result bits, flags, errno and the rounding
// mode it leaves. Reports on stdout, progress on stderr when that is a terminal. Returns 0
// when everything matched, else 1.
int run_self_test(bool quick);

// The known-answer run the build makes of each library it links: the given cases, then the
// deciding double-rounding traps at every value exponent, in every rounding mode, each call
// checked as the self-test checks it and a mismatch shown as it shows one. Reports on stdout;
// returns 0 when everything matched, else 1.
int run_known_answers(const std::vector<Case>& cases);

// Threads that hit range errors running alongside threads that do not: how many of the
// calls gave a wrong result or left a wrong errno.
int errno_across_threads(int threads, int calls);

}  // namespace ldexp_selftest

#endif
