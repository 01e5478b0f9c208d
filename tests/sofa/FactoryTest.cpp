// Object factory: registration, creation by class and template, scene files.
#include "sofa/core/ObjectFactory.h"
#include "sofa/core/DataEngine.h"
#include "sofa/defaulttype/VecTypes.h"
#include "sofa/helper/logging/RecordingMessageHandler.h"
#include "sofa/simulation/SceneLoaderFactory.h"

#include <gtest/gtest.h>

using namespace sofa;
using core::ObjectFactory;
using core::objectmodel::BaseObjectDescription;
using defaulttype::Vec1dTypes;
using defaulttype::Vec3dTypes;
using helper::logging::Message;

namespace factorytest {

// Engine that multiplies each entry of input by factor. The template argument picks the coordinate
// type, so the tests can register one class name under several templates.
template <class DataTypes>
class Scaler : public core::DataEngine
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(Scaler, DataTypes), core::DataEngine)
public:
    typedef typename DataTypes::VecCoord VecCoord;

    Scaler()
        : input(initData(&input, "input", "values to scale")), factor(initData(&factor, 2.0, "factor", "scale factor")),
          output(initData(&output, "output", "scaled values"))
    {
        // The alias lets scene text fill input through the attribute "position", as the engine
        // "first" in the XML scene does.
        addAlias(&input, "position");
    }
    void init() override
    {
        // Both Data are declared as inputs, so a change to either one marks output dirty. The XML
        // test depends on this when it changes the factor after the first read.
        addInput(&input);
        addInput(&factor);
        addOutput(&output);
        // Counts the calls, so that the XML test can check that initialising the root reaches this
        // engine exactly once.
        ++inits;
    }
    void update() override
    {
        // Linked inputs are brought up to date before the engine's own dirty flag is cleared, so
        // the values read below are current.
        updateAllInputsIfDirty();
        cleanDirty();
        // Works on a copy, because the input must keep its own values.
        VecCoord r = input.getValue();
        for (auto& c : r)
            c *= factor.getValue();
        output.setValue(r);
    }
    Data<VecCoord> input;
    Data<double> factor;
    Data<VecCoord> output;
    int inits = 0;
};

class Refuser : public core::objectmodel::BaseObject
{
    SOFA_CLASS(Refuser, core::objectmodel::BaseObject)
public:
    // Creation test that looks at the description alone: the attribute "ok" must be exactly "yes",
    // and other text such as "no" refuses. The pointer argument serves just to deduce T.
    template <class T>
    static bool canCreate(T*&, core::objectmodel::BaseContext*, BaseObjectDescription* arg)
    {
        return arg->getAttribute("ok") == "yes";
    }
};

// The argument true makes Vec3d the default template, used when a description names none.
int ScalerClass = core::RegisterObject("Scales values").add<Scaler<Vec1dTypes>>().add<Scaler<Vec3dTypes>>(true);
int RefuserClass = core::RegisterObject("Refuses unless ok").add<Refuser>();

// A class template registered without a default template.
template <class T>
class Bare : public core::objectmodel::BaseObject
{
public:
    SOFA_CLASS(SOFA_TEMPLATE(Bare, T), core::objectmodel::BaseObject)
};
// Neither add passes true, so a description of "Bare" has to name its template: with "Vec1d" it is
// created, without one it is refused.
int BareClass = core::RegisterObject("bare").add<Bare<Vec3dTypes>>().add<Bare<Vec1dTypes>>();

} // namespace factorytest

using namespace factorytest;

TEST(SofaFactory, ClassAndTemplateNames)
{
    EXPECT_EQ(Scaler<Vec3dTypes>::GetClass()->className, "Scaler");
    EXPECT_EQ(Scaler<Vec3dTypes>::GetClass()->templateName, "Vec3d");
    EXPECT_EQ(Scaler<Vec3dTypes>::GetClass()->namespaceName, "factorytest");
    EXPECT_EQ(core::templateNameOf<Scaler<Vec1dTypes>>(), "Vec1d");
    // A class that is no template has an empty template name.
    EXPECT_EQ(Refuser::GetClass()->templateName, "");
}

