#pragma once
// The "Software Update" dialog: the newer releases, each one's notes, and
// the choice to download. The notes come from the network: the viewer
// loads no resource and neither it nor the link label opens a link by
// itself; a clicked link is opened only when it lies on the vendor's site.
// GUI thread only.
#include <QImage>
#include <QTextBrowser>
#include <memory>
#include <string>
#include <vector>

#include "guiutil/update_link.h"
#include "guiutil/update_release.h"

class QDialog;
class QLabel;

namespace vesk::gui {

// A rich-text viewer that never reads a resource: every image is a 1x1
// transparent pixel. A null answer is not enough, as the document then
// loads a local path itself (a "/dev/zero" image would read without end).
class ReleaseNotesView : public QTextBrowser {
  Q_OBJECT
 public:
  explicit ReleaseNotesView(QWidget* parent = nullptr);
  QVariant loadResource(int type, const QUrl& name) override;
  // How many resources were asked for (tests).
  int resourceRequests() const { return resourceRequests_; }

 private:
  int resourceRequests_ = 0;
};

// The dialog, not yet shown: accepted (1) when the user chose Download,
// rejected (0) otherwise. `releases` newest first, at least one. Links
// resolve against `site`.
std::unique_ptr<QDialog> buildUpdateDialog(QWidget* parent, const std::vector<guiutil::guiRelease>& releases,
                                           const guiutil::updateSite& site);

// Shows the dialog modally: 1 when the user chose Download, 0 otherwise.
int showUpdateAvailableDialog(QWidget* parent, const std::vector<guiutil::guiRelease>& releases,
                              const guiutil::updateSite& site);

// The label as a link to `url` in the theme's link colour with the text
// "Read release announcement"; without a URL it is cleared and hidden.
void setAnnouncementLink(QLabel* label, const std::string& url);

// Opens an address with the desktop's handler.
void openExternalURL(const QString& url);

// A link clicked in the notes or the announcement: opened when
// resolveUpdateLink accepts it and it is not empty.
void openUpdateLink(const QString& link, const guiutil::updateSite& site);

}  // namespace vesk::gui
