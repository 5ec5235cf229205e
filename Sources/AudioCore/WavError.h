// The error value of recording: one user-readable sentence, shown as it is.
#pragma once

#include <exception>
#include <string>

namespace audiocore {

class WavError : public std::exception {
public:
    explicit WavError(std::string description);

    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

} // namespace audiocore
