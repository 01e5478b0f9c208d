#pragma once
// The sample body model, its anthropometric model and the ontology, shared by the test programs.

#include "bodygauge/AbstractAnthropoComponentNode.h"
#include "bodygauge/AnthropoBodyDimension.h"
#include "bodygauge/AnthropoBodySection.h"
#include "bodygauge/AnthropoBodySegment.h"
#include "bodygauge/BodyGauge.h"

#include "korpo/HumanBodyModel.h"
#include "ontobase/ontobase.h"

#include "TestHelpers.h"

#include <memory>
#include <string>

namespace morva::anthropometricmodel::test {

using morva::test::thrownMessage;

inline std::string sampleModelFile()
{
    return std::string(MORVA_SHARE_DIR) + "/project/sample.mmd";
}

inline std::string sampleGaugeFile()
{
    return std::string(MORVA_SHARE_DIR) + "/bodygauge/sample_anthropometricModel.xml";
}

inline std::string outputFolder()
{
    return MORVA_TEST_OUTPUT;
}

/// A fresh copy of the sample model (tests that move nodes need their own).
inline std::unique_ptr<korpo::HumanBodyModel> loadSampleModel()
{
    auto model = std::make_unique<korpo::HumanBodyModel>();
    model->read(sampleModelFile());
    return model;
}

/// Opens the ontology once per program, and keeps one sample model for the read-only tests.
class SampleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ontobase::init(MORVA_BIN_DIR);
        if (!s_model)
            s_model = loadSampleModel().release();
    }
    static korpo::HumanBodyModel* sample() { return s_model; }
    /// The sample anthropometric model attached to the sample body model.
    static BodyGauge sampleGauge(korpo::HumanBodyModel* model = sample())
    {
        BodyGauge gauge;
        gauge.read(sampleGaugeFile());
        gauge.setModel(model);
        return gauge;
    }

private:
    static inline korpo::HumanBodyModel* s_model = nullptr;
};

} // namespace morva::anthropometricmodel::test
