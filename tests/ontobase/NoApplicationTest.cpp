// Hosts without a Qt application object (batch tools, other test programs) must name the
// installation directory, since there is no application directory to look in.

#include "ontobase/ontobase.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(OntobaseWithoutApplication, NeedsTheInstallationDirectory)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    try {
        ontobase::init("");
        FAIL() << "init without a directory must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ontobase: ontobase installation root directory is required");
    }
    ontobase::init(std::string(ONTOBASE_FIXTURES) + "/consistent");
    EXPECT_TRUE(ontobase::isBone("Femur"));
    EXPECT_EQ(ontobase::getReferenceName("Thigh_bone"), "Femur");
}
