// lumenar_clipboard_holder: the program a text was copied in, for the window tests that paste.
//
//   lumenar_clipboard_holder BASE64-TEXT
//
// On the X display of its environment it puts the text (given in Base64, so that line breaks
// and tabs travel intact) on the clipboard, writes "ready" once it holds it, and serves it to
// whoever pastes until it is ended.
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s BASE64-TEXT\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  const QString text = QString::fromUtf8(QByteArray::fromBase64(QByteArray(argv[1])));
  QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
  if (QGuiApplication::clipboard()->text(QClipboard::Clipboard) != text) {
    std::fprintf(stderr, "the clipboard does not hold the text\n");
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  return app.exec();
}
