#pragma once

#include <QString>

#include <cctype>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace testing_support {

// Parameterised cases are named by what they test, so a name reads in the
// test list and stays the same from build to build. Letters and digits stay,
// a point becomes "p", a minus "m", anything else one "_"; an empty text is
// "empty". caseName("Text1(9)", "0.4") is "Text1_9_0p4".
inline std::string namePart(std::string_view text)
{
    if (text.empty())
        return "empty";
    std::string part;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            part += c;
        else if (c == '.')
            part += 'p';
        else if (c == '-')
            part += 'm';
        else if (!part.empty() && part.back() != '_')
            part += '_';
    }
    while (!part.empty() && part.back() == '_')
        part.pop_back();
    return part.empty() ? "empty" : part;
}
inline std::string namePart(const char* text) { return namePart(std::string_view(text ? text : "")); }
inline std::string namePart(const std::string& text) { return namePart(std::string_view(text)); }
inline std::string namePart(double value) { return namePart(QString::number(value, 'g', 12).toStdString()); }
inline std::string namePart(bool value) { return value ? "yes" : "no"; }
inline std::string namePart(int value) { return namePart(double(value)); }

template <typename First, typename... Rest>
std::string caseName(const First& first, const Rest&... rest)
{
    std::string name = namePart(first);
    ((name += "_" + namePart(rest)), ...);
    return name;
}

} // namespace testing_support
