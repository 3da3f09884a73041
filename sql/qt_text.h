// Script text (UTF-8 bytes) as Qt text.
#pragma once

#include <string_view>

#include <QString>

namespace kx::sql {

inline QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace kx::sql
