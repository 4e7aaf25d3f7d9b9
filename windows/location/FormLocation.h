#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "engine/model/SyncItem.h"
#include "toolkit/FXThemeClient.h"

class QListView;
class QStandardItemModel;

namespace orvel::windows {

// "Rule Locations": a rule's locations, each with a button that opens it: a folder in the
// desktop's file manager, an FTP folder in the FTP viewer program installed beside this one.
class TFormLocation : public QDialog, public toolkit::FXThemeClient {
  Q_OBJECT
public:
  static constexpr const char* ViewerName = "Ferrowind";

  explicit TFormLocation(QWidget* parent = nullptr);

  TSyncItem Rule;  // a copy of the rule shown
  // Where the FTP viewer is looked for: this program's own folder.
  QString ProgramFolder;

  void PrepareList();
  // Opens the location at `index` as the open button does.
  void OpenLocation(int index);
  // The viewer's arguments for an FTP location, each value one argument whatever it holds:
  // "-connect -host HOST -user USER -password-stdin -port PORT". The password is not among them
  // (any user can read a process's arguments): the viewer reads it, UTF-8, as the whole of its
  // standard input.
  static QStringList ViewerArguments(const TSyncFolder& location);

  QListView* List() const { return list_; }
  // Left edge of the open button within an item of `width` px.
  static int OpenButtonLeft(int width);

  void UpdateTheme(bool force) override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QListView* list_;
  QStandardItemModel* model_;
};

// "View Locations" of the Sync Center: shows the rule's locations modally.
void ShowLocations(QWidget* parent, const TSyncItem& rule);

}  // namespace orvel::windows
