// Hosts without a Qt application object (batch tools, other test programs) must name the
// installation directory, since there is no application directory to look in.

#include "ontobase/ontobase.h"

#include <QCoreApplication>

#include "TestHelpers.h"

#include <stdexcept>
#include <string>

TEST(OntobaseWithoutApplication, NeedsTheInstallationDirectory)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(morva::test::thrownMessage([] { ontobase::init(""); }),
              "ontobase: ontobase installation root directory is required");
    ontobase::init(std::string(ONTOBASE_FIXTURES) + "/consistent");
    EXPECT_TRUE(ontobase::isBone("Femur"));
    EXPECT_EQ(ontobase::getReferenceName("Thigh_bone"), "Femur");
}
