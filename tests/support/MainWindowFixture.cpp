#include "support/MainWindowFixture.h"

#include "platform/files/ModulePath.h"

#include <QTest>
#include <cstdio>

void MainWindowFixture::SetUp()
{
    std::remove(ModuleFileNameWithExtension(".ini").c_str());
    std::remove(ModuleFileNameWithExtension(".log").c_str());
    windows = std::make_unique<ApplicationWindows>();
}

void MainWindowFixture::TearDown()
{
    windows.reset();
}

void MainWindowFixture::ShowMain()
{
    frmMain->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMain));
}
