// The kit's log. Lines go to standard error (the system log of this platform) and begin "[aspl]".
#pragma once

namespace aspl {

class Tracer {
public:
    Tracer() = default;
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;
    virtual ~Tracer() = default;

    // Formats one line, printf-style. Not for real-time threads: it formats into a heap string.
    void Message(const char* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    // Writes one finished line (without the prefix). Tests override it to capture the log.
    virtual void Print(const char* line);
};

} // namespace aspl
