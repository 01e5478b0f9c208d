// The anthropometric model file on mutated files: it is read or refused, what is read holds only
// finite numbers, and it survives a write and read: the second write gives the same bytes.
#include "FuzzDriver.h"
#include "KorpoFuzz.h"

#include "bodygauge/BodyGauge.h"

#include "korpo/AtomicFile.h"

using korpofuzz::fault;
using morva::anthropometricmodel::BodyGauge;

int morvaFuzzOne(const std::uint8_t* data, std::size_t size)
{
    const korpofuzz::Scratch& scratch = korpofuzz::Scratch::get();
    BodyGauge gauge;
    gauge.read(scratch.put("model.xml", data, size));
    const std::string once = scratch.path("once.xml"), twice = scratch.path("twice.xml");
    BodyGauge back;
    try {
        gauge.write(once); // refuses to write a number that is not finite
        back.read(once);
    } catch (const std::runtime_error& e) {
        fault(std::string("a model read could not be written and read back: ") + e.what());
    }
    back.write(twice);
    if (morva::korpo::readWholeFile(once) != morva::korpo::readWholeFile(twice))
        fault("the model changed through a write and read");
    return 0;
}
