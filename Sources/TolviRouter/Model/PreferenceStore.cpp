#include "PreferenceStore.h"

#include "PreferenceFormat.h"

#include <Dispatch/Dispatch.h>

#include <map>
#include <utility>

namespace router {

// The stores in use, by file, with their number of users. A store is made by its first user and
// finished by its last one, both under the registry's mutex: a user that comes while the last one's
// writes are still going out waits for them, and then reads the file as they left it.
struct StoreRegistry {
    struct Entry {
        std::unique_ptr<PreferenceStore> store;
        int users = 0;
    };

    static StoreRegistry& instance() {
        // Never destroyed: a store may be let go by whatever static goes last.
        static auto* registry = new StoreRegistry;
        return *registry;
    }

    void release(const std::filesystem::path& key) {
        const std::lock_guard lock(mutex);
        const auto it = stores.find(key);
        if (--it->second.users > 0)
            return;
        it->second.store->finish();
        stores.erase(it);
    }

    std::mutex mutex;
    std::map<std::filesystem::path, Entry> stores;
};

std::shared_ptr<PreferenceStore> PreferenceStore::of(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path key = std::filesystem::absolute(file, error).lexically_normal();
    if (error)
        key = file.lexically_normal();
    StoreRegistry& registry = StoreRegistry::instance();
    const std::lock_guard lock(registry.mutex);
    StoreRegistry::Entry& entry = registry.stores[key];
    if (!entry.store)
        entry.store.reset(new PreferenceStore(file)); // a private constructor: no make_unique
    ++entry.users;
    // Lends the registry's store; letting go tells the registry, which finishes it after the last user.
    return std::shared_ptr<PreferenceStore>(
        entry.store.get(), [key](PreferenceStore*) { StoreRegistry::instance().release(key); });
}

PreferenceStore::PreferenceStore(const std::filesystem::path& file)
    : file_(file) {
    // Whatever cannot be read counts as nothing stored; the first write replaces it.
    const auto text = file_.read();
    auto values = text ? PreferenceFormat::parse(*text) : std::nullopt;
    values_ = std::make_unique<nlohmann::json>(values ? std::move(*values) : nlohmann::json::object());
}

PreferenceStore::~PreferenceStore() = default;

void PreferenceStore::finish() {
    flush();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable())
        writer_.join();
}

// ---------------------------------------------------------------------------------------------------
// Values

const nlohmann::json* PreferenceStore::find(const std::string& key) const {
    const auto it = values_->find(key);
    return it == values_->end() ? nullptr : &*it;
}

std::optional<std::string> PreferenceStore::bytes(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    const nlohmann::json* value = find(key);
    if (!value || !value->is_binary())
        return std::nullopt;
    const auto& bytes = value->get_binary();
    return std::string(bytes.begin(), bytes.end());
}

std::optional<std::string> PreferenceStore::text(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    const nlohmann::json* value = find(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> PreferenceStore::flag(const std::string& key) const {
    const std::lock_guard lock(mutex_);
    const nlohmann::json* value = find(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

void PreferenceStore::setBytes(const std::string& key, const std::string& bytes) {
    set(key, nlohmann::json::binary(nlohmann::json::binary_t::container_type(bytes.begin(), bytes.end())));
}

void PreferenceStore::setText(const std::string& key, const std::string& text) {
    set(key, text);
}

void PreferenceStore::setFlag(const std::string& key, bool flag) {
    set(key, flag);
}

void PreferenceStore::set(const std::string& key, nlohmann::json value) {
    const std::lock_guard lock(mutex_);
    (*values_)[key] = std::move(value);
    ++changed_;
    if (removed_)
        return;
    if (!writer_.joinable())
        writer_ = std::thread(&PreferenceStore::run, this);
    wake_.notify_one();
}

// ---------------------------------------------------------------------------------------------------
// Writing

bool PreferenceStore::flush() {
    std::unique_lock lock(mutex_);
    if (removed_)
        return true;
    if (!lastWritten_ && written_ == changed_) {
        // Nothing new since a write failed: try once more, the disk may have room again.
        ++changed_;
        wake_.notify_one();
    }
    const uint64_t upTo = changed_;
    done_.wait(lock, [&] { return removed_ || written_ >= upTo; });
    return removed_ || lastWritten_;
}

std::optional<std::string> PreferenceStore::writeFailure() const {
    const std::lock_guard lock(mutex_);
    if (lastWritten_)
        return std::nullopt;
    return failure_;
}

void PreferenceStore::removeFile() {
    std::unique_lock lock(mutex_);
    removed_ = true;
    done_.wait(lock, [this] { return !writing_; });
    file_.remove();
    done_.notify_all();
}

void PreferenceStore::observeWrites(const std::shared_ptr<WriteObserver>& observer) {
    const std::lock_guard lock(mutex_);
    observers_.push_back(observer);
}

void PreferenceStore::run() {
    std::unique_lock lock(mutex_);
    const auto pending = [this] { return !removed_ && written_ < changed_; };
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || pending(); });
        if (!pending())
            return; // stopping, and everything is written
        const uint64_t upTo = changed_;
        const nlohmann::json values = *values_;
        writing_ = true;
        lock.unlock();
        std::string why;
        const bool written = file_.write(PreferenceFormat::print(values), &why);
        lock.lock();
        writing_ = false;
        written_ = upTo;
        failure_ = std::move(why);
        const bool before = std::exchange(lastWritten_, written);
        // Told before a flush returns: whoever flushed hears of the writes it waited for.
        if (!written || !before)
            report(written);
        done_.notify_all();
    }
}

void PreferenceStore::report(bool written) {
    std::erase_if(observers_, [](const auto& o) { return o.expired(); });
    for (const auto& observer : observers_) {
        dispatch_async(dispatch_get_main_queue(), [observer, written] {
            if (const auto told = observer.lock())
                (*told)(written);
        });
    }
}

} // namespace router
