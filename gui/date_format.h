// Date-time pictures of the runtime (d, mm, yyyy, h, nn, am/pm, quoted
// text...) as Qt display formats, and date-time values as QDateTime.
#pragma once

#include <string_view>

#include <QDateTime>
#include <QString>

namespace kx::gui {

// The Qt display format showing what the picture shows.  The regional
// formats (ddddd, dddddd, t, tt, c) are expanded and the regional
// separators (/ and :) shown as they are; text Qt would read as fields is
// quoted.  Letters without a meaning are shown as they are.
QString qtDateFormat(std::string_view picture);

// A TDateTime (days since 30 December 1899, the time as the fraction) as a
// local date-time, and back.  Values outside 1 January 100 .. 31 December
// 9999 are clamped to that range.
QDateTime qtDateTime(double value);
double scriptDateTime(const QDateTime& value);

}  // namespace kx::gui
