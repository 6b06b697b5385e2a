/*
 * Wraps a QDialog with controls for language, theme and update checks, each saved the moment it
 * changes. The fill methods load the controls from the current language and the stored preferences
 * while updating_ is set, so the change handlers ignore the signals raised by the filling itself;
 * exec refills before every showing. A language change retranslates and refills the themes before
 * calling onLocale, and a theme change calls onTheme after saving.
 */
#include "gui/services/app_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include "gui/prefs/prefs_file.h"
#include "i18n/i18n.h"

namespace vesk::gui {

namespace {

QString themeLabel(std::string_view theme) {
  // Every theme value other than light and dark gets the system label.
  if (theme == guiutil::kThemeLight)
    return QStringLiteral("Fusion ") + i18n::qlocalize("AppSettings.Theme.Light");
  if (theme == guiutil::kThemeDark)
    return QStringLiteral("Fusion ") + i18n::qlocalize("AppSettings.Theme.Dark");
  return i18n::qlocalize("AppSettings.Theme.System");
}

}  // namespace

AppSettingsDialog::AppSettingsDialog(QWidget* parent, std::function<void(const std::string&)> onLocale,
                                     std::function<void(const guiutil::Theme&)> onTheme)
    : QObject(parent),
      dialog_(new QDialog(parent)),
      onLocale_(std::move(onLocale)),
      onTheme_(std::move(onTheme)) {
  dialog_->setObjectName(QStringLiteral("appSettingsDialog"));
  dialog_->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  dialog_->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
  dialog_->setMinimumWidth(400);
  auto* outer = new QVBoxLayout(dialog_);
  outer->setContentsMargins(24, 20, 24, 16);
  outer->setSpacing(16);
  // SetFixedSize holds the dialog at its layout's size hint, so it resizes itself when
  // retranslated texts change width.
  outer->setSizeConstraint(QLayout::SetFixedSize);

  form_ = new QFormLayout;
  form_->setVerticalSpacing(12);
  form_->setHorizontalSpacing(16);
  form_->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  form_->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form_->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
  langLbl_ = new QLabel(dialog_);
  langBox_ = new QComboBox(dialog_);
  langBox_->setObjectName(QStringLiteral("langBox"));
  langLbl_->setBuddy(langBox_);
  themeLbl_ = new QLabel(dialog_);
  themeBox_ = new QComboBox(dialog_);
  themeBox_->setObjectName(QStringLiteral("themeBox"));
  themeLbl_->setBuddy(themeBox_);
  checkUpdates_ = new QCheckBox(dialog_);
  checkUpdates_->setObjectName(QStringLiteral("checkUpdates"));
  form_->addRow(langLbl_, langBox_);
  form_->addRow(themeLbl_, themeBox_);
  form_->addRow(nullptr, checkUpdates_);
  outer->addLayout(form_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  closeBtn_ = new QPushButton(dialog_);
  closeBtn_->setObjectName(QStringLiteral("closeBtn"));
  closeBtn_->setDefault(true);
  closeBtn_->setAutoDefault(false);
  buttons->addWidget(closeBtn_);
  outer->addLayout(buttons);

  fillLanguages();
  fillThemes();
  fillCheckUpdates();
  retranslate();

  // Connected after the first fill; every later refill also sets updating_, so it raises no saves
  // either.
  connect(langBox_, &QComboBox::currentIndexChanged, this, &AppSettingsDialog::languageChosen);
  connect(themeBox_, &QComboBox::currentIndexChanged, this, &AppSettingsDialog::themeChosen);
  connect(checkUpdates_, &QCheckBox::toggled, this, &AppSettingsDialog::checkUpdatesToggled);
  connect(closeBtn_, &QPushButton::clicked, dialog_, &QDialog::accept);
}

AppSettingsDialog::~AppSettingsDialog() = default;

void AppSettingsDialog::exec() {
  // Refilled on every showing, so preferences changed elsewhere since the last opening appear.
  fillLanguages();
  fillThemes();
  fillCheckUpdates();
  retranslate();
  dialog_->exec();
}

void AppSettingsDialog::retranslate() {
  dialog_->setWindowTitle(i18n::qlocalize("AppSettings.Title"));
  langLbl_->setText(i18n::qlocalize("AppSettings.Language") + QLatin1Char(':'));
  themeLbl_->setText(i18n::qlocalize("AppSettings.Theme") + QLatin1Char(':'));
  checkUpdates_->setText(i18n::qlocalize("AppSettings.CheckForUpdates"));
  closeBtn_->setText(i18n::qlocalize("AppSettings.Close"));
  // Screen readers name the combo boxes by their labels, without the colon.
  langBox_->setAccessibleName(i18n::qlocalize("AppSettings.Language"));
  themeBox_->setAccessibleName(i18n::qlocalize("AppSettings.Theme"));
}

void AppSettingsDialog::fillLanguages() {
  // Restores updating_ to its earlier value on every return.
  const QScopedValueRollback<bool> filling(updating_, true);
  langBox_->clear();
  const std::string current = i18n::Tag();
  int selected = 0;
  for (const std::string& tag : i18n::Languages()) {
    // count() is the index the item is about to get; if the current tag is not listed, the first
    // language stays selected.
    if (tag == current) selected = langBox_->count();
    langBox_->addItem(QString::fromStdString(i18n::displayName(tag)), QString::fromStdString(tag));
  }
  if (langBox_->count() > 0) langBox_->setCurrentIndex(selected);
}

void AppSettingsDialog::fillThemes() {
  const QScopedValueRollback<bool> filling(updating_, true);
  themeBox_->clear();
  const guiutil::Theme stored = guiutil::ParseTheme(loadPrefs().Theme);
  for (std::string_view theme : guiutil::kThemes) {
    themeBox_->addItem(themeLabel(theme), QString::fromLatin1(theme.data(), qsizetype(theme.size())));
    // If the stored theme matches no entry, the selection stays where adding the first item put
    // it.
    if (theme == stored) themeBox_->setCurrentIndex(themeBox_->count() - 1);
  }
}

void AppSettingsDialog::fillCheckUpdates() {
  const QScopedValueRollback<bool> filling(updating_, true);
  checkUpdates_->setChecked(loadPrefs().CheckUpdates);
}

void AppSettingsDialog::languageChosen(int index) {
  // index is -1 while the box is cleared.
  if (updating_ || index < 0) return;
  const std::string text = langBox_->itemData(index).toString().toStdString();
  if (text.empty()) return;
  const auto tag = i18n::parseTag(text);
  // Nothing happens for an unparsable tag, the language already in use, or a language that fails
  // to load, so the tag is saved only after it took effect.
  if (!tag || *tag == i18n::Tag()) return;
  if (!i18n::SetLanguage(*tag)) return;
  saveLocale(*tag);
  retranslate();
  // Theme labels are localized too, so they are rebuilt in the new language with the stored theme
  // still selected.
  fillThemes();
  if (onLocale_) onLocale_(*tag);
}

void AppSettingsDialog::themeChosen(int index) {
  if (updating_ || index < 0) return;
  const QString value = themeBox_->itemData(index).toString();
  if (value.isEmpty()) return;
  const guiutil::Theme theme = guiutil::ParseTheme(value.toStdString());
  // Choosing the stored theme again neither saves nor notifies.
  if (theme == guiutil::ParseTheme(loadPrefs().Theme)) return;
  saveTheme(theme);
  if (onTheme_) onTheme_(theme);
}

void AppSettingsDialog::checkUpdatesToggled(bool on) {
  if (updating_) return;
  // Preferences are written only when the stored value differs.
  if (loadPrefs().CheckUpdates != on) saveCheckUpdates(on);
}

}  // namespace vesk::gui
