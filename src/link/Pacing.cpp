#include "Pacing.h"

#include <QtGlobal>

namespace drivelink {

int kiloBaudFromSettings(const QString& portSettings)
{
    int digits = 0;
    while (digits < portSettings.size() && portSettings.at(digits).isDigit())
        ++digits;
    return portSettings.left(digits).toInt() / 1000;
}

int interFrameDelayFor(int expectedReplyLength, int kiloBaud)
{
    const int divisor = kiloBaud > 0 ? kiloBaud : 1;
    return qint16(qint16(expectedReplyLength * 10) / divisor + 120);
}

} // namespace drivelink
