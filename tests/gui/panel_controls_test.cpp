// The settings panels on the real widget tree: their defaults, which panels
// show for a format and mode, the operations and what a change reports.
#include "gui/panels/panel_controls.h"

#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "gui/mainwindow/main_window_ui.h"
#include "gui/panels/combo_fill.h"
#include "guiutil/panel_values.h"
#include "i18n/i18n.h"

namespace vesk::gui {

class PanelControlsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QVERIFY(i18n::Init()); }
  void init() {
    window = std::make_unique<QMainWindow>();
    ui = NewMainWindowUi(window.get());
    held = false;
    panels = new PanelControls(
        ui, [] { return std::string("/out"); }, [this] { return held; });
  }
  void cleanup() { window.reset(); }

  // The widgets start where the records start: the Default settings.
  void defaultsAreTheDefaultRecord() {
    guiutil::PanelState want;
    want.Destination = "/out";
    QCOMPARE(panels->panelState(), want);
    QCOMPARE(panels->currentSettings(), guiutil::settingsFromPanels(want));
    QVERIFY(panels->currentOperations().empty());
    const pipeline::Item item = panels->currentItem(7, "/pics/a.jpg");
    QCOMPARE(item.Index, 7);
    QCOMPARE(item.Variants.size(), size_t(1));
    QCOMPARE(item.Variants[0].Settings, panels->currentSettings());
    QCOMPARE(ui.strategyBox->currentText(), QStringLiteral("Enhanced"));
  }

  void panelsFollowFormatAndMode_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("shownMode");  // after the format's adjustment
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("optimal standard") << "auto"
                                      << "auto_normal"
                                      << "auto_normal" << QStringList{"autoPanel"};
    QTest::newRow("jpeg manual") << "jpeg"
                                 << "manual"
                                 << "manual" << QStringList{"jpegPanel"};
    QTest::newRow("webp manual") << "webp"
                                 << "manual"
                                 << "manual" << QStringList{"webpPanel"};
    QTest::newRow("png manual") << "png"
                                << "manual"
                                << "manual" << QStringList{"pngPanel"};
    QTest::newRow("gif eco1: no automatic panel") << "gif"
                                                  << "auto_eco1"
                                                  << "auto_eco1" << QStringList{};
    QTest::newRow("avif hq") << "avif"
                             << "auto_hq"
                             << "auto_hq" << QStringList{"autoPanel"};
  }
  void panelsFollowFormatAndMode() {
    QFETCH(QString, format);
    QFETCH(QString, mode);
    QFETCH(QString, shownMode);
    QFETCH(QStringList, shown);
    QVERIFY(selectComboValue(ui.formatBox, format.toStdString()));
    QVERIFY(selectComboValue(ui.modeBox, mode.toStdString()));
    QCOMPARE(QString::fromStdString(comboValue(ui.modeBox)), shownMode);
    for (QWidget* p : {static_cast<QWidget*>(ui.autoPanel), static_cast<QWidget*>(ui.jpegPanel),
                       static_cast<QWidget*>(ui.webpPanel), static_cast<QWidget*>(ui.pngPanel),
                       static_cast<QWidget*>(ui.gifPanel), static_cast<QWidget*>(ui.avifPanel)})
      QCOMPARE(!p->isHidden(), shown.contains(p->objectName()));
    QCOMPARE(QString::fromStdString(panels->currentSettings().Format), format);
  }

  // A format without a lossless preset or without manual settings moves the
  // mode to Standard.
  void formatAdjustsTheMode() {
    selectComboValue(ui.formatBox, "png");
    selectComboValue(ui.modeBox, "auto_lossless");
    selectComboValue(ui.formatBox, "jpeg");
    QCOMPARE(comboValue(ui.modeBox), std::string("auto_normal"));
    selectComboValue(ui.modeBox, "manual");
    selectComboValue(ui.formatBox, "original");
    QCOMPARE(comboValue(ui.modeBox), std::string("auto_normal"));
  }

  void operations() {
    QCOMPARE(panels->operationsMenu()->actions().size(), 4);
    panels->showExtraOp(PanelControls::OpCrop);
    QVERIFY(!ui.cropPanel->isHidden());
    QVERIFY(ui.cropPanel->isChecked());
    QVERIFY(!panels->operationsMenu()->actions()[PanelControls::OpCrop]->isVisible());
    auto ops = panels->currentOperations();
    QCOMPARE(ops.size(), size_t(1));
    QCOMPARE(ops[0].Name, std::string("centered_crop"));
    // Its switch turns it off without hiding it.
    ui.cropPanel->setChecked(false);
    QVERIFY(panels->currentOperations().empty());
    panels->hideExtraOp(PanelControls::OpCrop);
    QVERIFY(ui.cropPanel->isHidden());

    // Palette reduction only for manual PNG, WebP and GIF.
    panels->showExtraOp(PanelControls::OpQuantization);
    QVERIFY(ui.quantizationPanel->isHidden());
    selectComboValue(ui.formatBox, "png");
    selectComboValue(ui.modeBox, "manual");
    panels->showExtraOp(PanelControls::OpQuantization);
    QVERIFY(panels->currentSettings().Quantization.Enabled);
    selectComboValue(ui.modeBox, "auto_normal");
    QVERIFY(!ui.quantizationPanel->isChecked());
    QVERIFY(!panels->currentSettings().Quantization.Enabled);

    // Nothing is offered while a batch holds the controls.
    held = true;
    panels->refresh();
    QVERIFY(!ui.operationsBtn->isEnabled());
    QVERIFY(!ui.formatBox->isEnabled());
  }

  // One report per committed change, none while the program writes widgets
  // or a slider is still being dragged.
  void changesAreReportedOnceWhenCommitted() {
    QSignalSpy spy(panels, &PanelControls::settingsChanged);
    selectComboValue(ui.formatBox, "webp");
    QCOMPARE(spy.count(), 1);
    const guiutil::PanelState before = panels->panelState();
    panels->retranslate();  // every combo refilled, every choice kept
    QCOMPARE(panels->panelState(), before);
    QCOMPARE(spy.count(), 1);
    ui.jpegQualitySpin->setValue(70);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(ui.jpegQualitySlider->value(), 70);
    ui.webpQualitySlider->setSliderDown(true);
    ui.webpQualitySlider->setValue(60);
    ui.webpQualitySlider->setValue(50);
    QCOMPARE(spy.count(), 2);
    ui.webpQualitySlider->setSliderDown(false);  // release
    QCOMPARE(spy.count(), 3);
    QCOMPARE(ui.webpQualitySpin->value(), 50);
  }

  // Backups only while replacing, and never of originals that are deleted.
  void fileHandlingRules() {
    QVERIFY(!ui.fileBackupOriginalsCheck->isEnabled());
    selectComboValue(ui.fileExistsBox, "replace");
    QVERIFY(ui.fileBackupOriginalsCheck->isEnabled());
    QVERIFY(!ui.fileReplaceOtherFormatCheck->isHidden());
    ui.fileBackupOriginalsCheck->setChecked(true);
    QVERIFY(!ui.fileDeleteOriginalsCheck->isEnabled());
    QVERIFY(panels->currentSettings().FileHandling.BackupOriginals);
    selectComboValue(ui.fileExistsBox, "unique_name");
    QVERIFY(!ui.fileBackupOriginalsCheck->isChecked());
    QVERIFY(ui.fileReplaceOtherFormatCheck->isHidden());
  }

  // In compare mode the handling panels follow the compared source.
  void compareHandling() {
    pipeline::CompareHandling h;
    h.ShowMetadata = true;
    h.EnableRemove.EXIF = true;
    panels->setCompareHandling(h);
    QVERIFY(ui.fileHandlingPanel->isHidden());
    QVERIFY(!ui.metadataPanel->isHidden());
    QVERIFY(ui.transparencyPanel->isHidden());
    QVERIFY(ui.animationPanel->isHidden());
    QVERIFY(ui.metaRemoveEXIFCheck->isEnabled());
    QVERIFY(!ui.metaRemoveICCCheck->isEnabled());
    held = true;
    panels->refresh();
    QVERIFY(!ui.metaRemoveEXIFCheck->isEnabled());
    held = false;
    panels->setCompareHandling(std::nullopt);
    for (QWidget* p : std::initializer_list<QWidget*>{ui.fileHandlingPanel, ui.metadataPanel,
                                                      ui.transparencyPanel, ui.animationPanel})
      QVERIFY(!p->isHidden());
    QVERIFY(ui.metaRemoveICCCheck->isEnabled());
  }

  // A preview analysed as a photo shows the JPEG values the encoder applied;
  // the user's own values still make the settings, and leaving the display
  // puts them back exactly.
  void automaticFormatDisplay() {
    bool compareOpen = false;
    panels->setComparePaneOpen([&compareOpen] { return compareOpen; });
    ui.webpQualitySpin->setValue(61);  // the user's own, held throughout
    ui.jpegQualitySpin->setValue(77);
    const guiutil::PanelState mine = panels->panelState();
    const pipeline::Settings settings = panels->currentSettings();
    QSignalSpy changes(panels, &PanelControls::settingsChanged);

    imaging::AppliedEncode jpeg;
    jpeg.Format = "jpeg";
    jpeg.JPEG = {
        .Quality = 83, .Progressive = false, .Greyscale = true, .Subsample = imaging::JPEGSubsample::S444};
    panels->showAutoFormatSettings(jpeg);  // compare pane closed: nothing
    QVERIFY(!panels->autoFormatActive());
    compareOpen = true;
    panels->showAutoFormatSettings(imaging::AppliedEncode{});  // no format: nothing
    QVERIFY(!panels->autoFormatActive());

    panels->showAutoFormatSettings(jpeg);
    QVERIFY(panels->autoFormatActive());
    QVERIFY(!ui.jpegPanel->isHidden());
    QVERIFY(!ui.autoPanel->isHidden());
    QCOMPARE(ui.jpegQualitySpin->value(), 83);
    QCOMPARE(ui.jpegQualitySlider->value(), 83);
    QVERIFY(!ui.jpegProgressiveCheck->isChecked());
    QVERIFY(ui.jpegGreyscaleCheck->isChecked());
    QCOMPARE(comboValue(ui.jpegSubsampleBox), std::string("2"));
    QCOMPARE(panels->currentSettings(), settings);

    // Another preview chose WebP near-lossless: the JPEG widgets are the
    // user's again, WebP's show the choice.
    imaging::AppliedEncode webp;
    webp.Format = "webp";
    webp.WebP = {.Quality = 90, .Effort = 6, .Lossless = true, .NearLossless = true};
    panels->showAutoFormatSettings(webp);
    QCOMPARE(panels->autoFormatShown(), std::string("webp"));
    QVERIFY(ui.jpegPanel->isHidden());
    QVERIFY(!ui.webpPanel->isHidden());
    QCOMPARE(ui.jpegQualitySpin->value(), 77);
    QCOMPARE(comboValue(ui.webpModeBox), std::string("near_lossless"));
    QCOMPARE(ui.webpEffortSlider->value(), 6);
    QCOMPARE(panels->currentSettings(), settings);

    panels->dismissAutoFormatPreview(true);
    QVERIFY(!panels->autoFormatActive());
    QVERIFY(ui.webpPanel->isHidden());
    QCOMPARE(panels->panelState(), mine);
    QCOMPARE(changes.count(), 0);  // the program's writes are no user change

    // Editing a shown value makes it a manual setting of that format.
    panels->showAutoFormatSettings(jpeg);
    ui.jpegQualitySpin->setValue(70);
    QVERIFY(!panels->autoFormatActive());
    QCOMPARE(comboValue(ui.formatBox), std::string("jpeg"));
    QCOMPARE(comboValue(ui.modeBox), std::string("manual"));
    QVERIFY(!ui.jpegPanel->isHidden());
    const pipeline::Settings manual = panels->currentSettings();
    QCOMPARE(manual.JPEG.Quality, 70);
    QVERIFY(manual.JPEG.Greyscale);  // the rest of the shown values stay
    QCOMPARE(manual.WebP.Quality, 61);
    QCOMPARE(changes.count(), 1);

    // In manual mode nothing is shown; a format change restores the held values.
    panels->showAutoFormatSettings(webp);
    QVERIFY(!panels->autoFormatActive());
    QVERIFY(selectComboValue(ui.modeBox, "auto_hq"));
    panels->showAutoFormatSettings(webp);
    QVERIFY(panels->autoFormatActive());
    QVERIFY(selectComboValue(ui.formatBox, "avif"));
    QVERIFY(!panels->autoFormatActive());
    QCOMPARE(comboValue(ui.webpModeBox), std::string("lossy"));
    QCOMPARE(ui.webpQualitySpin->value(), 61);
  }

 private:
  std::unique_ptr<QMainWindow> window;
  MainWindowUi ui;
  PanelControls* panels = nullptr;
  bool held = false;
};

}  // namespace vesk::gui

QTEST_MAIN(vesk::gui::PanelControlsTest)
#include "panel_controls_test.moc"
