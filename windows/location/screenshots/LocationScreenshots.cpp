// Pictures of the location dialogs.
#include <QDir>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>

#include "engine/service/SyncService.h"
#include "windows/common/UIUtilities.h"
#include "windows/common/screenshots/Screenshots.h"
#include "windows/location/FormLocation.h"
#include "windows/location/FormLocationBrowser.h"
#include "windows/location/FormNewLocation.h"
#include "windows/location/screenshots/WindowGrab.h"

namespace orvel::screenshots {
namespace {

using windows::TFormLocationBrowser;
using windows::TFormNewLocation;

// Both objects are function-local statics, created on first use and shared by every new-location
// picture. The temporary folder is constructed first, so it is destroyed after the service that
// keeps its data and cache folders inside it.
TSyncService& Service() {
  static QTemporaryDir dir;
  static TSyncService service({(dir.path() + "/data").toStdString(), (dir.path() + "/cache").toStdString()});
  return service;
}

// Each picture is handed to Register while this file's namespace-scope constants are initialized;
// this one fills only the local path field.
const bool local = Register("new-location-local", [] {
  TFormNewLocation form(Service());
  form.LocalPath()->setText("/home/anna/Documents/Projects/");
  return GrabAtSize(form);
});

// SetLocation switches the form to FTP before the host, user, password and path fields are filled.
const bool ftp = Register("new-location-ftp", [] {
  TFormNewLocation form(Service());
  form.SetLocation(TFolderType::FTP);
  form.FtpHost()->setText("ftp.example.com");
  form.FtpUser()->setText("anna");
  form.FtpPassword()->setText("correct horse");
  form.FtpPath()->setText("/backup/projects/");
  return GrabAtSize(form);
});

// The network kind is shown with none of its fields filled.
const bool network = Register("new-location-network", [] {
  TFormNewLocation form(Service());
  form.SetLocation(TFolderType::Network);
  return GrabAtSize(form);
});

// The same title and text that the new-location tests expect when a location cannot be reached.
const bool unableToAdd = Register("new-location-unable-to-add", [] {
  auto dialog = windows::CreateErrorDialog(
      "Unable to add location", "We were unable to connect to the location. Error: \"The location can not be accesed.\"");
  return Grab(*dialog);
});

// The browser is fixed at 740 by 499, and GrabAtSize keeps that size for the picture.
const bool computer = Register("location-browser-computer", [] {
  TFormLocationBrowser browser;
  browser.BrowseMode = TFolderType::Directory;
  browser.HomeLocation = TFormLocationBrowser::ComputerView;
  browser.resize(740, 499);
  return GrabAtSize(browser);
});

const bool folder = Register("location-browser-folder", [] {
  // The folder lives until the program exits, so a repeated call finds the folders already there,
  // and mkpath accepts that.
  static QTemporaryDir dir;
  for (const char* name : {"Documents", "Music", "Pictures", "Projects", "Videos", "Downloads"})
    QDir(dir.path()).mkpath(QString("anna/") + name);
  TFormLocationBrowser browser;
  browser.BrowseMode = TFolderType::Directory;
  browser.HomeLocation = dir.path() + "/anna";
  browser.resize(740, 499);
  return GrabAtSize(browser);
});

// No server is contacted: the grid is built from the FTPDirectories list set just above.
const bool ftpGrid = Register("location-browser-ftp", [] {
  TFormLocationBrowser browser;
  browser.BrowseMode = TFolderType::FTP;
  browser.FTPDirectories = {"/docs/", "/backup/", "/music/", "/photos/", "/public/", "/projects/"};
  browser.RefreshFtpGrid();
  // In FTP mode the address shows this text unchanged.
  browser.SetTextString("/");
  browser.resize(740, 499);
  return GrabAtSize(browser);
});

const bool unableToConnect = Register("location-browser-unable-to-connect", [] {
  auto dialog = windows::CreateErrorDialog(
      "Unable to connect", "We were unable to connect to the FTP server. Error: \"Login incorrect.\"");
  return Grab(*dialog);
});

// Four locations of three kinds; the FTP overload takes user, password, host, path and port 21.
// PrepareList runs after they are added so the list holds all four.
const bool ruleLocations = Register("rule-locations", [] {
  windows::TFormLocation form;
  form.Rule.AddLocation("/home/anna/Documents/Projects/", TFolderType::Directory, {});
  form.Rule.AddLocation("/media/anna/Backup/Projects/", TFolderType::Directory, {});
  form.Rule.AddLocation("anna", "secret", "ftp.example.com", "/backup/projects/", 21, {});
  form.Rule.AddLocation("/mnt/office/Projects/", TFolderType::Network, {});
  form.PrepareList();
  form.resize(350, 411);
  return GrabAtSize(form);
});

// Dialogs are taken with Grab, not GrabAtSize, because nothing sets their size.
const bool viewerMissing = Register("ftp-viewer-missing", [] {
  auto dialog = windows::CreateButtonDialog("FTP Viewer missing",
                                            "The FTP viewer is not installed. Try reinstalling the program",
                                            {windows::FXStandardButton::Ok});
  return Grab(*dialog);
});

}  // namespace
}  // namespace orvel::screenshots
