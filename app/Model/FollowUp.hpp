#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>

#include <optional>
#include <type_traits>
#include <utility>

namespace qg {

// Runs `then` with what `future` gives on `context`'s thread, always as an event of its
// own, after the caller has returned. QFuture::then(context, ...) calls a follow-up at
// once, inside the caller, when the work was done before the follow-up was attached:
// code after that call, or a caller that is still setting things up, would then come
// after it. Work that throws has no follow-up.
template <class Result, class Then>
void followUp(QObject* context, QFuture<Result> future, Then then) {
    future.then(QtFuture::Launch::Sync, [context, then = std::move(then)](QFuture<Result> done) mutable {
        if constexpr (std::is_void_v<Result>) {
            try {
                done.waitForFinished();  // rethrows what the work threw
            } catch (...) {
                return;
            }
            QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
        } else {
            std::optional<Result> result;
            try {
                result.emplace(done.takeResult());
            } catch (...) {
                return;
            }
            QMetaObject::invokeMethod(
                context, [then = std::move(then), result = std::move(*result)]() mutable { then(std::move(result)); },
                Qt::QueuedConnection);
        }
    });
}

}  // namespace qg
