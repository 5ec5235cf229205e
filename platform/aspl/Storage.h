// The server's storage for plug-ins, kept per bundle: property lists under string keys that survive
// restarts of the server. Usable once the server has initialised the driver.
#pragma once

#include <aspl/Context.h>

#include <memory>
#include <string>
#include <utility>

namespace aspl {

class Storage {
public:
    explicit Storage(std::shared_ptr<const Context> context);

    // The stored value and true, or (null, false) when the key is absent, the server refused, or the
    // driver is not initialised yet. The caller owns the value. Any thread except real-time ones.
    std::pair<CFPropertyListRef, bool> ReadCustom(const std::string& key) const;
    // Stores the value under the key; false when the server refused or the driver is not initialised.
    bool WriteCustom(const std::string& key, CFPropertyListRef value);
    // Removes the key; false as for WriteCustom.
    bool Delete(const std::string& key);

private:
    // immutable
    const std::shared_ptr<const Context> context_;
};

} // namespace aspl
