// The pane's side of the crop frame: when it shows and where, and whether
// the crop inset still matches the settings.
#include "gui/compare/anim_side.h"
#include "gui/compare/compare_canvas.h"
#include "gui/compare/compare_pane.h"
#include "gui/mainwindow/app_window.h"
#include "gui/panels/panel_controls.h"
#include "guiutil/crop_geometry.h"

namespace vesk::gui {

void ComparePane::syncCropOverlay() {
  const int w = shownOrigInfo_.Width, h = shownOrigInfo_.Height;
  const guiutil::PanelState panels = app_.panels()->panelState();
  bool show = open_ && hasShown_ && panels.CropOn && w > 0 && h > 0;
  if (show) {
    // The frame is laid over the pixels on screen: only while they have the
    // geometry the current settings give them.
    const DisplayJob j = displayJob();
    show = guiutil::sameOriginalGeometry(
        shownKey_, guiutil::previewKeyFromJob(source_, j.ops, store_->lookupFeatures(source_), j.settings));
  }
  if (!show) {
    canvas_->hideCrop();
    canvas_->clearCropInset();
    return;
  }
  canvas_->showCrop(w, h, guiutil::cropFrameFor(w, h, panels.Crop));
  syncCropInset();
}

void ComparePane::syncCropInset() {
  if (!canvas_->hasCropInset()) return;
  const std::string resize = guiutil::firstResampleText(app_.panels()->currentOperations());
  const guiutil::CropFrame frame =
      guiutil::cropFrameFor(shownOrigInfo_.Width, shownOrigInfo_.Height, app_.panels()->panelState().Crop);
  canvas_->setCropInsetHold(resize.empty() || resize != canvas_->cropInsetSignature() ||
                            !(frame == canvas_->cropInsetFrame()));
}

void ComparePane::installCropInset(CropInsetSides sides, const previewRequest& r) {
  if (!sides.orig || !sides.opt) {
    canvas_->clearCropInset();
    return;
  }
  canvas_->setCropInset(std::move(sides.orig), std::move(sides.opt),
                        guiutil::cropFrameForOps(r.ops, shownOrigInfo_.Width, shownOrigInfo_.Height),
                        guiutil::firstResampleText(r.ops));
  syncCropInset();
}

}  // namespace vesk::gui
