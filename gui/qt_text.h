// Script text (UTF-8 bytes) as Qt text and back.
#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace kx::gui {

inline QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
inline std::string scriptText(const QString& text) { return text.toStdString(); }

}  // namespace kx::gui
