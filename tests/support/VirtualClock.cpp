#include "VirtualClock.h"

#include <QCoreApplication>

namespace testing_support {

void VirtualClock::waitMs(int ms)
{
    waits_.append(ms);
    now_ += ms + 1;
    if (!inHooks_) {
        // A hook may itself start exchanges (that is the point of it); their
        // waits must not fire the hooks again.
        inHooks_ = true;
        auto hooks = std::move(hooks_);
        hooks_.clear();
        QList<std::function<bool(int)>> kept;
        for (auto& hook : hooks)
            if (hook(ms))
                kept.append(std::move(hook));
        kept.append(std::move(hooks_));
        hooks_ = std::move(kept);
        inHooks_ = false;
    }
    QCoreApplication::processEvents();
}

void VirtualClock::duringWait(int ms, int n, std::function<void()> action)
{
    auto remaining = std::make_shared<int>(n);
    onWait([ms, remaining, action = std::move(action)](int length) {
        if (length != ms || --*remaining > 0)
            return true;
        action();
        return false;
    });
}

} // namespace testing_support
