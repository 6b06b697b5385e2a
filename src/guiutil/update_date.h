#pragma once
// A release date in the user's short date form. QtCore only; any thread.
#include <QLocale>
#include <QString>
#include <string_view>

namespace vesk::guiutil {

// "YYYY-MM-DD" in the locale's short date pattern without the weekday
// (updateDatePattern). A date that does not parse, or formats to nothing,
// is shown as it came.
QString formatUpdateDate(std::string_view date, const QLocale& locale);

}  // namespace vesk::guiutil
