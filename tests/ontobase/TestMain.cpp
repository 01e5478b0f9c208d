#include <QCoreApplication>

#include <gtest/gtest.h>

// The library finds its database next to the application, so the tests run inside one.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
