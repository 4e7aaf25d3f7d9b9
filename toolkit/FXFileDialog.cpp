/*
 * Each chooser first takes a one-shot answer and, if one is set, returns it without a window;
 * otherwise it opens the standard Qt dialog. Open and save share one file-name slot, so a preset
 * name goes to whichever of them is called first.
 */
#include "toolkit/FXFileDialog.h"

#include <QFileDialog>
#include <optional>

namespace orvel::toolkit {

namespace {

std::optional<QString> nextDirectory;
std::optional<QString> nextFileName;

// Returns the held value and empties the slot, so each preset answer serves one call only.
std::optional<QString> Take(std::optional<QString>& slot) { return std::exchange(slot, std::nullopt); }

}  // namespace

QString FXFileDialog::GetExistingDirectory(QWidget* parent, const QString& caption, const QString& start) {
  if (auto answer = Take(nextDirectory)) return *answer;
  return QFileDialog::getExistingDirectory(parent, caption, start, QFileDialog::ShowDirsOnly);
}

QString FXFileDialog::GetOpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
  if (auto answer = Take(nextFileName)) return *answer;
  return QFileDialog::getOpenFileName(parent, caption, start, filter);
}

QString FXFileDialog::GetSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter) {
  if (auto answer = Take(nextFileName)) return *answer;
  return QFileDialog::getSaveFileName(parent, caption, start, filter);
}

void FXFileDialog::SetNextDirectory(const QString& folder) { nextDirectory = folder; }
void FXFileDialog::SetNextFileName(const QString& file) { nextFileName = file; }

void FXFileDialog::ClearNextAnswers() {
  nextDirectory.reset();
  nextFileName.reset();
}

}  // namespace orvel::toolkit
