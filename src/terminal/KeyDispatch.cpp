#include "door/Door.h"

namespace marchfield {

std::string Door::PollKeyboard() {
    std::string key = platform.keyboard().Poll();
    HotKey* hot = FindHotKey(key);
    if (hot == nullptr || !hot->enabled) return key;
    // A hot key pressed while its own handler runs is taken and ignored.
    if (hot->running) return "";
    hot->running = true;
    struct Finished {
        HotKey* hot;
        ~Finished() { hot->running = false; }
    } finished{hot};
    (this->*hot->handler)();
    return "";
}

HotKey* Door::FindHotKey(const std::string& key) {
    if (key.empty()) return nullptr;
    for (HotKey& hot : HotKeys) {
        if (hot.key == key) return &hot;
    }
    return nullptr;
}

}  // namespace marchfield
