#include "ErrorRecords.h"

#include <algorithm>

namespace drivetasks {

namespace reg = drivelink::reg;

namespace {

// Both the record read and the clear give up after five attempts.
constexpr int kAttempts = 5;
// The clear's reply is read this long after the wait for its transmission.
constexpr int kClearSettleMs = 120;

} // namespace

QStringList ErrorRecords::flagNames(int record) const
{
    QStringList names;
    for (const ErrorFlag& flag : kErrorFlags)
        if (isSet(record, flag.bit))
            names.append(QLatin1String(flag.name));
    return names;
}

std::optional<ErrorRecords> readErrorRecords(drivelink::Link& link)
{
    drivelink::Exchange read;
    read.reg = reg::ErrorRecords;
    read.value = reg::kErrorRecordCount;
    read.attempts = kAttempts;
    read.waitAfterSuccess = false;
    const auto result = link.run(read);
    if (!result)
        return std::nullopt;
    ErrorRecords records;
    for (int k = 0; k < reg::kErrorRecordCount; ++k)
        records.values.at(size_t(k)) = result.unsignedRegister(k);
    return records;
}

bool clearErrorRecords(drivelink::Link& link)
{
    drivelink::Exchange clear;
    clear.function = reg::kWriteSingle;
    clear.reg = reg::ClearErrorsCommand;
    clear.value = 1;
    clear.attempts = kAttempts;
    clear.waitAfterSuccess = false;
    clear.waitBeforeReply = [&link] {
        // Time for the 8-byte echo with a wide margin, 25 ms per byte per kBd
        // plus 5: 8 * 25 / 38 + 5 = 10 ms at 38400 baud. The link is always
        // paced before anything talks to the drive; the guard only keeps a
        // zero off the divisor.
        const int kiloBaud = std::max(link.kiloBaud(), 1);
        link.waitMs(link.expectedReplyLength() * 25 / kiloBaud + 5);
        link.waitMs(kClearSettleMs);
    };
    return bool(link.run(clear));
}

} // namespace drivetasks
