#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace orvel {
struct TSyncItem;
}

namespace orvel::windows {

// Step 5: what the new rule will be: name, description on one line, the number of locations,
// which kinds of connection it uses, and when it syncs next.
class TWizardOverviewStep : public QWidget {
  Q_OBJECT
public:
  explicit TWizardOverviewStep(QWidget* parent = nullptr);

  void Fill(const TSyncItem& rule, const QString& nextSync);

  // "Today, at " and the time of day `milliseconds` from now in the user's long time format, or
  // "Never" for a rule synced only by hand.
  static QString NextSyncText(bool manual, int milliseconds);

  QLabel* NameLine() const { return name_; }
  QLabel* DescriptionLine() const { return description_; }
  QLabel* CountLine() const { return count_; }
  QLabel* LocalLine() const { return local_; }
  QLabel* FtpLine() const { return ftp_; }
  QLabel* NetworkLine() const { return network_; }
  QLabel* NextSyncLine() const { return next_; }

private:
  QLabel* name_;
  QLabel* description_;
  QLabel* count_;
  QLabel* local_;
  QLabel* ftp_;
  QLabel* network_;
  QLabel* next_;
};

}  // namespace orvel::windows