TEST(SofaFactory, CreatesByClassWithDefaultOrGivenTemplate)
{
    auto root = simulation::Node::create("root");
    BaseObjectDescription desc("s", "Scaler");
    desc.setAttribute("factor", "3");
    // The description sets no template, so the default Vec3d is expected below.
    auto obj = ObjectFactory::CreateObject(root.get(), &desc);
    ASSERT_TRUE(obj);
    EXPECT_NE(dynamic_cast<Scaler<Vec3dTypes>*>(obj.get()), nullptr);
    EXPECT_EQ(obj->getTemplateName(), "Vec3d");
    EXPECT_EQ(obj->getName(), "s");
    EXPECT_EQ(obj->getContext(), root.get());
    EXPECT_EQ(obj->findData("factor")->getValueString(), "3");

    BaseObjectDescription one("t", "Scaler");
    one.setAttribute("template", "Vec1d");
    EXPECT_NE(dynamic_cast<Scaler<Vec1dTypes>*>(ObjectFactory::CreateObject(root.get(), &one).get()), nullptr);

    auto entry = ObjectFactory::getInstance()->findEntry("Scaler");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->description, "Scales values");
    EXPECT_EQ(entry->defaultTemplate, "Vec3d");
    // The list is compared in order: Vec1d comes first although Vec3d is the default.
    EXPECT_EQ(entry->templates, (std::vector<std::string>{"Vec1d", "Vec3d"}));
}

TEST(SofaFactory, RefusalsAreReported)
{
    // Must exist before the first creation, so that it records the errors counted at the end.
    helper::logging::RecordingMessageHandler rec;
    struct Case
    {
        std::string type, templ, ok;
        bool created;
    };
    // The refused rows cover an unknown class, a template that is not registered, a missing
    // default template and a canCreate that returns false.
    const Case cases[] = {
        {"Unknown", "", "", false},  {"Scaler", "Vec6d", "", false}, {"Bare", "", "", false},
        {"Bare", "Vec1d", "", true}, {"Refuser", "", "no", false},   {"Refuser", "", "yes", true},
    };
    for (const Case& c : cases) {
        BaseObjectDescription desc("x", c.type);
        // An empty entry leaves the attribute unset, which is how the "Bare" row reaches the case
        // of no template.
        if (!c.templ.empty())
            desc.setAttribute("template", c.templ);
        if (!c.ok.empty())
            desc.setAttribute("ok", c.ok);
        const bool created = ObjectFactory::CreateObject(nullptr, &desc) != nullptr;
        EXPECT_EQ(created, c.created) << c.type << "<" << c.templ << ">";
        EXPECT_EQ(desc.getErrors().empty(), c.created) << c.type;
    }
    // One error for each of the four rows with created == false.
    EXPECT_EQ(rec.count(Message::Error, "was not created"), 4u);
}

TEST(SofaFactory, XmlSceneBuildsLinkedEnginesThatUpdateEndToEnd)
{
    // Both links of "second" climb from "child" to the root with "../", so it follows the output
    // and the factor of "first".
    const char* scene = R"(
<Node name="root" dt="0.5">
  <Scaler name="first" template="Vec1d" position="1 2 3" factor="2"/>
  <Node name="child">
    <Scaler name="second" template="Vec1d" input="@../first.output" factor="@../first.factor"/>
  </Node>
</Node>)";
    auto root = simulation::SceneLoaderXML::loadFromMemory(scene);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getDt(), 0.5);
    root->init();
    auto* first = dynamic_cast<Scaler<Vec1dTypes>*>(root->getObject("first"));
    auto* second = dynamic_cast<Scaler<Vec1dTypes>*>(root->getChild("child")->getObject("second"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->inits, 1);
    // The factor 2 is applied twice: 1 becomes 2 in "first" and 4 in "second", and likewise 2
    // gives 8 and 3 gives 12.
    EXPECT_EQ(second->output.getValueString(), "4 8 12");
    // The linked factor of "second" becomes 1 as well, so the values pass through both engines
    // unchanged.
    first->factor.setValue(1.0);
    EXPECT_EQ(second->output.getValueString(), "1 2 3");
    // The path starts below the root, whose own name does not appear in it.
    EXPECT_EQ(second->getPathName(), "/child/second");
}
