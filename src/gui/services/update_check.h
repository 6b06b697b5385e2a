#pragma once
// Asking the vendor's update service for newer releases: the service this
// build knows, the two fetches and the whole check. Every call here blocks
// its thread in a local event loop until the answer, a limit or a stop, so
// it runs on a worker thread of its own (UpdateChecker) or in a test;
// never on the GUI thread of a running window.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "guiutil/update_link.h"
#include "guiutil/update_release.h"

class QNetworkAccessManager;

namespace vesk::gui {

// Where and how to ask.
struct updateService {
  guiutil::updateSite site;                  // no host: no service, checks are off
  QList<QSslCertificate> caCertificates;     // empty: the system's
  std::chrono::milliseconds timeout{15000};  // per request, start to last byte
  std::string platform = "linux";            // sent and matched
  std::string version;                       // the running version
  bool loopbackOnly = false;                 // refuse every host but this machine
};

// The service of this build (the VESK_UPDATE_HOST and VESK_UPDATE_PORT
// settings), or the one a test installed. Any thread.
updateService currentUpdateService();
// Whether this build can check at all.
bool updateCheckAvailable();
// Tests: use `service` instead (nothing: this build's again). Requests of
// an installed service may only reach loopback addresses.
void setUpdateServiceForTesting(std::optional<updateService> service);

// GET `url` with the update headers, without following redirects, within
// the service's timeout; at most `limit` bytes of body (after any content
// decoding). Fails with "update HTTP <status>", "update response too
// large", "update request timed out", a network error, or a Cancelled
// error once `stop` is requested.
Result<QByteArray> getUpdateBody(QNetworkAccessManager& nam, const updateService& service, const QUrl& url,
                                 const QByteArray& accept, qint64 limit, std::stop_token stop = {});

// The service's latest version, trimmed; "invalid latest version %q" when
// the answer is no dotted version.
Result<std::string> fetchLatestVersion(QNetworkAccessManager& nam, const updateService& service,
                                       std::stop_token stop = {});

// The changelog for this platform and running version, validated whole.
Result<std::vector<guiutil::guiRelease>> fetchGuiChangelog(QNetworkAccessManager& nam,
                                                           const updateService& service,
                                                           std::stop_token stop = {});

// The releases newer than the running one for this platform, newest first;
// empty when the latest version is not newer (the changelog is then not
// fetched). A fresh network manager each time: one whose TLS handshake
// failed keeps failing.
Result<std::vector<guiutil::guiRelease>> checkForNewerReleases(const updateService& service,
                                                               std::stop_token stop = {});

}  // namespace vesk::gui
