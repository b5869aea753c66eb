#pragma once

#include <QRegularExpression>
#include <QTest>

// Makes the running test fail on any warning, but for the offscreen platform's notes on what it
// cannot do. Called from init(), it holds for every test function.
inline void FailOnWarnings() {
    QTest::failOnWarning(QRegularExpression("^(?!This plugin does not support )"));
}
