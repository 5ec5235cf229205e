// Keeps the loaded drivers alive while the host calls into them. Every property call on a plug-in's
// objects holds the gate shared; a restart of the audio server holds it alone while it unloads and
// loads the libraries. A thread that already holds the gate passes through again, so a driver that
// reports a change in the middle of a call (or while it initialises during a restart) can be handled
// on the same thread without waiting for itself.
#pragma once

#include <shared_mutex>

namespace host {

class PlugInGate {
public:
    class Shared {
    public:
        explicit Shared(PlugInGate& gate);
        ~Shared();
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;

    private:
        PlugInGate& gate_;
        bool locked_;
    };

    class Exclusive {
    public:
        explicit Exclusive(PlugInGate& gate);
        ~Exclusive();
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;

    private:
        PlugInGate& gate_;
    };

private:
    std::shared_mutex mutex_;
};

} // namespace host
