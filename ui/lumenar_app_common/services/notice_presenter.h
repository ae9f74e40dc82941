// NoticePresenter: how the player front shows a short notice over the video (the
// program-not-found toast). The control kit's toast slot implements it and installs itself
// at start; without one the notice goes to the debug log only.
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
};

NoticePresenter* noticePresenter();
void setNoticePresenter(NoticePresenter* presenter);

}  // namespace lumenar
