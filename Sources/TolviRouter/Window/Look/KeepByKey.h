// Bringing a list of views up to date in place, keyed by what each one shows: the view of a key that
// stays is kept and updated, never rebuilt, so that a press, a drag or an open menu in it survives the
// refresh; a new key gets a new view, and the views of keys no longer listed are let go. The patch bay
// keeps its cards so, the add-input sheet its rows and an output card the rows of its apps.
#pragma once

#include <unordered_set>
#include <utility>
#include <vector>

namespace router {

// Brings `views` (a map from key to view) up to date with `items`, in their order: `update(view, item)`
// gets the view kept for the item's key, or the one `make(item)` made for a key not seen before. An item
// whose key came earlier in `items` is passed over: a key listed twice is shown once. Then every view
// whose key is no longer listed leaves `views` and goes to `drop(view)`; since the refresh may run in
// one of that view's own handlers, `drop` should let it go later rather than delete it at once.
template <class Map, class Items, class KeyOf, class Make, class Update, class Drop>
void keepByKey(Map& views, const Items& items, KeyOf keyOf, Make make, Update update, Drop drop) {
    using View = typename Map::mapped_type;
    std::unordered_set<const View*> listed;
    for (const auto& item : items) {
        const auto& key = keyOf(item);
        auto it = views.find(key);
        if (it == views.end())
            it = views.emplace(key, make(item)).first;
        if (!listed.insert(&it->second).second)
            continue;
        update(it->second, item);
    }
    if (views.size() == listed.size())
        return;
    // Out of the map first: what a dropped view does as it goes finds only the views that stay.
    std::vector<View> gone;
    for (auto it = views.begin(); it != views.end();) {
        if (listed.count(&it->second)) {
            ++it;
        } else {
            gone.push_back(std::move(it->second));
            it = views.erase(it);
        }
    }
    for (View& view : gone)
        drop(view);
}

} // namespace router
