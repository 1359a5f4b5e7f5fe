#include "LinkFakes.h"

namespace testing_support {

drivelink::BoxAnswer RecordingMessageBoxes::show(const drivelink::MessageBoxRequest& box)
{
    shown_.append(box);
    if (whileShown)
        whileShown(box);
    if (!answers_.empty()) {
        const auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    return box.buttons == drivelink::BoxButtons::YesNo ? defaultYesNo : drivelink::BoxAnswer::Ok;
}

QStringList RecordingMessageBoxes::texts() const
{
    QStringList result;
    for (const auto& box : shown_)
        result.append(box.text);
    return result;
}

int RecordingMessageBoxes::count(const QString& text) const { return int(texts().count(text)); }

} // namespace testing_support
