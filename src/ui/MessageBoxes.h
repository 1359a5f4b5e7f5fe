#pragma once

#include <QString>

namespace drivelink {

enum class BoxIcon { None, Information, Warning, Critical };
enum class BoxButtons { Ok, YesNo };
enum class BoxAnswer { Ok, Yes, No };

struct MessageBoxRequest {
    QString text;
    QString title;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    BoxAnswer defaultAnswer = BoxAnswer::Ok;
    QString detailedText{};
    // A second paragraph under the text, e.g. the English of a Chinese message.
    QString informativeText{};
};

// Modal message boxes behind a seam: production shows a QMessageBox, tests
// record every box and answer it as the test scripts.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual BoxAnswer show(const MessageBoxRequest& box) = 0;
};

// The texts and boxes that several windows share.
namespace boxes {
inline const QString kCommunicationErrorText =
    QStringLiteral("Unable to communicate with the connected drive. Check your connection");

// The usual report after the last failed attempt of an exchange (title as the drive tool always spelt it).
inline MessageBoxRequest communicationError()
{
    return {kCommunicationErrorText, QStringLiteral("Cmmunication Error"), BoxIcon::Critical,
            BoxButtons::Ok, BoxAnswer::Ok, {}};
}
} // namespace boxes

} // namespace drivelink
