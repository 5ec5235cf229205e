/*
 * Formats log lines with printf rules and hands each finished line to the overridable Print.
 */
#include <aspl/Tracer.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace aspl {

void Tracer::Message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring call consumes its list, so it gets a copy. A negative length from a format
    // error yields an empty line, and size()+1 leaves room for the terminator.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(line.data(), line.size() + 1, format, args);
    va_end(args);
    Print(line.c_str());
}

void Tracer::Print(const char* line) {
    std::fprintf(stderr, "[aspl] %s\n", line);
}

} // namespace aspl
