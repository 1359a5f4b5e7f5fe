#pragma once

#include <QTest>

// Tests wait for what they expect, never for a fixed time: a busy machine
// makes a test slower, never red.
namespace testing_support {

// Far beyond any healthy run (the slowest condition a test waits for, a lost
// line noticed by the port's watch, takes about a second on an idle machine),
// so only a fault reaches it.
constexpr int kGenerousWaitMs = 30000;

// Services the event loop, sleeping between looks (QTest::qWaitFor), until
// condition holds or deadlineMs have passed; says whether it holds.
template <typename Condition>
[[nodiscard]] bool eventually(Condition condition, int deadlineMs = kGenerousWaitMs)
{
    return QTest::qWaitFor(condition, deadlineMs);
}

// A button or key held as a hand holds it: the event loop runs for ms between
// press and release, so what the press started (a timer, a queued exchange)
// runs as it would under a real hand. The time passes on purpose; nothing is
// asserted about it, so a slower machine only holds longer.
inline void holdAsUser(int ms)
{
    QTest::qWait(ms);
}

} // namespace testing_support
