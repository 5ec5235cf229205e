#include "PlugInGate.h"

namespace host {
namespace {

// How often the current thread holds the gate (shared or alone); one host runs per process.
thread_local unsigned heldByThisThread = 0;

} // namespace

PlugInGate::Shared::Shared(PlugInGate& gate)
    : gate_(gate)
    , locked_(heldByThisThread == 0) {
    if (locked_)
        gate_.mutex_.lock_shared();
    ++heldByThisThread;
}

PlugInGate::Shared::~Shared() {
    --heldByThisThread;
    if (locked_)
        gate_.mutex_.unlock_shared();
}

PlugInGate::Exclusive::Exclusive(PlugInGate& gate)
    : gate_(gate) {
    gate_.mutex_.lock();
    ++heldByThisThread;
}

PlugInGate::Exclusive::~Exclusive() {
    --heldByThisThread;
    gate_.mutex_.unlock();
}

} // namespace host
