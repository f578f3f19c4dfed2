/*
 * Keeps named observers in a list behind one mutex. post copies the matching entries under the
 * lock and calls them only after releasing it, so an observer can add or remove observers without
 * deadlocking. ScopedObserver ties one registration to the lifetime of an object.
 */
#include "platform/run/NotificationCenter.h"

#include <algorithm>
#include <memory>

namespace clarimond::platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name,
                                                          Observer observer) {
    std::lock_guard lock(mutex_);
    // Tokens count up from 1, so 0, the token of an empty ScopedObserver, never names an entry.
    Token t = next_++;
    entries_.push_back({t, name, std::make_shared<Observer>(std::move(observer))});
    return t;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.token == token; });
}

void NotificationCenter::post(const std::string& name, std::any object) {
    // Each observer is held by shared_ptr, so it stays alive through its call even if it is
    // removed meanwhile. Observers added during this round are not in the snapshot and are not
    // called.
    std::vector<std::pair<Token, std::shared_ptr<Observer>>> called;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e.name.empty() || e.name == name) called.emplace_back(e.token, e.observer);
    }
    Notification n{name, std::move(object)};
    for (const auto& entry : called) {
        const Token token = entry.first;
        const auto& observer = entry.second;
        {
            // An observer removed by an earlier one in this round is not called.
            std::lock_guard lock(mutex_);
            bool present = std::any_of(entries_.begin(), entries_.end(),
                                       [&](const Entry& e) { return e.token == token; });
            if (!present) continue;
        }
        (*observer)(n);
    }
}

ScopedObserver::ScopedObserver(const std::string& name, NotificationCenter::Observer observer,
                               NotificationCenter& center)
    : center_(&center), token_(center.addObserver(name, std::move(observer))) {}

ScopedObserver::~ScopedObserver() {
    if (center_) center_->removeObserver(token_);
}

}  // namespace clarimond::platform
