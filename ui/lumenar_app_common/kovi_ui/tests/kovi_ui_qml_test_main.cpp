// Runs the kit's Qt Quick Tests offscreen; each test file imports the modules it checks.
#include <QtQuickTest/quicktest.h>

QUICK_TEST_MAIN(lumenar_ui)
