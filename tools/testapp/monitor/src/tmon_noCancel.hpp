#pragma once
// Holds off thread cancellation for a scope. The passes of "Usrmain" and
// "Update" take the image mutex, the bus mutexes and the record mutex, which
// have no clean-up of their own: a stop that cancels a slow pass would leave
// them locked for good. Cancelled, a body ends at its next sleep instead.
#include <pthread.h>

class tmon_NoCancel {
public:
    tmon_NoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_old); }
    ~tmon_NoCancel() { pthread_setcancelstate(m_old, nullptr); }
    tmon_NoCancel(const tmon_NoCancel &) = delete;
    tmon_NoCancel &operator=(const tmon_NoCancel &) = delete;

private:
    int m_old = PTHREAD_CANCEL_ENABLE;
};
