// The main of the view tests of the metadata and statistics views: a widgets application, as
// the runner makes, since the charts draw through a graphics scene; offscreen unless a
// platform is chosen.
#include <QApplication>

#include <clocale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  return RUN_ALL_TESTS();
}
