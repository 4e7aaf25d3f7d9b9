// Pictures of the update dialogs: the question after a positive check, and the About page's
// answers (busy syncing, up to date).
#include "update/UpdateService.h"
#include "update/UpdateTexts.h"
#include "toolkit/FXMessageDialog.h"
#include "windows/common/UIUtilities.h"
#include "windows/common/screenshots/Screenshots.h"

namespace orvel::screenshots {
namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QImage Dialog(std::string_view title, const std::string& text, const QList<toolkit::FXStandardButton>& buttons) {
  auto dialog = windows::CreateButtonDialog(Q(title), QString::fromStdString(text), buttons);
  return Grab(*dialog);
}

const bool question = Register("update-new-version", [] {
  return Dialog(NewVersionTitle, NewVersionText(TVersion{0, 11, 0, 0}),
                {toolkit::FXStandardButton::Yes, toolkit::FXStandardButton::No});
});

const bool busy = Register("update-cannot-check", [] {
  return Dialog(CannotCheckTitle, std::string(CannotCheckText), {toolkit::FXStandardButton::Ok});
});

const bool upToDate = Register("update-up-to-date", [] {
  return Dialog(UpToDateTitle, UpToDateText(ApplicationVersion), {toolkit::FXStandardButton::Ok});
});

}  // namespace
}  // namespace orvel::screenshots
