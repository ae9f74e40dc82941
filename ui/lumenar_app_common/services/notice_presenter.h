// NoticePresenter: how the state services show a short notice over the video (the
// program-not-found toast, a stream list that could not be saved, an option refused). The main
// page installs one that shows it in the toast slot; without one the notice goes to the debug
// log only.
#pragma once

#include <QString>

namespace lumenar {

class NoticePresenter {
 public:
  virtual ~NoticePresenter();
  // Closes a notice that is showing; nothing when none is.
  virtual void closeNotice() = 0;
  // Closes any notice and shows this one, which closes itself after a while.
  virtual void showProgramNotFound(const QString& message) = 0;
  // The same for any other warning: a document that could not be written, an option refused.
  virtual void showWarning(const QString& message) = 0;
};

NoticePresenter* noticePresenter();
void setNoticePresenter(NoticePresenter* presenter);

}  // namespace lumenar
