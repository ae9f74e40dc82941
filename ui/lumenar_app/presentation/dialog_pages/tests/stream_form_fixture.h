// The stream input dialog's tests without a view: a dialog opened on the shared services and
// driven as its view drives it, the frame clock turned by the test.
#pragma once

#include <memory>
#include <optional>

#include "dialogs_fixture.h"
#include "lumenar_app/presentation/dialog_pages/stream_input_dialog.h"

namespace dialogs_testing {

class StreamFormTest : public DialogsTest {
 protected:
  using StreamInputDialog = lumenar::StreamInputDialog;
  using ItemData = lumenar::ItemData;
  using F = lumenar::StreamInputDialog;

  // A dialog opened (lists awaited, fields filled) and built once.
  std::unique_ptr<StreamInputDialog> Open(std::optional<ItemData> item = std::nullopt) {
    auto dialog = std::make_unique<StreamInputDialog>(registry(), afterFrame());
    dialog->onClose = [this](const std::optional<ItemData>& result) {
      ++closes;
      this->result = result;
    };
    Run(dialog->prepare(std::move(item)));
    dialog->built();
    return dialog;
  }
  // Types into a field as the view does: the change is committed, then the rule runs at the
  // build that follows, then a frame passes.
  QString Type(StreamInputDialog& d, int field, const QString& text) {
    d.fieldEdited(field, text);
    const QString message = d.ruleMessage(field, text);
    Frame();
    return message;
  }
  // One build of the shown fields of the Advanced SRT caller form.
  void BuildSrt(StreamInputDialog& d) {
    for (int field : {F::RemoteAddress, F::SRTPort, F::LocalPort, F::Latency}) d.ruleMessage(field, d.fieldText(field));
    if (d.encryptionOn()) d.ruleMessage(F::Passphrase, d.fieldText(F::Passphrase));
    Frame();
  }

  // The URL a saved stream leaves when it is edited, both views shown, and saved untouched;
  // empty when the dialog gave nothing.
  QString SavedUntouched(const QString& url) {
    auto edit = Open(ItemData("Camera", url));
    for (int view : {1, 0}) edit->selectView(view);
    edit->ruleMessage(F::StreamURL, edit->fieldText(F::StreamURL));
    Frame();
    result.reset();
    edit->handleOpenPress();
    return result ? result->url : QString();
  }

  int closes = 0;
  std::optional<ItemData> result;
};

}  // namespace dialogs_testing
