/*
 * Shows an ISO release date in the locale's short form: the date is parsed after trimming, the
 * locale's pattern loses its weekday through updateDatePattern, and either failure returns the
 * input untrimmed.
 */
#include "guiutil/update_date.h"

#include <QDate>

#include "base/strings.h"
#include "guiutil/update_text.h"

namespace vesk::guiutil {

QString formatUpdateDate(std::string_view date, const QLocale& locale) {
  const QString text = QString::fromUtf8(date.data(), qsizetype(date.size()));
  const QString trimmed = QString::fromUtf8(trimSpace(date).data(), qsizetype(trimSpace(date).size()));
  const QDate d = QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
  if (!d.isValid()) return text;
  const std::string pattern = updateDatePattern(locale.dateFormat(QLocale::ShortFormat).toStdString());
  const QString out = locale.toString(d, QString::fromStdString(pattern));
  return out.isEmpty() ? text : out;
}

}  // namespace vesk::guiutil
