// The runner of a folder of QML tests (tst_*.qml): `<runner> -input <folder>`.
#include "QmlTestSetup.h"

#include <QtQuickTest>

QUICK_TEST_MAIN_WITH_SETUP(TarvexQml, tarvex::qmltest::QmlTestSetup)
