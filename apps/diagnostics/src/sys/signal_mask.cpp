/*
 * Both constructors go through block, which fills old_ for the destructor.
 */
#include "sys/signal_mask.h"

#include <pthread.h>

namespace sys {

BlockedSignals::BlockedSignals() {
    sigset_t all;
    sigfillset(&all);
    block(all);
}

BlockedSignals::BlockedSignals(const sigset_t& set) { block(set); }

// SIG_SETMASK replaces the whole mask, so nested guards must end innermost first.
BlockedSignals::~BlockedSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void BlockedSignals::block(const sigset_t& set) { ::pthread_sigmask(SIG_BLOCK, &set, &old_); }

}  // namespace sys
