// The main of the UI's GoogleTest programs: a Qt application (offscreen unless a platform is
// chosen) around the tests, so that they can run the event loop the UI depends on. A widgets
// application, as the runner's is: the charts of the statistics views draw through it.
#include <QApplication>

#include <clocale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  // As the runner does: numbers in texts never follow the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  return RUN_ALL_TESTS();
}
