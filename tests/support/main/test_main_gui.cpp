// Test entry point for widget tests: a full application on the offscreen platform.
#include "test_environment.h"

#include "ui/kit/Form_Common.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    TestEnvironment::Pin(true);
    QApplication app(argc, argv);
    FormStyle::Install();   // the program's own style, as app/main.cpp installs it
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
