#pragma once

#include <QObject>

#include <utility>

namespace qg {

// Stores `value` in `field` and emits `signal` of `owner`, only when the value differs
// from the one held: observers hear of changes, not of writes.
template <class Owner, class T, class Signal>
void assignObserved(Owner* owner, T& field, T value, Signal signal) {
    if (field == value) return;
    field = std::move(value);
    Q_EMIT(owner->*signal)();
}

}  // namespace qg
