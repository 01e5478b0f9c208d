#pragma once

// Small helpers shared by the test programs (every morva_add_gtest program sees this folder).
//   EXPECT_EQ(thrownMessage([&] { f(); }), "exact message");
//   EXPECT_THAT([&] { f(); }, ThrowsMessage<std::runtime_error>(HasSubstr("part")));   (gmock)

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace morva::test {

// The message of the E that f throws. Records a failure and returns "<nothing thrown>" when f returns;
// an exception of another type is left to escape, so the test reports it.
template <class E = std::runtime_error, class F>
std::string thrownMessage(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    ADD_FAILURE() << "no exception thrown";
    return "<nothing thrown>";
}

} // namespace morva::test
