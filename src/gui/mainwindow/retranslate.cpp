// The built-in English texts of the main window. They stand until the
// catalog's texts for the current language replace them, so they match the
// English catalog.
#include <QCoreApplication>

#include "base/version.h"
#include "gui/mainwindow/main_window_ui.h"

namespace vesk::gui {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MainWindow", text); }

// A control without a visible text of its own: the tool tip shows the text
// and a screen reader announces it.
void describe(QWidget* w, const char* text) {
  const QString t = tr(text);
  w->setToolTip(t);
  w->setAccessibleName(t);
}

// The spin box beside a slider has no label of its own (the row label names
// the slider), so it takes the same name.
void nameSpin(QSpinBox* spin, const QLabel* rowLabel) { spin->setAccessibleName(rowLabel->text()); }

}  // namespace

void MainWindowUi::Retranslate() {
  MainWindow->setWindowTitle(QString::fromUtf8(kProductName));

  actionBack->setText(tr("Back"));
  actionAdd->setText(tr("Add images"));
  actionAddFolder->setText(tr("Add folder…"));
  actionAddFolder->setToolTip(tr("Add the images in a folder, without its subfolders"));
  actionAddFolderRecursive->setText(tr("Add folder with subfolders…"));
  actionAddFolderRecursive->setToolTip(tr("Add the images in a folder and in all its subfolders"));
  actionRemove->setText(tr("Remove"));
  actionClear->setText(tr("Clear"));
  actionAppSettings->setText(tr("Settings"));
  actionHelp->setText(tr("Help"));

  operationsBtn->setText(tr("Add operation"));
  presetBtn->setText(tr("Preset: Default Settings"));
  formatLabel->setText(tr("Format"));
  modeLabel->setText(tr("Mode"));

  autoPanel->setTitle(tr("Automatic settings"));
  strategyLabel->setText(tr("Quality strategy"));
  strategyInfoBtn->setText(tr("?"));
  strategyInfoBtn->setToolTip(
      tr("How the automatic presets choose the quality. Basic decides from an image analysis; Enhanced also "
         "test-encodes and measures the result."));
  strategyInfoBtn->setAccessibleName(tr("About the quality strategy"));
  autoEffortLabel->setText(tr("Compression effort"));
  autoEffortInfoBtn->setText(tr("?"));
  autoEffortInfoBtn->setToolTip(tr(
      "How hard the encoder works to make files smaller. Higher effort takes longer; the quality stays the "
      "same."));
  autoEffortInfoBtn->setAccessibleName(tr("About the compression effort"));
  autoEffortLowLabel->setText(tr("Low"));
  autoEffortBalancedLabel->setText(tr("Balanced"));
  autoEffortHighLabel->setText(tr("High"));

  jpegPanel->setTitle(tr("JPEG"));
  jpegQualityLabel->setText(tr("Quality"));
  nameSpin(jpegQualitySpin, jpegQualityLabel);
  jpegProgressiveLabel->setText(tr("Progressive"));
  jpegGreyscaleLabel->setText(tr("Grayscale"));
  jpegSubsampleLabel->setText(tr("Chroma subsampling"));

  webpPanel->setTitle(tr("WebP"));
  webpModeLabel->setText(tr("Mode"));
  webpQualityLabel->setText(tr("Quality"));
  nameSpin(webpQualitySpin, webpQualityLabel);
  webpEffortLabel->setText(tr("Effort"));
  nameSpin(webpEffortSpin, webpEffortLabel);

  pngPanel->setTitle(tr("PNG"));
  pngCompressorLabel->setText(tr("Compressor"));
  pngFilterLabel->setText(tr("Filter"));
  pngEffortLabel->setText(tr("Effort"));
  pngEffortLowLabel->setText(tr("Low"));
  pngEffortHighLabel->setText(tr("High"));

  gifPanel->setTitle(tr("GIF"));
  gifKeepDuplicateFramesLabel->setText(tr("Keep duplicate frames"));
  gifKeepDuplicateFramesCheck->setToolTip(
      tr("Keep frames that repeat the previous one instead of merging them into a longer frame"));

  avifPanel->setTitle(tr("AVIF"));
  avifLosslessLabel->setText(tr("Lossless"));
  avifQualityLabel->setText(tr("Quality"));
  nameSpin(avifQualitySpin, avifQualityLabel);
  avifEffortLabel->setText(tr("Effort"));
  nameSpin(avifEffortSpin, avifEffortLabel);

  fileHandlingPanel->setTitle(tr("File handling"));
  fileExistsLabel->setText(tr("If the file exists"));
  fileReplaceOtherFormatCheck->setText(tr("Also replace files of another format"));
  fileReplaceOtherFormatCheck->setToolTip(
      tr("Overwrite the existing file even when the output format differs from the original's"));
  fileBackupOriginalsCheck->setText(tr("Back up originals"));
  fileDeleteOriginalsCheck->setText(tr("Delete originals"));
  fileKeepDateTimeCheck->setText(tr("Keep date and time"));
  filePrefixLabel->setText(tr("Prefix"));
  filePrefixEdit->setPlaceholderText(tr("None"));
  filePrefixEdit->setToolTip(tr("Text added to the beginning of each output file name"));
  fileSuffixLabel->setText(tr("Suffix"));
  fileSuffixEdit->setPlaceholderText(tr("None"));
  fileSuffixEdit->setToolTip(tr("Text added to the end of each output file name, before the extension"));

  metadataPanel->setTitle(tr("Metadata"));
  metaRemoveEXIFCheck->setText(tr("Remove EXIF"));
  metaRemoveXMPCheck->setText(tr("Remove XMP"));
  metaRemoveIPTCCheck->setText(tr("Remove IPTC"));
  metaRemoveICCCheck->setText(tr("Remove ICC profile"));
  metaRemoveOtherCheck->setText(tr("Remove other"));

  transparencyPanel->setTitle(tr("Transparency"));
  transparencyKeepRadio->setText(tr("Keep"));
  transparencyBlendRadio->setText(tr("Blend with color"));
  describe(transparencyBGBtn, "Background color");
  transparencyOpaqueRadio->setText(tr("Remove alpha channel"));

  animationPanel->setTitle(tr("Animation"));
  animationKeepRadio->setText(tr("Keep"));
  animationRemoveRadio->setText(tr("Remove"));
  animationRemoveRadio->setToolTip(tr("Save only the first frame of animated images"));

  rotateFlipPanel->setTitle(tr("Rotate and flip"));
  rotateLabel->setText(tr("Rotate"));
  describe(rotateLeftBtn, "Rotate 90° counterclockwise");
  describe(rotate180Btn, "Rotate 180°");
  describe(rotateRightBtn, "Rotate 90° clockwise");
  flipLabel->setText(tr("Flip"));
  flipHorizontalBtn->setText(tr("Horizontal"));
  flipHorizontalBtn->setToolTip(tr("Flip horizontally (mirror left and right)"));
  flipVerticalBtn->setText(tr("Vertical"));
  flipVerticalBtn->setToolTip(tr("Flip vertically (upside down)"));

  cropPanel->setTitle(tr("Crop"));
  cropCenteredBtn->setText(tr("Centered"));
  cropCenteredBtn->setToolTip(tr("Crop the largest centered area with the chosen aspect ratio"));
  cropAreaBtn->setText(tr("Area"));
  cropAreaBtn->setToolTip(tr("Crop a rectangle given by its position and size in pixels"));
  cropRatioLabel->setText(tr("Aspect ratio"));
  cropOrientAutoBtn->setToolTip(
      tr("Follow each image's orientation: landscape images get a landscape crop, "
         "portrait images a portrait crop"));
  cropOrientAutoBtn->setAccessibleName(tr("Auto"));
  cropOrientLandscapeBtn->setToolTip(tr("Landscape: wider than tall"));
  cropOrientLandscapeBtn->setAccessibleName(tr("Landscape"));
  cropOrientPortraitBtn->setToolTip(tr("Portrait: taller than wide"));
  cropOrientPortraitBtn->setAccessibleName(tr("Portrait"));
  describe(cropRatioWSpin, "Width part of the ratio");
  cropRatioSepLabel->setText(tr(":"));
  describe(cropRatioHSpin, "Height part of the ratio");
  cropLeftLabel->setText(tr("Left"));
  cropLeftSpin->setToolTip(tr("Distance of the crop area from the left edge, in pixels"));
  cropTopLabel->setText(tr("Top"));
  cropTopSpin->setToolTip(tr("Distance of the crop area from the top edge, in pixels"));
  cropWidthLabel->setText(tr("Width"));
  cropWidthSpin->setToolTip(tr("Width of the crop area, in pixels"));
  cropHeightLabel->setText(tr("Height"));
  cropHeightSpin->setToolTip(tr("Height of the crop area, in pixels"));

  resizePanel->setTitle(tr("Resize"));
  resizeWidthLabel->setText(tr("Width"));
  resizeHeightLabel->setText(tr("Height"));
  resizeUnitPxRadio->setText(tr("px"));
  resizeUnitPercentRadio->setText(tr("%"));
  resizeKeepAspectCheck->setText(tr("Keep aspect ratio"));
  resizeAllowUpscaleCheck->setText(tr("Allow upscaling"));
  resizeFilterLabel->setText(tr("Resampling filter"));

  quantizationPanel->setTitle(tr("Reduce colors"));
  quantColorsLabel->setText(tr("Colors"));
  quantDitherLabel->setText(tr("Dithering"));
  quantEffortLabel->setText(tr("Effort"));
  nameSpin(quantEffortSpin, quantEffortLabel);

  previewBtn->setText(tr("Compare && Preview"));
  describe(previewMenuBtn, "Preview options");

  destLabel->setText(tr("Save to"));
  destOriginalRadio->setText(tr("Original folder"));
  destOriginalRadio->setToolTip(tr("Save each optimized image in the folder of its original"));
  destCustomRadio->setText(tr("Custom folder"));
  destCustomRadio->setToolTip(tr("Save the optimized images in the folder below"));
  destEdit->setPlaceholderText(tr("Choose a folder for the optimized images"));
  destEdit->setAccessibleName(tr("Custom folder"));
  destUseSelectedBtn->setText(tr("…"));
  describe(destUseSelectedBtn, "Use the folder of the selected file");
  browseBtn->setText(tr("Browse…"));
  statusLabel->setText(tr("Add images to begin."));
  optimizeBtn->setText(tr("Optimize"));
  saveBtn->setText(tr("Save"));

  // Qt's overflow button of a tool bar that is too narrow has no name of its
  // own; it is found by the name Qt gives it.
  for (QToolBar* bar : {listToolBar, compareToolBar})
    if (auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
      more->setAccessibleName(tr("More tools"));
}

}  // namespace vesk::gui
