/*
 * Sets every fixed text of the main window through one caller-supplied source, so a single table
 * of catalog identifiers and English texts serves both the built-in English and any catalog. Small
 * helpers shape the common cases: a plain text, an icon-only control whose text goes to its tool
 * tip and accessible name, a spin box named after its row label, and a question-mark information
 * button. Order matters only where a spin box copies its label, so each label's text is set before
 * that copy. Texts that depend on state are left to their owners.
 */
#include "gui/mainwindow/window_texts.h"

namespace vesk::gui {

void setWindowTexts(MainWindowUi& ui, const TextSource& source) {
  // t forwards the identifier, its English text and optional template data to the source; the data
  // defaults to empty, so most calls pass only two strings.
  auto t = [&](std::string_view id, std::string_view english, const i18n::Data& data = {}) {
    return source(WindowText{id, english}, data);
  };
  // A control without a visible text of its own: the tool tip shows the text
  // and a screen reader announces it.
  auto describe = [&](QWidget* w, std::string_view id, std::string_view english) {
    // Fetched once, so the tool tip and the accessible name always hold the same translation.
    const QString text = t(id, english);
    w->setToolTip(text);
    w->setAccessibleName(text);
  };
  // The spin box beside a slider has no label of its own (the row label
  // names the slider), so it takes the same name.
  auto nameSpin = [](QSpinBox* spin, const QLabel* rowLabel) { spin->setAccessibleName(rowLabel->text()); };
  // The information buttons show a fixed "?" glyph; their name says what
  // they explain and their tool tip explains it.
  auto info = [&](QToolButton* b, std::string_view nameId, std::string_view name, std::string_view tipId,
                  std::string_view tip) {
    // The glyph itself is never translated; only the accessible name and the tool tip come from
    // the source.
    b->setText(QStringLiteral("?"));
    b->setAccessibleName(t(nameId, name));
    b->setToolTip(t(tipId, tip));
  };

  // The tool bar actions show their text as their name; two of them also get a tool tip, because
  // their short names do not tell whether subfolders are included.
  ui.actionBack->setText(t("Action.Back", "Back"));
  ui.actionAdd->setText(t("Action.AddImages", "Add images"));
  ui.actionAddFolder->setText(t("Action.AddFolder", "Add folder…"));
  ui.actionAddFolder->setToolTip(
      t("Action.AddFolderTooltip", "Add the images in a folder, without its subfolders"));
  ui.actionAddFolderRecursive->setText(t("Action.AddFolderRecursive", "Add folder with subfolders…"));
  ui.actionAddFolderRecursive->setToolTip(
      t("Action.AddFolderRecursiveTooltip", "Add the images in a folder and in all its subfolders"));
  ui.actionRemove->setText(t("Action.RemoveSelected", "Remove"));
  ui.actionClear->setText(t("Action.Clear", "Clear"));
  ui.actionAppSettings->setText(t("Action.AppSettings", "Settings"));
  ui.actionHelp->setText(t("Action.Help", "Help"));

  ui.operationsBtn->setText(t("Action.Operations", "Add operation"));
  // The inner call fetches the default preset's name, and the outer text fills it in as Name; with
  // the English texts the button reads "Preset: Default Settings".
  ui.presetBtn->setText(t("Settings.Preset.Button", "Preset: {{.Name}}",
                          {{"Name", t("Settings.Preset.Default", "Default Settings")}}));
  ui.formatLabel->setText(t("Settings.OutputFormat", "Format"));
  ui.modeLabel->setText(t("Settings.OperatingMode", "Mode"));

  ui.autoPanel->setTitle(t("Settings.AutoMode.Title", "Automatic settings"));
  ui.strategyLabel->setText(t("Settings.QualityStrategy", "Quality strategy"));
  // The name says what the button explains, and the tool tip holds the explanation; the panel
  // controls also show that tool tip in a card when the button is clicked.
  info(ui.strategyInfoBtn, "Settings.QualityStrategy.Info", "About the quality strategy",
       "Settings.QualityStrategy.Tooltip",
       "How the automatic presets choose the quality. Basic decides from an image analysis; Enhanced also "
       "test-encodes and measures the result to meet the preset's target.");
  ui.autoEffortLabel->setText(t("Settings.Effort", "Compression effort"));
  info(ui.autoEffortInfoBtn, "Settings.Effort.Info", "About the compression effort",
       "Settings.Effort.Tooltip",
       "How hard the encoder works to make files smaller. Higher effort takes longer; the quality stays the "
       "same.");
  // The three scale labels under the automatic effort slider are plain texts with no template
  // data.
  ui.autoEffortLowLabel->setText(t("Settings.Effort.Low", "Low"));
  ui.autoEffortBalancedLabel->setText(t("Settings.Effort.Balanced", "Balanced"));
  ui.autoEffortHighLabel->setText(t("Settings.Effort.High", "High"));

  ui.jpegPanel->setTitle(t("Settings.Encode.JPEG.Title", "JPEG"));
  ui.jpegQualityLabel->setText(t("Settings.Encode.JPEG.Quality", "Quality"));
  // Runs right after the quality label is set, so the spin box takes the new language's text.
  nameSpin(ui.jpegQualitySpin, ui.jpegQualityLabel);
  ui.jpegProgressiveLabel->setText(t("Settings.Encode.JPEG.Progressive", "Progressive"));
  ui.jpegGreyscaleLabel->setText(t("Settings.Encode.JPEG.Greyscale", "Grayscale"));
  ui.jpegSubsampleLabel->setText(t("Settings.Encode.JPEG.Subsample", "Chroma subsampling"));

  ui.webpPanel->setTitle(t("Settings.Encode.WebP.Title", "WebP"));
  ui.webpModeLabel->setText(t("Settings.Encode.WebP.Mode", "Mode"));
  ui.webpQualityLabel->setText(t("Settings.Encode.WebP.Quality", "Quality"));
  nameSpin(ui.webpQualitySpin, ui.webpQualityLabel);
  ui.webpEffortLabel->setText(t("Settings.Encode.WebP.Effort", "Effort"));
  nameSpin(ui.webpEffortSpin, ui.webpEffortLabel);

  ui.pngPanel->setTitle(t("Settings.Encode.PNG.Title", "PNG"));
  ui.pngCompressorLabel->setText(t("Settings.Encode.PNG.Compressor", "Compressor"));
  ui.pngFilterLabel->setText(t("Settings.Encode.PNG.Filter", "Filter"));
  // The PNG row reuses the identifiers of the automatic effort row, so both rows always show the
  // same words in every language.
  ui.pngEffortLabel->setText(t("Settings.Effort", "Compression effort"));
  ui.pngEffortLowLabel->setText(t("Settings.Effort.Low", "Low"));
  ui.pngEffortHighLabel->setText(t("Settings.Effort.High", "High"));

  ui.gifPanel->setTitle(t("Settings.Encode.GIF.Title", "GIF"));
  ui.gifKeepDuplicateFramesLabel->setText(
      t("Settings.Encode.GIF.KeepDuplicateFrames", "Keep duplicate frames"));
  // The explanation sits on the check box itself rather than on its row label, so hovering over
  // the box shows it.
  ui.gifKeepDuplicateFramesCheck->setToolTip(
      t("Settings.Encode.GIF.KeepDuplicateFrames.Tooltip",
        "Keep frames that repeat the previous one instead of merging them into a longer frame"));

  ui.avifPanel->setTitle(t("Settings.Encode.AVIF.Title", "AVIF"));
  ui.avifLosslessLabel->setText(t("Settings.Encode.AVIF.Lossless", "Lossless"));
  ui.avifQualityLabel->setText(t("Settings.Encode.AVIF.Quality", "Quality"));
  nameSpin(ui.avifQualitySpin, ui.avifQualityLabel);
  ui.avifEffortLabel->setText(t("Settings.Encode.AVIF.Effort", "Effort"));
  nameSpin(ui.avifEffortSpin, ui.avifEffortLabel);

  ui.fileHandlingPanel->setTitle(t("Settings.FileHandling.Title", "File handling"));
  ui.fileExistsLabel->setText(t("Settings.FileHandling.IfExists", "If the file exists"));
  // The file handling check boxes carry their own text; no separate row label names them.
  ui.fileReplaceOtherFormatCheck->setText(
      t("Settings.FileHandling.ReplaceOtherFormat", "Also replace other formats"));
  ui.fileReplaceOtherFormatCheck->setToolTip(
      t("Settings.FileHandling.ReplaceOtherFormat.Tooltip",
        "Overwrite the existing file even when the output format differs from the original's"));
  ui.fileBackupOriginalsCheck->setText(t("Settings.FileHandling.BackupOriginals", "Back up originals"));
  ui.fileDeleteOriginalsCheck->setText(t("Settings.FileHandling.DeleteOriginals", "Delete originals"));
  ui.fileKeepDateTimeCheck->setText(t("Settings.FileHandling.KeepDateTime", "Keep date and time"));
  ui.filePrefixLabel->setText(t("Settings.FileHandling.Prefix", "Prefix"));
  // The placeholder shows only while the field is empty, telling the user that an empty prefix
  // adds nothing.
  ui.filePrefixEdit->setPlaceholderText(t("Settings.FileHandling.Prefix.Placeholder", "None"));
  ui.filePrefixEdit->setToolTip(
      t("Settings.FileHandling.Prefix.Tooltip", "Text added to the beginning of each output file name"));
  ui.fileSuffixLabel->setText(t("Settings.FileHandling.Suffix", "Suffix"));
  ui.fileSuffixEdit->setPlaceholderText(t("Settings.FileHandling.Suffix.Placeholder", "None"));
  // The suffix tool tip states where the text goes: before the extension, not after it.
  ui.fileSuffixEdit->setToolTip(t("Settings.FileHandling.Suffix.Tooltip",
                                  "Text added to the end of each output file name, before the extension"));

  ui.metadataPanel->setTitle(t("Settings.Metadata.Title", "Metadata"));
  // Each metadata check box names one kind of metadata to remove; Remove other covers the rest.
  ui.metaRemoveEXIFCheck->setText(t("Settings.Metadata.RemoveEXIF", "Remove EXIF"));
  ui.metaRemoveXMPCheck->setText(t("Settings.Metadata.RemoveXMP", "Remove XMP"));
  ui.metaRemoveIPTCCheck->setText(t("Settings.Metadata.RemoveIPTC", "Remove IPTC"));
  ui.metaRemoveICCCheck->setText(t("Settings.Metadata.RemoveICC", "Remove ICC profile"));
  ui.metaRemoveOtherCheck->setText(t("Settings.Metadata.RemoveOther", "Remove other"));

  ui.transparencyPanel->setTitle(t("Settings.Transparency.Title", "Transparency"));
  ui.transparencyKeepRadio->setText(t("Settings.Transparency.Keep", "Keep"));
  ui.transparencyBlendRadio->setText(t("Settings.Transparency.Blend", "Blend with color"));
  // The colour button shows only its colour, so its name goes to the tool tip and the accessible
  // name.
  describe(ui.transparencyBGBtn, "Settings.Transparency.Background", "Background color");
  ui.transparencyOpaqueRadio->setText(t("Settings.Transparency.Opaque", "Remove alpha channel"));

  ui.animationPanel->setTitle(t("Settings.Animation.Title", "Animation"));
  ui.animationKeepRadio->setText(t("Settings.Animation.Keep", "Keep"));
  ui.animationRemoveRadio->setText(t("Settings.Animation.Remove", "Remove"));
  ui.animationRemoveRadio->setToolTip(
      t("Settings.Animation.Remove.Tooltip", "Save only the first frame of animated images"));

  ui.rotateFlipPanel->setTitle(t("Settings.RotateFlip.Title", "Rotate and flip"));
  ui.rotateLabel->setText(t("Settings.RotateFlip.Rotate", "Rotate"));
  // The three rotation buttons show only icons, so describe gives each one its tool tip and its
  // accessible name.
  describe(ui.rotateLeftBtn, "Settings.RotateFlip.Left.Tooltip", "Rotate 90° counterclockwise");
  describe(ui.rotate180Btn, "Settings.RotateFlip.Rotate180.Tooltip", "Rotate 180°");
  describe(ui.rotateRightBtn, "Settings.RotateFlip.Right.Tooltip", "Rotate 90° clockwise");
  ui.flipLabel->setText(t("Settings.RotateFlip.Flip", "Flip"));
  // The flip buttons have both a visible text and a longer tool tip that says which way the image
  // turns.
  ui.flipHorizontalBtn->setText(t("Settings.RotateFlip.Horizontal", "Horizontal"));
  ui.flipHorizontalBtn->setToolTip(
      t("Settings.RotateFlip.Horizontal.Tooltip", "Flip horizontally (mirror left and right)"));
  ui.flipVerticalBtn->setText(t("Settings.RotateFlip.Vertical", "Vertical"));
  ui.flipVerticalBtn->setToolTip(t("Settings.RotateFlip.Vertical.Tooltip", "Flip vertically (upside down)"));

  ui.cropPanel->setTitle(t("Settings.Crop.Title", "Crop"));
  // The two crop mode buttons carry both text and icon; their tool tips tell how each mode picks
  // the area.
  ui.cropCenteredBtn->setText(t("Settings.Crop.Centered", "Centered"));
  ui.cropCenteredBtn->setToolTip(
      t("Settings.Crop.Centered.Tooltip", "Crop the largest centered area with the chosen aspect ratio"));
  ui.cropAreaBtn->setText(t("Settings.Crop.Area", "Area"));
  ui.cropAreaBtn->setToolTip(
      t("Settings.Crop.Area.Tooltip", "Crop a rectangle given by its position and size in pixels"));
  ui.cropRatioLabel->setText(t("Settings.Crop.Ratio", "Aspect ratio"));
  // The orientation segments show icons only; their texts become accessible names, and each tool
  // tip explains the choice.
  ui.cropOrientAutoBtn->setAccessibleName(t("Settings.Crop.Auto", "Auto"));
  ui.cropOrientAutoBtn->setToolTip(t("Settings.Crop.Orient.Auto.Tooltip",
                                     "Follow each image's orientation: landscape images get a landscape "
                                     "crop, portrait images a portrait crop"));
  ui.cropOrientLandscapeBtn->setAccessibleName(t("Settings.Crop.Orient.Landscape", "Landscape"));
  ui.cropOrientLandscapeBtn->setToolTip(
      t("Settings.Crop.Orient.Landscape.Tooltip", "Landscape: wider than tall"));
  ui.cropOrientPortraitBtn->setAccessibleName(t("Settings.Crop.Orient.Portrait", "Portrait"));
  ui.cropOrientPortraitBtn->setToolTip(
      t("Settings.Crop.Orient.Portrait.Tooltip", "Portrait: taller than wide"));
  // The two ratio spin boxes have no label; their names come from describe, and the colon between
  // them is their only visible hint.
  describe(ui.cropRatioWSpin, "Settings.Crop.Ratio.Width.Tooltip", "Width part of the ratio");
  // The separator is a fixed character, not a catalog text.
  ui.cropRatioSepLabel->setText(QStringLiteral(":"));
  describe(ui.cropRatioHSpin, "Settings.Crop.Ratio.Height.Tooltip", "Height part of the ratio");
  ui.cropLeftLabel->setText(t("Settings.Crop.Left", "Left"));
  ui.cropLeftSpin->setToolTip(
      t("Settings.Crop.Left.Tooltip", "Distance of the crop area from the left edge, in pixels"));
  ui.cropTopLabel->setText(t("Settings.Crop.Top", "Top"));
  ui.cropTopSpin->setToolTip(
      t("Settings.Crop.Top.Tooltip", "Distance of the crop area from the top edge, in pixels"));
  ui.cropWidthLabel->setText(t("Settings.Crop.Width", "Width"));
  // The four area spin boxes each have a row label and a tool tip that gives the unit, pixels.
  ui.cropWidthSpin->setToolTip(t("Settings.Crop.Width.Tooltip", "Width of the crop area, in pixels"));
  ui.cropHeightLabel->setText(t("Settings.Crop.Height", "Height"));
  ui.cropHeightSpin->setToolTip(t("Settings.Crop.Height.Tooltip", "Height of the crop area, in pixels"));

  ui.resizePanel->setTitle(t("Settings.Resize.Title", "Resize"));
  ui.resizeWidthLabel->setText(t("Settings.Resize.Width", "Width"));
  ui.resizeHeightLabel->setText(t("Settings.Resize.Height", "Height"));
  // Even the unit symbols are catalog entries, so a language can change them.
  ui.resizeUnitPxRadio->setText(t("Settings.Resize.UnitPx", "px"));
  ui.resizeUnitPercentRadio->setText(t("Settings.Resize.UnitPercent", "%"));
  ui.resizeKeepAspectCheck->setText(t("Settings.Resize.KeepAspect", "Keep aspect ratio"));
  ui.resizeAllowUpscaleCheck->setText(t("Settings.Resize.AllowUpscale", "Allow upscaling"));
  ui.resizeFilterLabel->setText(t("Settings.Resize.Filter", "Resampling filter"));

  // The panel's title and its identifier differ: the Quantization identifier is shown to the user
  // as Reduce colors.
  ui.quantizationPanel->setTitle(t("Settings.Quantization.Title", "Reduce colors"));
  ui.quantColorsLabel->setText(t("Settings.Quantization.Colors", "Colors"));
  ui.quantDitherLabel->setText(t("Settings.Quantization.Dithering", "Dithering"));
  ui.quantEffortLabel->setText(t("Settings.Quantization.Effort", "Effort"));
  nameSpin(ui.quantEffortSpin, ui.quantEffortLabel);

  // The doubled ampersand shows one & on the button; a single one would make Qt underline the next
  // letter as a keyboard mnemonic.
  ui.previewBtn->setText(t("Action.Preview", "Compare && Preview"));
  ui.previewMenuBtn->setText(t("Action.PreviewAuto", "Auto"));
  ui.previewMenuBtn->setToolTip(
      t("Action.PreviewAuto.Tooltip", "Update the preview automatically when a setting changes"));
  // Copied from the tool tip that was just set, so it must come after that line.
  ui.previewMenuBtn->setAccessibleDescription(ui.previewMenuBtn->toolTip());

  ui.destLabel->setText(t("Settings.Destination", "Save to"));
  ui.destOriginalRadio->setText(t("Settings.Destination.Original", "Original folder"));
  ui.destOriginalRadio->setToolTip(
      t("Settings.Destination.Original.Tooltip", "Save each optimized image in the folder of its original"));
  ui.destCustomRadio->setText(t("Settings.Destination.Custom", "Custom folder"));
  ui.destCustomRadio->setToolTip(
      t("Settings.Destination.Custom.Tooltip", "Save the optimized images in the folder below"));
  ui.destEdit->setPlaceholderText(
      t("Settings.DestinationPlaceholder", "Choose a folder for the optimized images"));
  // Reuses the Custom folder text, giving the field a name even though no label of its own names
  // it.
  ui.destEdit->setAccessibleName(t("Settings.Destination.Custom", "Custom folder"));
  // A fixed glyph; the describe call below gives the button its tool tip and accessible name.
  ui.destUseSelectedBtn->setText(QStringLiteral("…"));
  describe(ui.destUseSelectedBtn, "Action.UseSelectedFileFolder", "Use the folder of the selected file");
  ui.browseBtn->setText(t("Action.Browse", "Browse…"));
  // Only the starting status is set here; once a list exists, its owner rewrites this label.
  ui.statusLabel->setText(t("Status.AddImagesToBegin", "Add images to begin."));
  ui.optimizeBtn->setText(t("Action.Optimize", "Optimize"));
  ui.saveBtn->setText(t("Action.Save", "Save"));

  // Qt's overflow button of a tool bar that is too narrow has no name of its
  // own; it is found by the name Qt gives it.
  for (QToolBar* bar : {ui.listToolBar, ui.compareToolBar})
    if (auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
      more->setAccessibleName(t("Action.MoreTools", "More tools"));
}

}  // namespace vesk::gui
